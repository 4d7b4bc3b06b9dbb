/*
 * Takes the bootloader's serial bytes one at a time, gathers them into checked frames and answers
 * the requests from an in-memory flash. on_byte completes a frame, handle checks it and asks
 * fault_for for a matching fault, and reply_to builds the answer, spoiled if a fault applies.
 * Replies go into the caller's out string at once, or into _delayed until tick releases them.
 * enter starts a session afresh, and tick must keep being called, since only it releases late
 * replies and applies the faster rate after a connect.
 */
#include "tools/modsim/zvn_modsim_bootloader.hpp"

#include <algorithm>

namespace ZVNMODSIM {

namespace {

uint8_t xor_of(const std::string& s, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) x ^= uint8_t(s[i]);
    return x;
}

uint32_t u32le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void reseal(std::string& f) { f.back() = char(xor_of(f, f.size() - 1)); }

} // namespace

Bootloader::Bootloader(Options o) : _opt(o), _flash(FLASH_SIZE, 0xFF) {}

// N counts the type, the payload and the checksum but not itself, so a frame takes N + 1 bytes:
// type 0x27 with no payload gives 02 27 25. N is one byte, so a payload may have at most 253
// bytes.
std::string Bootloader::frame(uint8_t type, const std::string& payload) {
    std::string f;
    f.push_back(char(uint8_t(payload.size() + 2)));
    f.push_back(char(type));
    f += payload;
    f.push_back(char(xor_of(f, f.size())));
    return f;
}

// Flash content, faults, the request list and the bad-frame count outlive this call; only the line
// state starts afresh.
void Bootloader::enter(uint32_t now_ms) {
    _baud = BAUD_ENTRY;
    _switch_due = false;
    _frame.clear();
    _delayed.clear();
    _last_byte_ms = now_ms;
}

void Bootloader::on_byte(uint8_t b, uint32_t now_ms, std::string& out) {
    if (!_frame.empty() && now_ms - _last_byte_ms > FRAME_GAP_MS) _frame.clear();
    _last_byte_ms = now_ms;
    // handle subtracts 2 from N for the payload length, which would wrap for a smaller N.
    if (_frame.empty() && b < 2) return; // no frame is that short
    _frame.push_back(char(b));
    if (_frame.size() < size_t(uint8_t(_frame[0])) + 1) return;
    handle(now_ms, out);
    _frame.clear();
}

void Bootloader::tick(uint32_t now_ms, std::string& out) {
    // The rate changes once the connect reply has gone out.
    if (_switch_due) {
        _switch_due = false;
        _baud = BAUD_FAST;
    }
    for (size_t i = 0; i < _delayed.size();) {
        if (int32_t(now_ms - _delayed[i].at_ms) < 0) {
            ++i;
            continue;
        }
        out += _delayed[i].bytes;
        // A connect reply released here only marks the switch, so the rate changes at the next
        // tick and this reply still leaves at the old one.
        _switch_due = _switch_due || _delayed[i].connect;
        _delayed.erase(_delayed.begin() + long(i));
    }
}

// A negative count never runs out, while a positive one drops only when the request matches. With
// address 0x105, a write of 16 bytes at 0x100 matches, as it covers 0x100 to 0x10F.
Bootloader::FaultSpec* Bootloader::fault_for(uint8_t type, const uint8_t* p, size_t n) {
    auto it = _faults.find(type);
    if (it == _faults.end() || it->second.kind == Fault::None || it->second.count == 0) return nullptr;
    FaultSpec& f = it->second;
    if ((type == REQ_WRITE || type == REQ_READ) && f.address >= 0) {
        if (n < 4) return nullptr;
        uint32_t a = u32le(p);
        uint32_t len = type == REQ_READ ? (n > 4 ? p[4] : 0) : uint32_t(n - 4);
        if (uint64_t(f.address) < a || uint64_t(f.address) >= uint64_t(a) + len) return nullptr;
    }
    if (f.count > 0) --f.count;
    return &f;
}

std::string Bootloader::reply_to(uint8_t type, const uint8_t* p, size_t n, FaultSpec* f) {
    Fault k = f ? f->kind : Fault::None;
    std::string pl(1, '\0'); // status
    switch (type) {
    case REQ_CONNECT: break;
    case REQ_FLASH_ID:
        pl += '\xCC';
        pl += k == Fault::FlashIdMismatch ? '\xEF' : '\xEE';
        break;
    case REQ_SELECT_FLASH: break;
    case REQ_CHIP_ID: {
        uint32_t id = k == Fault::UnknownChip ? ((_opt.chip_id & 0xFFFF0000u) | 0x1234u) : _opt.chip_id;
        for (int s = 24; s >= 0; s -= 8) pl += char(uint8_t(id >> s));
        break;
    }
    case REQ_READ_MAC: pl.append(reinterpret_cast<const char*>(_opt.mac), 8); break;
    case REQ_ERASE: std::fill(_flash.begin(), _flash.end(), uint8_t(0xFF)); break;
    case REQ_WRITE: {
        uint32_t a = n >= 4 ? u32le(p) : 0;
        size_t len = n >= 4 ? n - 4 : 0;
        if (n < 4 || uint64_t(a) + len > FLASH_SIZE) {
            pl[0] = 1;
            break;
        }
        // Programming clears bits only; erase sets them again.
        for (size_t i = 0; i < len; ++i) _flash[a + i] &= p[4 + i];
        break;
    }
    case REQ_READ: {
        uint32_t a = n >= 5 ? u32le(p) : 0;
        uint32_t len = n >= 5 ? p[4] : 0;
        if (n < 5 || uint64_t(a) + len > FLASH_SIZE) {
            pl[0] = 1;
            break;
        }
        pl.append(reinterpret_cast<const char*>(_flash.data() + a), len);
        if (k == Fault::CorruptRead && f->address >= 0) {
            uint64_t at = uint64_t(f->address);
            if (at >= a && at < uint64_t(a) + len) pl[1 + size_t(at - a)] ^= 0x5A;
        }
        break;
    }
    default: return {}; // not a request it knows: no reply
    }
    // The reply type is the request's plus one, and the status follows it; a good connect reply is
    // 03 28 00 2B.
    std::string r = frame(uint8_t(type + 1), pl);
    switch (k) {
    case Fault::BadChecksum: r.back() = char(r.back() ^ 0x01); break;
    case Fault::WrongType:
        r[1] = char(uint8_t(r[1]) ^ 0x40);
        reseal(r);
        break;
    case Fault::ErrorStatus:
        r[2] = 1;
        reseal(r);
        break;
    case Fault::Silence: r.clear(); break;
    case Fault::Truncated: r.resize(r.size() / 2); break;
    default: break;
    }
    return r;
}

void Bootloader::handle(uint32_t now_ms, std::string& out) {
    size_t n = uint8_t(_frame[0]);
    if (xor_of(_frame, n) != uint8_t(_frame[n])) {
        ++_bad;
        return;
    }
    uint8_t type = uint8_t(_frame[1]);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(_frame.data()) + 2;
    size_t len = n - 2;
    _requests.push_back(type);
    FaultSpec* f = fault_for(type, p, len);
    std::string r = reply_to(type, p, len, f);
    // An unknown request or a Silence fault ends here, so a silenced connect leaves the rate as it
    // was.
    if (r.empty()) return;
    bool connect = type == REQ_CONNECT;
    if (f && f->kind == Fault::Delay) {
        _delayed.push_back({now_ms + f->delay_ms, r, connect});
        return;
    }
    out += r;
    _switch_due = _switch_due || connect;
}

} // namespace ZVNMODSIM
