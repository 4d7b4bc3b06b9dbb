#pragma once
// Byte checksums.
#include <cstddef>
#include <cstdint>

namespace ZVNUTILS {

// CRC-8, polynomial 0x31, MSB first, initial 0, no reflection, no final XOR.
uint8_t CRC8_u8Calc(const uint8_t* data, size_t len);
// CRC-8 of a value's four bytes, most significant first.
uint8_t CRC8_u8CalcU32(uint32_t v);
// XOR of all bytes (0 for none).
uint8_t XOR_u8Calc(const uint8_t* data, size_t len);
// Two's complement of the byte sum.
uint8_t LRC_u8Calc(const uint8_t* data, size_t len);
// Reflected CRC-32 of IEEE 802.3.
uint32_t CRC32_u32Calc(const uint8_t* data, size_t len);

} // namespace ZVNUTILS
