#pragma once
// Shared reading helpers of the packet decoders (big-endian fields).
#include <cstdint>

namespace ZVNFMT {

inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// b0-b11 of the sensor-tag and sensor-board layouts; the caller checks len >= 12.
template <typename D>
void read_relay_head(D& d, const uint8_t* p) {
    d.u32ser_rly = be32(p);
    d.u8lq = p[4];
    d.u16seq = be16(p + 5);
    d.u32ser_src = be32(p + 7);
    d.u8lid = p[11];
}

} // namespace ZVNFMT
