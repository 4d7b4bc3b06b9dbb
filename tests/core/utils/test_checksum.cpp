/*
 * Checks the CRC, XOR and LRC functions against fixed results for short byte strings, including
 * zero length, which gives 0.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/utils/zvn_checksum.hpp"

using namespace ZVNUTILS;

namespace {
const uint8_t* u(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
}

TEST(Checksums, KnownValues) {
    const char* check = "123456789";
    EXPECT_EQ(CRC8_u8Calc(u(check), 9), 0xA2);
    EXPECT_EQ(CRC8_u8Calc(u(check), 0), 0x00);
    EXPECT_EQ(CRC32_u32Calc(u(check), 9), 0xCBF43926u);
    EXPECT_EQ(CRC32_u32Calc(u(check), 0), 0u);
    EXPECT_EQ(XOR_u8Calc(u(check), 0), 0);
    EXPECT_EQ(XOR_u8Calc(u("\x12\x34\x56"), 3), 0x12 ^ 0x34 ^ 0x56);
    EXPECT_EQ(LRC_u8Calc(u(""), 0), 0);
    EXPECT_EQ(LRC_u8Calc(u("\x01\x02\xFF"), 3), uint8_t(-(0x01 + 0x02 + 0xFF)));
    // The word is taken from its most significant byte down: 0x31 is '1', so it matches "1234".
    EXPECT_EQ(CRC8_u8CalcU32(0x31323334u), CRC8_u8Calc(u("1234"), 4));
}
