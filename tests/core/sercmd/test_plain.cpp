// The plain-function parsers: the same framing tables as the classes, then
// the text-line and gap time-out parsers.
#include <gtest/gtest.h>

#include "core/sercmd/zvn_sercmd.hpp"
#include "tests/core/sercmd/ascii_cases.hpp"
#include "tests/core/sercmd/binary_cases.hpp"

using namespace sercmd_test;

namespace {

// The record with a buffer of exactly its size on the heap, so that ASan sees
// any write past it.
struct Plain {
    std::vector<uint8_t> buf;
    // An init function must fill this record before feed() runs, because the parser is called
    // through the record's own u8Parse pointer.
    ZVNSERCMD_tsSerCmd rec;
    explicit Plain(uint16_t size) : buf(size) {}
    uint8_t feed(uint8_t c) { return rec.u8Parse(&rec, c); }
    // Copies the first u16len bytes, so u16len must not exceed the size given to the constructor.
    Bytes payload() const { return Bytes(buf.begin(), buf.begin() + rec.u16len); }
};

class PlainAscii : public ::testing::TestWithParam<AsciiCase> {
protected:
    void SetUp() override { ZVNSYS::TestClock::enable(1000); }
    void TearDown() override { ZVNSYS::TestClock::disable(); }
};

TEST_P(PlainAscii, SameFramingAsTheClass) {
    const AsciiCase& c = GetParam();
    Plain p(c.capacity);
    ZVNSERCMD_Ascii_vInit(&p.rec, p.buf.data(), c.capacity, c.timeout);
    size_t i = 0;
    auto runs = state_runs(c.input, [&](uint8_t b) {
        // The clock jumps just before the byte whose index is advance_before. Zero means no jump,
        // so a case cannot ask for one ahead of the first byte.
        if (c.advance_before && i == c.advance_before) ZVNSYS::TestClock::advance(c.advance_ms);
        i++;
        return p.feed(b);
    });
    EXPECT_EQ(runs, c.runs);
    // The payload is compared for a run that ended in 0x80; after another last state the record's
    // length need not describe a whole frame.
    if (c.payload && c.runs.back() == 0x80) { EXPECT_EQ(p.payload(), *c.payload); }
}

INSTANTIATE_TEST_SUITE_P(Table, PlainAscii, ::testing::ValuesIn(ascii_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class PlainBinary : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(PlainBinary, SameFramingAsTheClass) {
    const BinaryCase& c = GetParam();
    Plain p(c.capacity);
    ZVNSERCMD_Binary_vInit(&p.rec, p.buf.data(), c.capacity);
    auto runs = state_runs(bytes_str(c.input), [&](uint8_t b) { return p.feed(b); });
    EXPECT_EQ(runs, c.runs);
    if (c.payload) { EXPECT_EQ(p.payload(), *c.payload); }
}

INSTANTIATE_TEST_SUITE_P(Table, PlainBinary, ::testing::ValuesIn(binary_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlainWriters, AsciiAndBinaryWriteTheRecordsPayload) {
    Plain a(8);
    ZVNSERCMD_Ascii_vInit(&a.rec, a.buf.data(), 8);
    // The input ends in a lone CR, yet the writer is expected to end its line with CR LF.
    for (char c : std::string(":0102FD\r")) a.feed(uint8_t(c));
    StrOut out;
    a.rec.vOutput(&a.rec, out);
    EXPECT_EQ(out.s, ":0102FD\r\n");

    Plain b(8);
    ZVNSERCMD_Binary_vInit(&b.rec, b.buf.data(), 8);
    for (uint8_t c : bin_frame({5, 6}, false)) b.feed(c);
    StrOut bout;
    b.rec.vOutput(&b.rec, bout);
    // The expected output is the form bin_frame builds with true, followed by one 0x04, although
    // the bytes parsed came from the false form.
    EXPECT_EQ(bout.s, bytes_str(cat(bin_frame({5, 6}, true), {0x04})));
}

struct ChatCase {
    const char* input;
    std::vector<uint8_t> runs;
    const char* line; // checked when the last state is 0x80
};

TEST(PlainChat, LinesEditingAndLimits) {
    // state_runs folds equal neighbouring states into one entry: "ab" and CR give 1, 1, 0x80 and
    // so {1, 0x80}. In "abcdef" the fifth byte no longer fits and gives 0x81, and the sixth
    // already starts a new line with state 1.
    const ChatCase cases[] = {
        {"ab\r", {1, 0x80}, "ab"},
        {"\tx\n", {1, 0x80}, "\tx"},
        {"abc\bd\r", {1, 0x80}, "abd"},
        {"abc\x7f\x7f" "d\r", {1, 0x80}, "ad"},
        {"a\b", {1, 0}, nullptr},           // removing the only character
        {"\r\n\bab\r", {0, 1, 0x80}, "ab"}, // idle ignores controls
        {"ab\x01" "cd\r", {1, 0, 1, 0x80}, "cd"},
        {"abcdef", {1, 0x81, 1}, nullptr},  // size 6: "abcd" is the longest line
        {"abcd\r", {1, 0x80}, "abcd"},
    };
    for (const auto& c : cases) {
        Plain p(6);
        ZVNSERCMD_Chat_vInit(&p.rec, p.buf.data(), 6);
        auto runs = state_runs(c.input, [&](uint8_t b) { return p.feed(b); });
        EXPECT_EQ(runs, c.runs) << c.input;
        if (c.line) {
            StrOut out;
            p.rec.vOutput(&p.rec, out);
            EXPECT_EQ(out.s, c.line);
        }
    }
}

TEST(PlainTimeout, GapEndsTheFrame) {
    ZVNSYS::TestClock::enable(0);
    Plain p(8);
    SerCmdTimeout_vInit(&p.rec, p.buf.data(), 8, 30);
    EXPECT_FALSE(p.rec.bComplete(&p.rec)); // idle
    p.feed(0x00);
    ZVNSYS::TestClock::advance(30);
    p.feed(0xFF); // restarts the gap
    // 0xFF arrived at 30 ms, so at 60 ms the gap is exactly 30 and the frame stays open. At 61 ms
    // the gap is 31 and bComplete ends the frame.
    ZVNSYS::TestClock::advance(30);
    EXPECT_FALSE(p.rec.bComplete(&p.rec));
    ZVNSYS::TestClock::advance(1);
    EXPECT_TRUE(p.rec.bComplete(&p.rec));
    // The call to bComplete moved the state to 0x80; no further byte was fed.
    EXPECT_EQ(p.rec.u8state, 0x80);
    StrOut out;
    p.rec.vOutput(&p.rec, out);
    EXPECT_EQ(out.s, bytes_str({0x00, 0xFF}));
    // Next byte starts a new frame.
    EXPECT_EQ(p.feed('x'), 1);
    // A length of 1 shows that the two bytes of the finished frame were dropped.
    EXPECT_EQ(p.rec.u16len, 1);

    // Without a time-out it never completes; reaching size - 1 bytes is an error.
    Plain q(4);
    SerCmdTimeout_vInit(&q.rec, q.buf.data(), 4, 0);
    // The third byte brings the length to 3, which is size - 1, and gives 0x81. The parentheses
    // keep the comma inside the braces from splitting the macro argument.
    EXPECT_EQ(state_runs("abc", [&](uint8_t b) { return q.feed(b); }), (std::vector<uint8_t>{1, 0x81}));
    ZVNSYS::TestClock::advance(1000);
    EXPECT_FALSE(q.rec.bComplete(&q.rec));
    ZVNSYS::TestClock::disable();
}

} // namespace
