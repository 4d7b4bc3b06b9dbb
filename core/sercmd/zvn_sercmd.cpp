/*
 * Parses and writes two serial frame formats, one byte per call. Each parser keeps its progress in
 * _u8state and a few counters, and fills the shared payload buffer in place. States with the top
 * bit set are results: the next byte fed drops them to idle before it is handled, so a caller must
 * look at the state after each byte. The writers are static and touch no parser state.
 */
#include "core/sercmd/zvn_sercmd.hpp"

namespace ZVNSERCMD {

namespace {
// Value of an uppercase hex digit, -1 for anything else.
int hex_value(uint8_t c) {
    // Lowercase digits give -1 too, which makes the ASCII parser drop the frame.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

// ---- ASCII ----

uint8_t AsciiParser::_start_frame(uint32_t now_ms) {
    _u8state = E_ST_READING;
    _u16count = 0;
    _u8sum = 0;
    // Emptied at the colon, not at the frame's end, so a finished payload stays readable until the
    // next frame starts.
    _payload->resize(0);
    if (get_timeout()) start(now_ms);
    return _u8state;
}

// The clock function is passed uncalled, so _step reads it only if a time-out is set.
uint8_t AsciiParser::_u8Parse(uint8_t c) { return _step(c, ZVNSYS::u32GetTick_ms); }
uint8_t AsciiParser::_u8Parse(uint8_t c, uint32_t now_ms) { return _step(c, [now_ms] { return now_ms; }); }

template <class Now>
uint8_t AsciiParser::_step(uint8_t c, Now now) {
    // Checked before the byte is used, so a colon that arrives too late for the old frame still
    // opens a new one.
    if (get_timeout() && is_enabled() && is_timeout(now())) _u8state = E_ST_IDLE;
    if (_u8state & 0x80) _u8state = E_ST_IDLE;

    if (_u8state == E_ST_IDLE) {
        if (c == ':') return _start_frame(get_timeout() ? now() : 0);
        return _u8state;
    }
    if (_u8state != E_ST_READING) return _u8state;

    int v = hex_value(c);
    if (v >= 0) {
        // The first digit of a pair appends the high half, the second completes the byte: "2F"
        // stores 0x20, then 0x2F. Only completed bytes enter the sum.
        if ((_u16count & 1) == 0) {
            // The LRC is stored too, so a checked frame needs capacity for its payload plus one
            // byte.
            if (_payload->length() >= _payload->capacity()) return _u8state = E_ST_ERROR;
            _payload->push_back(uint8_t(v << 4));
        } else {
            if (_payload->empty()) return _u8state = E_ST_ERROR; // cleared by the owner mid-frame
            uint8_t& last = (*_payload)[-1];
            last = uint8_t(last | v);
            _u8sum = uint8_t(_u8sum + last);
        }
        _u16count++;
        return _u8state;
    }
    if (c == '\r' || c == '\n') {
        // Four digits are the minimum: one payload byte and the LRC.
        if (_u16count < 4 || (_u16count & 1)) {
            // The LRC makes the sum of all bytes 0 modulo 256: 01 + 02 + FD = 0x100.
            _u8state = E_ST_ERROR;
        } else if (_u8sum != 0) {
            _u8state = E_ST_CHECKSUM;
        } else {
            _u8state = E_ST_COMPLETE;
            // Takes the LRC off the payload.
            _payload->resize(_payload->length() - 1);
        }
        return _u8state;
    }
    if (c == 'X') {
        // No LRC was sent here, so every stored byte is payload.
        if (_u16count >= 2 && (_u16count & 1) == 0) _u8state = E_ST_COMPLETE;
        return _u8state;
    }
    // Any other byte abandons the frame without an error state.
    return _u8state = E_ST_IDLE;
}

void AsciiParser::reinit() {
    _payload->resize(0);
    _u8state = E_ST_IDLE;
    _u16count = 0;
    _u8sum = 0;
}

void AsciiParser::vPutByte(uint8_t b, uint8_t* sum, ZVN::IStreamOut& out) {
    static const char hex[] = "0123456789ABCDEF";
    out(hex[b >> 4]);
    out(hex[b & 0xF]);
    if (sum) *sum = uint8_t(*sum + b);
}

void AsciiParser::s_vOutput(const uint8_t* p, uint32_t n, ZVN::IStreamOut& out) {
    uint8_t sum = 0;
    out(':');
    for (uint32_t i = 0; i < n; i++) vPutByte(p[i], &sum, out);
    // Two's complement of the sum: for 01 02 it is FD, giving ":0102FD".
    vPutByte(uint8_t(-sum), nullptr, out);
    out('\r');
    out('\n');
}

void AsciiParser::s_vOutput(const Payload& payload, ZVN::IStreamOut& out) {
    s_vOutput(payload.data(), payload.length(), out);
}

// ---- binary ----

uint8_t BinaryParser::_begin_payload(uint16_t len) {
    if (len == 0 || len > _payload->capacity()) return _u8state = E_ST_ERROR;
    // The full length is set in advance; _u16len then changes from length to count of bytes
    // stored.
    _payload->resize(len);
    _u16len = 0;
    _u8xor = 0;
    return _u8state = 4;
}

uint8_t BinaryParser::_u8Parse(uint8_t c) { return _step(c, ZVNSYS::u32GetTick_ms); }
uint8_t BinaryParser::_u8Parse(uint8_t c, uint32_t now_ms) { return _step(c, [now_ms] { return now_ms; }); }

template <class Now>
uint8_t BinaryParser::_step(uint8_t c, Now now) {
    if (get_timeout() && is_enabled() && is_timeout(now())) _u8state = E_ST_IDLE;
    if (_u8state & 0x80) _u8state = E_ST_IDLE;

    switch (_u8state) {
    case E_ST_IDLE:
        if (c == 0xA5) {
            _u8state = 1;
            if (get_timeout()) start(now());
        }
        break;
    case 1:
        _u8state = c == 0x5A ? 2 : E_ST_ERROR;
        break;
    case 2:
        // The top bit marks a two-byte length: 81 02 gives 0x0100 | 0x02 = 258. Without it the
        // byte is the length itself, 1 to 127.
        if (c & 0x80) {
            _u16len = uint16_t((c & 0x7F) << 8);
            _u8state = 3;
        } else if (c == 0) {
            _u8state = E_ST_ERROR;
        } else {
            _begin_payload(c);
        }
        break;
    case 3:
        _begin_payload(uint16_t(_u16len | c));
        break;
    case 4:
        if (_u16len >= _payload->length()) return _u8state = E_ST_ERROR; // cut by the owner mid-frame
        (*_payload)[_u16len++] = c;
        _u8xor ^= c;
        if (_u16len >= _payload->length()) _u8state = 5;
        break;
    case 5:
        _u8state = c == _u8xor ? E_ST_COMPLETE : E_ST_CHECKSUM;
        break;
    default:
        break;
    }
    return _u8state;
}

void BinaryParser::reinit() {
    _payload->resize(0);
    _u8state = E_ST_IDLE;
    _u16len = 0;
    _u8xor = 0;
}

void BinaryParser::s_vOutput(const uint8_t* p, uint32_t n, ZVN::IStreamOut& out) {
    if (n > MAX_LEN) return;
    out(char(0xA5));
    out(char(0x5A));
    // The two-byte length form is used even for short payloads: 5 goes out as 80 05.
    out(char(0x80 | (n >> 8)));
    out(char(n & 0xFF));
    uint8_t x = 0;
    for (uint32_t i = 0; i < n; i++) {
        out(char(p[i]));
        x ^= p[i];
    }
    out(char(x));
    // The parser has finished at the XOR byte, so this one finds it back in idle and is ignored.
    out(char(0x04));
}

void BinaryParser::s_vOutput(const Payload& payload, ZVN::IStreamOut& out) {
    s_vOutput(payload.data(), payload.length(), out);
}

} // namespace ZVNSERCMD
