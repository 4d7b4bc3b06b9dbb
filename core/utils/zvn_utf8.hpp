#pragma once
// The one UTF-8 encoding and decoding used by buffers, streams and terminals.
#include <cstdint>

namespace ZVNUTILS {

// Encodes c as 1 to 3 bytes into out (no four-byte form); returns the count.
inline int utf8_encode(uint32_t c, uint8_t out[3]) {
    if (c < 0x80) { out[0] = uint8_t(c); return 1; }
    if (c < 0x800) {
        out[0] = uint8_t(0xC0 | (c >> 6));
        out[1] = uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = uint8_t(0xE0 | ((c >> 12) & 0x0F));
    out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
    out[2] = uint8_t(0x80 | (c & 0x3F));
    return 3;
}

// Lenient byte-by-byte decoder. feed() returns true when a character is ready.
struct Utf8Decoder {
    int pending = 0;
    uint32_t acc = 0;

    void reset() { pending = 0; acc = 0; }

    bool feed(uint8_t b, wchar_t& out) {
        if (b < 0x80) {
            pending = 0;
            out = wchar_t(b);
            return true;
        }
        if (pending == 2) {
            acc |= uint32_t(b & 0x3F) << 6;
            pending = 1;
            return false;
        }
        if (pending == 1) {
            acc |= uint32_t(b & 0x3F);
            pending = 0;
            if (acc == 0) return false;
            out = wchar_t(acc);
            return true;
        }
        if ((b & 0xE0) == 0xC0) {
            acc = uint32_t(b & 0x1F) << 6;
            pending = 1;
            return false;
        }
        if ((b & 0xF0) == 0xE0) {
            acc = uint32_t(b & 0x0F) << 12;
            pending = 2;
            return false;
        }
        if (b >= 0xF0 && b <= 0xF7) {
            out = wchar_t(b);
            return true;
        }
        return false; // 0x80-0xBF with nothing pending, 0xF8-0xFF
    }
};

} // namespace ZVNUTILS
