/*
 * Sends one request frame, then assembles the response byte by byte until the exchange reaches a
 * final state. Both methods share the state and the send time, so received bytes count only after
 * a request that expects an answer.
 */
#include "host/modctrl/zvn_blprotocol.hpp"

#include "core/utils/zvn_checksum.hpp"
#include "core/utils/zvn_sys.hpp"

namespace ZVN {

IZvnBlProtocol::IZvnBlProtocol() : _req(FRAME_CAPACITY), _resp(FRAME_CAPACITY) {}

bool IZvnBlProtocol::request_body(int8_t type, uint8_t expected) {
    if (_req.length() < 2) return false;
    // Taken before the checksum is appended: 2 header and 3 payload bytes give N = 5, which counts
    // type, payload and checksum.
    _req[0] = uint8_t(_req.length());
    _req[1] = uint8_t(type);
    if (_req.length() < _req.capacity()) _req.push_back(ZVNUTILS::XOR_u8Calc(_req.data(), _req.length()));
    serial_write(reinterpret_cast<const char*>(_req.data()), int(_req.length()));
    _u32t_request = ZVNSYS::u32GetTick_ms();
    if (expected != 0) {
        _resp.resize(0);
        _u8state = EXCH_WAITING;
        _u8expected = expected;
    }
    return true;
}

bool IZvnBlProtocol::receive(int c) {
    if (_u8state != EXCH_WAITING) return false;
    if (c == -1) {
        if (ZVNSYS::u32GetTick_ms() - _u32t_request > _u32timeout) {
            _u8state = EXCH_TIMEOUT;
            return true;
        }
        return false;
    }
    if (c < 0) return false;
    uint8_t b = uint8_t(c);
    if (_resp.length() == 0 && b <= 1) {
        _u8state = EXCH_TIMEOUT; // a frame holds at least a type and a checksum
        return true;
    }
    if (_resp.length() < _resp.capacity()) _resp.push_back(b);
    uint32_t n = _resp[0];
    // N = 3 needs 4 bytes in all, and the checksum is then byte 3.
    if (_resp.length() < n + 1) return false;
    if (ZVNUTILS::XOR_u8Calc(_resp.data(), n) != _resp[int(n)]) _u8state = EXCH_CHECKSUM;
    else _u8state = _resp[1] == _u8expected ? EXCH_COMPLETE : EXCH_WRONG_TYPE;
    return true;
}

} // namespace ZVN
