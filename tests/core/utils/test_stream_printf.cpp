/*
 * Checks formatted output and text streams by collecting what is written and comparing it as a
 * string. For standard conversions the expected text comes from snprintf in the same process;
 * binary conversions, wide strings and size limits have theirs written out. The last tests cover
 * print objects, which carry a format with its arguments and produce text when streamed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/utils/zvn_buffer.hpp"
#include "core/utils/zvn_printf.hpp"

using namespace ZVN;
using ZVNUTILS::SmplBuf_Byte;

namespace {

// Overrides the narrow hook only, so wide text sent here falls to the base class and leaves s
// empty.
struct Rec : IStreamOut {
    std::string s;
    IStreamOut& operator()(char c) override { s += c; return *this; }
};

template <typename... A>
std::string libc(const char* fmt, A... a) {
    // Reference text is cut at 511 characters, so long output is compared with built strings
    // instead.
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, a...);
    return buf;
}

template <typename... A>
std::string ours(const char* fmt, A... a) {
    Rec r;
    fPrintf(r, fmt, a...);
    return r.s;
}

// 200 needs the full unsigned byte; read as signed it would print as -56.
enum class Kind : uint8_t { A = 3, B = 200 };
enum Plain { P0, P1, P7 = 7 };

} // namespace

TEST(Streams, LineEndsAreCrLf) {
    Rec r;
    r << "a" << crlf << "b" << Endl;
    EXPECT_EQ(r.s, "a\r\nb\r\n");
}

TEST(Streams, WideTextThroughTheWideHook) {
    SmplBuf_Byte b;
    // U+3042 becomes three UTF-8 bytes. The literal is in two pieces because the a is a hex digit
    // and would extend the escape.
    static_cast<IStreamOut&>(b) << L"\x3042" L"a";
    EXPECT_EQ(std::string(b.begin(), b.end()), "\xE3\x81\x82" "a");
    Rec r; // base wide hook does nothing
    r << L"xyz";
    EXPECT_EQ(r.s, "");
}

TEST(Printf, AgreesWithTheCLibrary) {
#define SAME(...) EXPECT_EQ(ours(__VA_ARGS__), libc(__VA_ARGS__)) << #__VA_ARGS__
    SAME("%d|%5d|%-5d|%05d|%+d|% d", -5, 42, 42, 42, 7, 7);
    SAME("%u %x %X %o %#x %08X", 4000000000u, 255u, 255u, 8u, 255u, 0xBEEFu);
    SAME("%ld %lu %lld %llu %llx", -1L, 1UL << 40, -(1LL << 50), ~0ULL, 0x123456789ABCULL);
    // Arguments are too wide on purpose: 70000 keeps its low 16 bits and prints 4464, 300 keeps
    // its low 8 and prints 44.
    SAME("%hd %hu %hhd %hhu %hhx", 70000, 70000, 300, 300, 0x1FF);
    SAME("%zu %jd %td", size_t(12), intmax_t(-3), ptrdiff_t(-9));
    SAME("%f %.3f %10.2f %-10.1f| %e %g %G %.0f", 3.14159, 2.0, -1.005, 9.99, 12345.678, 0.0001, 1e20, 2.5);
    SAME("%s|%10s|%-10s|%.2s|%c%c", "abc", "right", "left", "cut", 'x', 'y');
    // A negative width given through * means left-justified, so -4 pads z on the right to four
    // columns.
    SAME("%*d|%-*d|%.*f|%*s", 6, 12, 6, 12, 2, 1.23456, -4, "z");
    SAME("100%% %s", "done");
    SAME("%p", (void*)0x1234);
#undef SAME
}

TEST(Printf, BinaryConversion) {
    // Width is a minimum, so 0x1F keeps its five digits under %04b, while precision 3 fills 1 up
    // to 001.
    struct C { const char* fmt; unsigned v; const char* out; } cases[] = {
        {"%b", 5, "101"}, {"%04b", 5, "0101"}, {"%04b", 0, "0000"}, {"%b", 0, "0"},
        {"%8b", 3, "      11"}, {"%-4b|", 1, "1   |"}, {"%.3b", 1, "001"}, {"%04b", 0x1F, "11111"},
    };
    for (auto& c : cases) EXPECT_EQ(ours(c.fmt, c.v), c.out) << c.fmt;
    EXPECT_EQ(ours("%hhb", 0x1FFu), "11111111");
}

TEST(Printf, WideStrings) {
    EXPECT_EQ(ours("[%ls]", L"\x3042z"), "[\xE3\x81\x82z]");
    EXPECT_EQ(ours("[%3ls]", L"a"), "[  a]");
}

TEST(Printf, SnPrintfAlwaysTerminates) {
    char buf[6];
    std::memset(buf, 'X', sizeof buf);
    // The whole text, abcdef-12, has 9 characters. That length is returned although only five and
    // the terminator fit.
    int n = snPrintf(buf, sizeof buf, "%s-%d", "abcdef", 12);
    EXPECT_EQ(n, 9);
    EXPECT_STREQ(buf, "abcde");
    char one[1] = {'X'};
    EXPECT_EQ(snPrintf(one, 1, "xyz"), 3);
    EXPECT_EQ(one[0], 0);
    // Size 0 only measures, so no buffer is needed.
    EXPECT_EQ(snPrintf(nullptr, 0, "%d", 123), 3);
}

TEST(Printf, LongOutputIsNotTruncatedForStrings) {
    std::string big(2000, 'q');
    EXPECT_EQ(ours("%s!", big.c_str()), big + "!");
    EXPECT_EQ(ours("%-1500s|", "a").size(), 1501u);
}

TEST(PrintObjects, FormatOnlyWhenWritten) {
    Rec r;
    auto po = make_printobj("%d", -5);
    EXPECT_EQ(r.s, "");
    r << po;
    EXPECT_EQ(r.s, "-5");
    Rec v;
    // With no arguments the text is copied as it stands, percent signs included.
    v << make_printobj("100% verbatim %d");
    EXPECT_EQ(v.s, "100% verbatim %d");
}

TEST(PrintObjects, StoreEachArgumentType) {
    Rec r;
    const char* cs = "cs";
    char mut[] = "mut";
    // 0.25 is an exact tie at one decimal and goes to the even digit, giving 0.2.
    r << make_printobj("%s %s %d %u %lld %.1f", cs, mut, int8_t(-3), uint16_t(65535), int64_t(-1) << 40, 0.25f)
      << make_printobj("|%d %d|", Kind::B, P7)
      << make_printobj("%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(r.s, "cs mut -3 65535 -1099511627776 0.2|200 7|123456");
}

TEST(PrintObjects, IntoBuffers) {
    ZVNUTILS::SimpleBufferL<unsigned char, 8> b;
    // Eight characters fit; the 8 and 9 are dropped and the text still ends properly.
    b << make_printobj("%s", "0123456789");
    EXPECT_STREQ(reinterpret_cast<char*>(b.c_str()), "01234567");
}
