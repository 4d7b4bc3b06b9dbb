/*
 * Runs a fixed list of bootloader states against a module over a frame transport. begin() sends
 * the first request; after that process_input() takes one byte or -1 at a time, and once a
 * response is complete process_body() checks it and either sends the next block or lets
 * next_state() move the cursor on. A failed check, a failed exchange or abort() goes through
 * error_state(), which puts the normal baud rate back and resets the module. The transport's
 * recursive mutex guards begin(), process_input() and abort(), and its running flag is shared
 * through _b_running. An image must be attached with set_firmware_data() before a list that writes
 * or verifies.
 */
#include "apps/firmprog/zvn_firmprog.hpp"

#include "core/utils/zvn_checksum.hpp"
#include "host/modctrl/zvn_modctrl.hpp"
#include "core/utils/zvn_sys.hpp"

#include <cstring>

namespace ZVN {

// take_entry() walks the list with no length, so each list must end in NONE.
const ZvnProg::E_ST_ZVNBLP ZvnProg::BL_PROTOCOL_GET_MODULE_INFO[] = {
    CONNECT, IDENTIFY_FLASH, SELECT_FLASH, READ_CHIPID, READ_MAC_CUSTOM, NONE};
const ZvnProg::E_ST_ZVNBLP ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE[] = {
    CONNECT, IDENTIFY_FLASH, SELECT_FLASH, ERASE_FLASH, WRITE_FLASH, VERIFY_FLASH, NONE};

namespace {

// Request and response type, and the request payload, of the single-frame states.
struct Exchange {
    uint8_t request;
    uint8_t response;
    uint8_t payload[6];
    uint8_t payload_len;
};

const Exchange* exchange_of(ZvnProg::E_ST_ZVNBLP s) {
    // Indexed by state minus CONNECT, so the rows must keep the order of the enum: READ_CHIPID is
    // 4 and takes row 3. States outside CONNECT to ERASE_FLASH give null, which sends
    // process_body() on to the block states.
    static const Exchange table[] = {
        {0x27, 0x28, {0x02}, 1},                               // CONNECT
        {0x25, 0x26, {}, 0},                                   // IDENTIFY_FLASH
        {0x2C, 0x2D, {0x08}, 1},                               // SELECT_FLASH
        {0x32, 0x33, {}, 0},                                   // READ_CHIPID
        {0x1F, 0x20, {0x70, 0x15, 0x00, 0x01, 0x08, 0x00}, 6}, // READ_MAC_CUSTOM
        {0x07, 0x08, {}, 0},                                   // ERASE_FLASH
    };
    if (s < ZvnProg::CONNECT || s > ZvnProg::ERASE_FLASH) return nullptr;
    return &table[s - ZvnProg::CONNECT];
}

void put_u32le(BlFrame& f, uint32_t v) {
    // Low byte first: 0x180 goes out as 80 01 00 00.
    for (int i = 0; i < 4; i++) f.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

// The transport is dereferenced in the initialiser list, so it must not be null. _b_running stays
// bound to the transport's own flag, which therefore has to outlive this object's use of it.
ZvnProg::ZvnProg(IZvnBlProtocol* transport)
    : _owned(transport), _transport(transport), _b_running(transport->running_flag()) {}
ZvnProg::ZvnProg(IZvnBlProtocol& transport) : _transport(&transport), _b_running(transport.running_flag()) {}

ZvnProg::~ZvnProg() { _firm.reset(); }

void ZvnProg::report(int is_response, APIRET result, BlFrame& frame) {
    if (_cb) _cb(_state, is_response, result, frame, _cb_user);
}

void ZvnProg::error_state() {
    _state = FINISH_ERROR;
    _transport->change_baud(_transport->get_normal_baud());
    _transport->reset_module();
}

// A failed check: the failure steps, then (states 2 to 6) a failure report
// naming the state whose check failed.
void ZvnProg::fail_check(bool report_it) {
    // Saved first, because error_state() overwrites _state with FINISH_ERROR and the report has to
    // name the state that failed.
    E_ST_ZVNBLP s = _state;
    error_state();
    if (report_it && _cb) _cb(s, 1, APIRET_FAILURE, _transport->response(), _cb_user);
}

APIRET ZvnProg::progress() const {
    // Progress travels in the result code, counted in 1024ths above APIRET_SUCCESS. With 100 of
    // 200 blocks done it adds (102400 + 512) / 200 = 514. The block count must not be zero, which
    // process_body() checks before it gets here.
    return APIRET_SUCCESS + (uint32_t(_u16blk_idx) * 1024 + 512) / _u16blk_count;
}

void ZvnProg::read_block(uint16_t n) {
    // Skips the 4 header bytes of the file: block 3 starts at 4 + 384 = 388.
    uint32_t pos = 4 + uint32_t(n) * BLOCK_SIZE;
    if (pos < _firm->size() && _firm->seek(pos)) _firm->read(_blk, BLOCK_SIZE);
}

bool ZvnProg::send_block(uint8_t type, uint8_t expected, bool write) {
    BlFrame& q = _transport->request();
    q.resize(2);
    // The address sent counts from the start of the image without the file header, so block 3 is
    // 384 here while read_block() reads it at 388.
    put_u32le(q, uint32_t(_u16blk_idx) * BLOCK_SIZE);
    if (write) {
        read_block(_u16blk_idx);
        for (uint32_t i = 0; i < BLOCK_SIZE; i++) q.push_back(_blk[i]);
    } else {
        q.push_back(uint8_t(BLOCK_SIZE));
    }
    return _transport->request_body(int8_t(type), expected);
}

// Mode 0 sends the first request of the current state, mode 1 checks a response that has arrived,
// and mode 2 sends the request for the next block. BODY_NEXT means a response is awaited,
// BODY_DONE that the state is finished, and BODY_FAIL that error_state() has already run.
int ZvnProg::process_body(int mode) {
    IZvnBlProtocol& t = *_transport;
    BlFrame& r = t.response();
    uint32_t len = r.length();

    if (const Exchange* x = exchange_of(_state)) {
        if (mode == 2) return BODY_SKIP; // one frame only
        if (mode == 0) {
            BlFrame& q = t.request();
            q.resize(2);
            for (uint8_t i = 0; i < x->payload_len; i++) q.push_back(x->payload[i]);
            t.request_body(int8_t(x->request), x->response);
            report(0, APIRET_SUCCESS, q);
            return BODY_NEXT;
        }
        bool ok = true;
        switch (_state) {
        case CONNECT:
            // The rate changes only once the CONNECT response is in, since that exchange still
            // runs at the earlier rate. The pause comes before next_state() sends the first
            // request at the new one.
            t.change_baud(BAUD_FAST);
            ZVNSYS::Sleep_ms(50);
            break;
        case IDENTIFY_FLASH: ok = len > 4 && r[2] == 0 && r[3] == 0xCC && r[4] == 0xEE; break;
        case READ_CHIPID:
            ok = len > 6 && r[2] == 0;
            if (ok) {
                _u32chip_id = uint32_t(r[3]) << 24 | uint32_t(r[4]) << 16 | uint32_t(r[5]) << 8 | r[6];
                _i32module_type = 0;
                if ((_u32chip_id & 0xFFFF) == 0x8686) _i32module_type = 1;
                else if ((_u32chip_id & 0xFFFF) == 0xB686) _i32module_type = 2;
            }
            break;
        case READ_MAC_CUSTOM:
            ok = len > 10 && r[2] == 0;
            if (ok) {
                for (int i = 0; i < 8; i++) _mac[i] = r[3 + i];
                // The low 28 bits of the MAC with the top bit set: final bytes 12 34 56 78 (hex)
                // give 0x82345678.
                _u32serial = 0x80000000u | uint32_t(_mac[4] & 0x0F) << 24 | uint32_t(_mac[5]) << 16 |
                             uint32_t(_mac[6]) << 8 | _mac[7];
            }
            break;
        default: ok = len > 2 && r[2] == 0; break; // SELECT_FLASH, ERASE_FLASH
        }
        if (!ok) {
            fail_check(true);
            return BODY_FAIL;
        }
        report(1, APIRET_SUCCESS, r);
        return BODY_DONE;
    }

    if (_state != WRITE_FLASH && _state != VERIFY_FLASH) {
        fail_check(false); // not a state of this machine
        return BODY_FAIL;
    }
    // Also keeps the division in progress() away from a zero count.
    if (!_firm || !_firm->is_open() || _u16blk_count == 0) {
        fail_check(false); // no image attached
        return BODY_FAIL;
    }
    bool write = _state == WRITE_FLASH;
    uint8_t req_type = write ? 0x09 : 0x0B, resp_type = write ? 0x0A : 0x0C;
    if (mode == 0) {
        // Writing leaves the index at the block count, so verifying has to start over. Writing
        // itself starts from the 0 that set_firmware_data() stored.
        if (!write) _u16blk_idx = 0;
        send_block(req_type, resp_type, write);
        report(0, APIRET_SUCCESS, t.request());
        return BODY_NEXT;
    }
    if (mode == 2) {
        send_block(req_type, resp_type, write);
        return BODY_NEXT;
    }
    // The data begins at index 3, so a length of 132 guarantees that the compare of up to 128
    // bytes below stays inside the frame.
    bool ok = write ? (len > 2 && r[2] == 0) : (len == 132 && r[2] == 0);
    if (ok && !write) {
        read_block(_u16blk_idx);
        uint32_t left = _firm->size() - uint32_t(_u16blk_idx) * BLOCK_SIZE;
        uint32_t n = left < BLOCK_SIZE ? left : BLOCK_SIZE;
        ok = std::memcmp(_blk, r.data() + 3, n) == 0;
    }
    if (!ok) {
        fail_check(false);
        return BODY_FAIL;
    }
    _u16blk_idx++;
    report(1, progress(), r);
    if (_u16blk_idx >= _u16blk_count) return BODY_DONE;
    // Goes one level deep only, as mode 2 returns right after sending.
    return process_body(2);
}

ZvnProg::E_ST_ZVNBLP ZvnProg::next_state() {
    if (!_cursor) {
        error_state();
        return _state;
    }
    take_entry();
    return _state;
}

// The cursor moves on before the request is sent, so it already points to the following entry when
// the response comes. If the request cannot be made, process_body() has set FINISH_ERROR and the
// loop ends with that state.
void ZvnProg::take_entry() {
    for (;;) {
        E_ST_ZVNBLP e = *_cursor;
        if (e == NONE) {
            _state = FINISH;
            // A null cursor marks the list as used up; another next_state() would end in
            // FINISH_ERROR.
            _cursor = nullptr;
            return;
        }
        _state = e;
        ++_cursor;
        if (process_body(0) != BODY_SKIP) return;
    }
}

bool ZvnProg::begin(const E_ST_ZVNBLP* sequence) {
    std::lock_guard<std::recursive_mutex> lk(_transport->mutex());
    _cursor = sequence;
    _transport->begin();
    if (!_transport->connect()) {
        error_state();
        _b_running = false;
        return false;
    }
    next_state();
    // An empty sequence is finished at once: nothing to wait for.
    _b_running = _state != FINISH_ERROR && _state != FINISH;
    return _state != FINISH_ERROR;
}

int ZvnProg::process_input(int c) {
    std::lock_guard<std::recursive_mutex> lk(_transport->mutex());
    if (!_b_running) return 1;
    if (!_transport->receive(c)) return 0;
    if (_transport->exchange_state() == IZvnBlProtocol::EXCH_COMPLETE) {
        int r = process_body(1);
        if (r == BODY_NEXT) return 0;
        if (r == BODY_DONE) {
            next_state();
            if (_state != FINISH && _state != FINISH_ERROR) return 0;
        }
        _b_running = false;
        return 1;
    }
    // The exchange has ended without a complete response, so the run fails here without a report
    // through the callback.
    error_state();
    _b_running = false;
    return 1;
}

bool ZvnProg::abort() {
    std::lock_guard<std::recursive_mutex> lk(_transport->mutex());
    if (!_b_running) return false;
    error_state();
    _cursor = nullptr;
    _b_running = false;
    return true;
}

bool ZvnProg::set_firmware_data(std::shared_ptr<ZvnFile> file) {
    _firm = std::move(file);
    // Nothing after the 4 header bytes: no block to write.
    if (!_firm || !_firm->is_open() || _firm->size() <= 4) {
        _firm.reset();
        _u32image_size = 0;
        _u16blk_idx = 0;
        _u16blk_count = 0;
        return false;
    }
    uint32_t got = _firm->read(_header, 4);
    // Header bytes that could not be read are set to 0xFF, so none remain from an earlier image.
    for (uint32_t i = got; i < 4; i++) _header[i] = 0xFF;
    _u32image_size = _firm->size() - 4;
    _u16blk_idx = 0;
    // The shift divides by 128 and the added block takes the remainder: 1000 bytes give 7 + 1 = 8
    // blocks.
    _u16blk_count = uint16_t((_u32image_size >> 7) + 1);
    return true;
}

} // namespace ZVN

ZVN::ZvnProg ZVN::zvn_prog(ZVN::bl_transport());
