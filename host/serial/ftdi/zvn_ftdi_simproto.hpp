#pragma once
// The stream between the simulator's adapter (FTDI layer) and the module
// simulator, over a Unix stream socket. Each message is
//   type (1 byte) | payload length (2 bytes, big-endian) | payload
// with the types:
//   'D' data bytes, both ways
//   'B' baud rate, 4 bytes big-endian            (adapter to simulator)
//   'F' data bits, stop bits, parity (D2XX values) (adapter to simulator)
//   'P' FT_SetBitMode's mask and mode             (adapter to simulator)
// Unknown types are skipped; a length above kSimMaxPayload ends the stream.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ZVNFTDI {

constexpr uint8_t kSimData = 'D';
constexpr uint8_t kSimBaud = 'B';
constexpr uint8_t kSimFormat = 'F';
constexpr uint8_t kSimPins = 'P';
constexpr size_t kSimMaxPayload = 4096;

inline std::string sim_frame(uint8_t type, const uint8_t* p, size_t n) {
    std::string f;
    f.reserve(n + 3);
    f.push_back(char(type));
    f.push_back(char(n >> 8));
    f.push_back(char(n & 0xFF));
    f.append(reinterpret_cast<const char*>(p), n);
    return f;
}

inline std::string sim_frame_u32(uint8_t type, uint32_t v) {
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return sim_frame(type, b, 4);
}

inline uint32_t sim_u32(const std::string& p) {
    if (p.size() < 4) return 0;
    return uint32_t(uint8_t(p[0])) << 24 | uint32_t(uint8_t(p[1])) << 16 |
           uint32_t(uint8_t(p[2])) << 8 | uint32_t(uint8_t(p[3]));
}

// Splits a received byte stream into messages.
class SimFrameReader {
public:
    // Calls on(type, payload) for each complete message; false on a bad length.
    template <class F>
    bool feed(const uint8_t* p, size_t n, F&& on) {
        for (size_t i = 0; i < n; ++i) {
            uint8_t c = p[i];
            if (_hdr < 3) {
                _h[_hdr++] = c;
                if (_hdr == 3) {
                    _len = size_t(_h[1]) << 8 | _h[2];
                    if (_len > kSimMaxPayload) return false;
                    _payload.clear();
                    if (_len == 0) { on(_h[0], _payload); _hdr = 0; }
                }
                continue;
            }
            _payload.push_back(char(c));
            if (_payload.size() == _len) {
                on(_h[0], _payload);
                _hdr = 0;
            }
        }
        return true;
    }

private:
    uint8_t _h[3] = {};
    size_t _hdr = 0;
    size_t _len = 0;
    std::string _payload;
};

} // namespace ZVNFTDI
