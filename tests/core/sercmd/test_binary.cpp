/*
 * Checks the binary parser against the shared table, then its time-out and its writer. The table
 * test turns the input into a string because state_runs() takes one, and zero bytes survive that.
 * Only the time-out test needs the test clock, which it switches on and off itself.
 */
#include <gtest/gtest.h>

#include "core/sercmd/zvn_sercmd.hpp"
#include "tests/core/sercmd/binary_cases.hpp"

using namespace sercmd_test;
using ZVNSERCMD::BinaryParser;

namespace {

class BinaryFraming : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryFraming, StatesAndPayload) {
    const BinaryCase& c = GetParam();
    BinaryParser p(c.capacity);
    auto runs = state_runs(bytes_str(c.input), [&](uint8_t b) { return p._u8Parse(b); });
    EXPECT_EQ(runs, c.runs);
    if (c.payload) { EXPECT_EQ(Bytes(p.get_payload().begin(), p.get_payload().end()), *c.payload); }
    EXPECT_LE(p.get_payload().length(), c.capacity);
}

INSTANTIATE_TEST_SUITE_P(Table, BinaryFraming, ::testing::ValuesIn(binary_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BinaryParser, TimeOutAbandonsOpenFrame) {
    ZVNSYS::TestClock::enable(0);
    BinaryParser p(16, 50);
    Bytes f = bin_frame({1, 2}, false);
    p._u8Parse(f[0]);
    p._u8Parse(f[1]);
    ZVNSYS::TestClock::advance(52); // 2 ms resolution
    EXPECT_EQ(p._u8Parse(f[2]), 0); // handled as idle: not a header byte
    // The whole frame is sent again, since the header received before the time-out no longer
    // counts.
    for (uint8_t b : f) p._u8Parse(b);
    EXPECT_TRUE(p.is_complete());
    ZVNSYS::TestClock::disable();
}

TEST(BinaryWriter, TwoByteLengthAndTrailerRoundTrip) {
    StrOut out;
    Bytes pl{0x10, 0x20, 0x30};
    BinaryParser::s_vOutput(pl.data(), 3, out);
    // Even a length of 3 takes the two-byte form, 80 03. The 00 is the XOR of 10, 20 and 30.
    EXPECT_EQ(out.s, bytes_str({0xA5, 0x5A, 0x80, 0x03, 0x10, 0x20, 0x30, 0x00, 0x04}));
    BinaryParser rx(8);
    for (char c : out.s) if (rx._u8Parse(uint8_t(c)) == 0x80) break;
    EXPECT_EQ(Bytes(rx.get_payload().begin(), rx.get_payload().end()), pl);
}

// With 15 length bits the limit is 0x7FFF; 0x8000 would go out as 80 00 and read back as zero.
// Nothing is written, not even the header.
TEST(BinaryWriter, RefusesLengthThatDoesNotFitTheField) {
    Bytes big(0x8000, 1);
    StrOut out;
    BinaryParser::s_vOutput(big.data(), uint32_t(big.size()), out);
    EXPECT_TRUE(out.s.empty());
}

} // namespace
