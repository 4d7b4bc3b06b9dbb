/*
 * Computes check values over byte arrays, the CRCs with one look-up per byte in tables built at
 * compile time. No state is kept between calls, so data must be passed whole.
 */
#include "core/utils/zvn_checksum.hpp"

#include <array>

namespace ZVNUTILS {

namespace {
constexpr std::array<uint8_t, 256> make_crc8() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        uint8_t c = uint8_t(i);
        // For i = 1, seven shifts give 0x80; the eighth drops that bit and leaves 0x31.
        for (int k = 0; k < 8; k++) c = uint8_t((c & 0x80) ? (c << 1) ^ 0x31 : (c << 1));
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> make_crc32() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        // Bits leave at the low end: i = 128 becomes 1 after seven shifts, then the polynomial
        // itself.
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        t[i] = c;
    }
    return t;
}
constexpr auto CRC8_TBL = make_crc8();
constexpr auto CRC32_TBL = make_crc32();
} // namespace

uint8_t CRC8_u8Calc(const uint8_t* data, size_t len) {
    uint8_t crc = 0;
    for (size_t i = 0; i < len; i++) crc = CRC8_TBL[crc ^ data[i]];
    return crc;
}

uint8_t CRC8_u8CalcU32(uint32_t v) {
    // Shifting keeps the result independent of the host's byte order.
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return CRC8_u8Calc(b, 4);
}

uint8_t XOR_u8Calc(const uint8_t* data, size_t len) {
    uint8_t x = 0;
    for (size_t i = 0; i < len; i++) x ^= data[i];
    return x;
}

uint8_t LRC_u8Calc(const uint8_t* data, size_t len) {
    uint8_t s = 0;
    for (size_t i = 0; i < len; i++) s = uint8_t(s + data[i]);
    // Sum and result add up to 0 modulo 256: bytes 1 and 2 give 0xFD.
    return uint8_t(-s);
}

uint32_t CRC32_u32Calc(const uint8_t* data, size_t len) {
    if (len == 0) return 0;
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; i++) c = CRC32_TBL[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

} // namespace ZVNUTILS
