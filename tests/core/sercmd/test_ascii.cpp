/*
 * Checks the ASCII parser and writer against fixed texts and against each other. The table test
 * feeds a stream byte by byte through state_runs() and compares the states and the payload left
 * behind. Its fixture holds a test clock at 1000 ms, so time moves only by the jump a case asks
 * for. The remaining tests cover how long a payload lives, who owns its buffer, and the text the
 * writer emits.
 */
#include <gtest/gtest.h>

#include "core/sercmd/zvn_sercmd.hpp"
#include "tests/core/sercmd/ascii_cases.hpp"

using namespace sercmd_test;
using ZVNSERCMD::AsciiParser;

namespace {

Bytes payload_of(const AsciiParser& p) { return Bytes(p.get_payload().begin(), p.get_payload().end()); }

class AsciiFraming : public ::testing::TestWithParam<AsciiCase> {
protected:
    void SetUp() override { ZVNSYS::TestClock::enable(1000); }
    void TearDown() override { ZVNSYS::TestClock::disable(); }
};

TEST_P(AsciiFraming, StatesAndPayload) {
    const AsciiCase& c = GetParam();
    AsciiParser p(c.capacity, c.timeout);
    size_t i = 0;
    auto runs = state_runs(c.input, [&](uint8_t b) {
        // The jump happens before this byte is parsed: with index 3, ":01" arrives at 1000 ms and
        // the next digit at 1000 plus advance_ms.
        if (c.advance_before && i == c.advance_before) ZVNSYS::TestClock::advance(c.advance_ms);
        i++;
        return p._u8Parse(b);
    });
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(p.get_state(), c.runs.back());
    if (c.payload) { EXPECT_EQ(payload_of(p), *c.payload); }
    // Holds for failed frames too, including those with more bytes than fit.
    EXPECT_LE(p.get_payload().length(), c.capacity);
}

INSTANTIATE_TEST_SUITE_P(Table, AsciiFraming, ::testing::ValuesIn(ascii_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AsciiParser, PayloadKeptUntilNextColonAndReinitClears) {
    AsciiParser p(64);
    for (char c : std::string(":0102FD\r\nxyz\r\n")) p._u8Parse(uint8_t(c));
    EXPECT_EQ(payload_of(p), (Bytes{1, 2}));
    p._u8Parse(':');
    EXPECT_TRUE(p.get_payload().empty());
    // A high nibble alone already adds a byte, so reinit() has something to clear.
    p._u8Parse('0');
    p.reinit();
    EXPECT_EQ(p.get_state(), 0);
    EXPECT_TRUE(p.get_payload().empty());
    EXPECT_EQ(p.get_capacity(), 64u);
}

TEST(AsciiParser, OwnerClearingPayloadMidFrameIsAnError) {
    AsciiParser p(16);
    for (char c : std::string(":0")) p._u8Parse(uint8_t(c));
    p.get_payload().resize(0);
    EXPECT_EQ(p._u8Parse('1'), 0x81); // the low nibble has no byte to go into
}

TEST(AsciiParser, BorrowedPayloadBuffer) {
    ZVNSERCMD::Payload buf(8);
    {
        AsciiParser p(buf);
        for (char c : std::string(":0102FD\r")) p._u8Parse(uint8_t(c));
        EXPECT_TRUE(p.is_complete());
    }
    // Two bytes, not three: a matching checksum byte is taken off the payload.
    EXPECT_EQ(buf.length(), 2u); // still alive after the parser
}

// ---- writer ----

struct WriterCase {
    Bytes payload;
    const char* text;
};

// The checksum is the negated byte sum, kept to eight bits: AB + CD + EF is 0x267, and 0x100 -
// 0x67 gives 99. An empty payload still gets one, 00.
TEST(AsciiWriter, KnownFrames) {
    const WriterCase cases[] = {
        {{}, ":00\r\n"},
        {{0xFF}, ":FF01\r\n"},
        {{0x01, 0x02}, ":0102FD\r\n"},
        {{0x80, 0x80}, ":808000\r\n"},
        {{0xAB, 0xCD, 0xEF}, ":ABCDEF99\r\n"},
    };
    for (const auto& c : cases) {
        StrOut out;
        AsciiParser::s_vOutput(c.payload.data(), uint32_t(c.payload.size()), out);
        EXPECT_EQ(out.s, c.text);
    }
}

TEST(AsciiWriter, RoundTripThroughParser) {
    for (size_t n : {1, 2, 14, 23, 100, 255}) {
        AsciiParser p(256);
        // The owner fills the payload, then writes it through the virtual writer.
        for (uint8_t b : iota_bytes(n)) p.get_payload().push_back(b);
        StrOut out;
        p._vOutput(p.get_payload(), out);
        EXPECT_EQ(out.s, ZVNTEST::ascii_frame(iota_bytes(n)));
        // The longest payload, 255 bytes, needs all 256 places while its checksum is held.
        AsciiParser rx(256);
        uint8_t st = 0;
        // Stops at the CR, because the LF after it would return the parser to idle and overwrite
        // st.
        for (char c : out.s) if ((st = rx._u8Parse(uint8_t(c))) == 0x80) break;
        ASSERT_EQ(st, 0x80) << n;
        EXPECT_EQ(payload_of(rx), iota_bytes(n));
    }
}

TEST(AsciiWriter, PutByteSumsOnlyWhenAsked) {
    StrOut out;
    // 0xF0 + 0x1F wraps to 0x0F; the A0 written without a sum leaves it there.
    uint8_t sum = 0xF0;
    AsciiParser::vPutByte(0x1F, &sum, out);
    AsciiParser::vPutByte(0xA0, nullptr, out);
    EXPECT_EQ(out.s, "1FA0");
    EXPECT_EQ(sum, 0x0F);
}

} // namespace
