/*
 * Checks the settings validators in both directions, text to datum and datum to text, and the text
 * helpers for numbers and token lists. parse() and format() build a datum from an element
 * definition, run one validator on it and hand back the outcome, so the tables need only text,
 * value and verdict. The definitions are shared constants, and each run works on a copy of the
 * datum.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/core/settings/stg_fixture.hpp"

using namespace stgtest;

namespace {

struct Parsed {
    uint32_t result;
    uint32_t value;
};

// Runs a validator in mode 1 on text over an element whose datum starts at
// the given value.
Parsed parse(const ZVNSTG_tsElementDef& def, ZVNSTG_tpfValidator v, const char* text, uint32_t start) {
    // def.sDatum must stay as it is: it holds the default that empty text brings back, 0x22 for
    // U8HEX.
    ZVNSTG_tsDatum d = def.sDatum;
    ZVNSTG_vSetUDatumFrU32(d.u8Type, &d.uDatum, start);
    uint8_t buf[32] = {};
    size_t n = std::strlen(text);
    std::memcpy(buf, text, n);
    ZVN_tsBuffer t{buf, 30, uint8_t(n)};
    uint32_t r = v(&def, &d, ZVNSTGS_VLD_MODE_PARSE, &t);
    return {r, ZVNSTG_u32GetU32FrUDatum(d.u8Type, &d.uDatum)};
}

std::string format(const ZVNSTG_tsElementDef& def, ZVNSTG_tpfValidator v, uint32_t value, bool* ok = nullptr) {
    ZVNSTG_tsDatum d = def.sDatum;
    ZVNSTG_vSetUDatumFrU32(d.u8Type, &d.uDatum, value);
    uint8_t buf[32] = {};
    ZVN_tsBuffer t{buf, sizeof buf, 0};
    uint32_t r = v(&def, &d, ZVNSTGS_VLD_MODE_FORMAT, &t);
    if (ok) *ok = (r & ZVNSTG_OK) != 0;
    return std::string(reinterpret_cast<char*>(buf), t.u8bufflen);
}

const ZVNSTG_tsElementDef U8HEX = row(1, num(ZVNSTG_TYPE_U8, 0x22), "A", "a", ZVNSTG_INPUT_HEX, 8, 'a', 0, 0xFF);
const ZVNSTG_tsElementDef U8DEC = row(2, num(ZVNSTG_TYPE_U8, 7), "B", "b", ZVNSTG_INPUT_DEC, 3, 'b', 0, 255);
// The lower bound is -10 carried as the bits 0xFFFFFFF6. It has to be compared as signed for this
// type, or -5 would not lie between the bounds.
const ZVNSTG_tsElementDef I16 =
    row(3, num(ZVNSTG_TYPE_I16, 1), "C", "c", ZVNSTG_INPUT_DEC, 4, 'c', uint32_t(-10), 10);
const ZVNSTG_tsElementDef U32 =
    row(4, num(ZVNSTG_TYPE_U32, 115200), "D", "d", ZVNSTG_INPUT_DEC, 7, 'd', 9600, 1000000);
const ZVNSTG_tsElementDef TXT = row(5, num(ZVNSTG_TYPE_U8, 0), "E", "e", ZVNSTG_INPUT_TEXT, 8, 'e', 0, 255);
const ZVNSTG_tsElementDef APPID_E =
    row(6, num(ZVNSTG_TYPE_U32, 0x67720102), "F", "f", ZVNSTG_INPUT_HEX, 8, 'f', 0, 0xFFFFFFFF);
const ZVNSTG_tsElementDef APPID_U8 = row(7, num(ZVNSTG_TYPE_U8, 0), "G", "g", ZVNSTG_INPUT_HEX, 8, 'g', 0, 0xFF);
// Bit n stands for channel 11 + n: 0x2011 has bits 0, 4 and 13 set and reads 11,15,24. The default
// 0x0800 is channel 22.
const ZVNSTG_tsElementDef CHL = row(8, num(ZVNSTG_TYPE_U16, 0x0800), "H", "h", ZVNSTG_INPUT_TEXT | 0x80, 11, 'h', 0, 0);
// The low part is the baud rate over 100 and the top four bits are the options, none set meaning
// 8N1. 9600 is 0x060 and 7E2 adds 0xE000; 38400 is 0x180 and odd parity adds 0x1000.
const ZVNSTG_tsElementDef BAUD = row(9, num(ZVNSTG_TYPE_U16, 1152), "I", "i", ZVNSTG_INPUT_TEXT | 0x80, 10, 'i', 0, 0);

} // namespace

TEST(Validators, ParseTable) {
    // Each datum starts at 0x55, so a refusal shows as 0x55 left in place. The range check has to
    // see the number before it is cut to the datum's size: 300 in a U8 would turn into 44 and
    // pass. A fourth channel is left out, not refused.
    struct Case { const char* what; const ZVNSTG_tsElementDef* def; ZVNSTG_tpfValidator v; const char* text;
                  bool ok; uint32_t value; } cases[] = {
        {"hex in range", &U8HEX, ZVNSTGS_VLD_u32MinMax, "fe", true, 0xFE},
        {"hex above max", &U8HEX, ZVNSTGS_VLD_u32MinMax, "100", false, 0x55},
        {"empty restores default", &U8HEX, ZVNSTGS_VLD_u32MinMax, "", true, 0x22},
        {"decimal 300 above 255", &U8DEC, ZVNSTGS_VLD_u32MinMax, "300", false, 0x55},
        {"decimal stops at a letter", &U8DEC, ZVNSTGS_VLD_u32MinMax, "12x", true, 12},
        {"signed -5 within -10..10", &I16, ZVNSTGS_VLD_u32MinMax, "-5", true, uint32_t(-5)},
        {"signed -11 below min", &I16, ZVNSTGS_VLD_u32MinMax, "-11", false, 0x55},
        {"unsigned below min", &U32, ZVNSTGS_VLD_u32MinMax, "9599", false, 0x55},
        {"unsigned at min", &U32, ZVNSTGS_VLD_u32MinMax, "9600", true, 9600},
        {"text kind has no number", &TXT, ZVNSTGS_VLD_u32MinMax, "5", false, 0x55},
        {"app id", &APPID_E, ZVNSTGS_VLD_u32AppId, "12345678", true, 0x12345678},
        {"app id low half 0", &APPID_E, ZVNSTGS_VLD_u32AppId, "12340000", false, 0x55},
        {"app id high half FFFF", &APPID_E, ZVNSTGS_VLD_u32AppId, "FFFF0001", false, 0x55},
        {"app id low half FFFE", &APPID_E, ZVNSTGS_VLD_u32AppId, "0001FFFE", true, 0x0001FFFE},
        {"app id needs 32 bits", &APPID_U8, ZVNSTGS_VLD_u32AppId, "00010001", false, 0x55},
        {"channels", &CHL, ZVNSTGS_VLD_u32ChList, "11,15,24", true, 0x2011},
        {"channels with dots, invalid ignored", &CHL, ZVNSTGS_VLD_u32ChList, "26.10.11", true, 0x8001},
        {"at most three channels", &CHL, ZVNSTGS_VLD_u32ChList, "11,12,13,14", true, 0x0007},
        {"no valid channel", &CHL, ZVNSTGS_VLD_u32ChList, "10,27", false, 0x55},
        {"baud only", &BAUD, ZVNSTGS_VLD_u32UartBaudOpt, "115200,8N1", true, 1152},
        {"baud 7E2", &BAUD, ZVNSTGS_VLD_u32UartBaudOpt, "9600,7E2", true, 0xE060},
        {"baud lower case odd", &BAUD, ZVNSTGS_VLD_u32UartBaudOpt, "38400.o", true, 0x1180},
        {"baud too low", &BAUD, ZVNSTGS_VLD_u32UartBaudOpt, "9500", false, 0x55},
        {"baud too high", &BAUD, ZVNSTGS_VLD_u32UartBaudOpt, "250000", false, 0x55},
        {"bad option", &BAUD, ZVNSTGS_VLD_u32UartBaudOpt, "9600,8X1", false, 0x55},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed r = parse(*c.def, c.v, c.text, 0x55);
        EXPECT_EQ((r.result & ZVNSTG_OK) != 0, c.ok);
        EXPECT_EQ(r.value, c.value);
    }
}

TEST(Validators, FormatTable) {
    // A mask without channels cannot be formatted, and ZVNSTGS_VLD_u32MinMax writes no text at
    // all. 0x3060 holds 9600 with a parity value of 3, which prints as @.
    struct Case { const ZVNSTG_tsElementDef* def; ZVNSTG_tpfValidator v; uint32_t value; bool ok; const char* text; }
    cases[] = {
        {&CHL, ZVNSTGS_VLD_u32ChList, 0x2011, true, "11,15,24"},
        {&CHL, ZVNSTGS_VLD_u32ChList, 0, false, ""},
        {&BAUD, ZVNSTGS_VLD_u32UartBaudOpt, 1152, true, "115200,8N1"},
        {&BAUD, ZVNSTGS_VLD_u32UartBaudOpt, 0xE060, true, "9600,7E2"},
        {&BAUD, ZVNSTGS_VLD_u32UartBaudOpt, 0x3060, true, "9600,8@1"},
        {&U8HEX, ZVNSTGS_VLD_u32MinMax, 1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = false;
        EXPECT_EQ(format(*c.def, c.v, c.value, &ok), c.text);
        EXPECT_EQ(ok, c.ok);
    }
}

TEST(Validators, StringCopiesWithinTheFieldOnly) {
    // Exactly as long as the field, with no room for a terminator: eight letters fill it, and a
    // ninth makes the validator refuse the whole text.
    uint8_t store[8];
    const ZVNSTG_tsElementDef def = row(3, text(8, "dflt\0\0\0\0"), "FTA", "x", 0, 8, 'F', 0, 0, ZVNSTGS_VLD_u32String);
    struct Case { const char* in; bool ok; const char* out; } cases[] = {
        {"ABCDEFGH", true, "ABCDEFGH"}, {"ABCDEFGHI", false, "zz"}, {"AB", true, "AB"}, {"", true, "dflt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // With the length preset to 2, "zz" is what an untouched field reads as.
        std::memset(store, 'z', sizeof store);
        ZVNSTG_tsDatum d = def.sDatum;
        d.uDatum.pu8 = store;
        d.u8Len = 2;
        uint8_t buf[32] = {};
        std::memcpy(buf, c.in, std::strlen(c.in));
        ZVN_tsBuffer t{buf, 30, uint8_t(std::strlen(c.in))};
        EXPECT_EQ((ZVNSTGS_VLD_u32String(&def, &d, 1, &t) & ZVNSTG_OK) != 0, c.ok);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(store), d.u8Len), c.out);
        // Text shorter than the field is followed by a zero, at store[2] after AB; at full length
        // there is none.
        if (c.ok && d.u8Len < 8) {
            EXPECT_EQ(store[d.u8Len], 0);
        }
    }
}

TEST(TextHelpers, NumbersTable) {
    // Reading stops at the first character that is no digit of the base or after len characters,
    // whichever comes first: "12345" with 3 gives 123, "7" with 0 gives 0. Only the decimal reader
    // takes a minus.
    struct Case { const char* text; uint8_t len; uint32_t hex; int32_t dec; } cases[] = {
        {"12x", 3, 0x12, 12}, {"1G", 2, 0x1, 1}, {"-", 1, 0, 0}, {"-42", 3, 0, -42}, {"ff", 2, 0xFF, 0},
        {"12345", 3, 0x123, 123}, {"", 0, 0, 0}, {"7", 0, 0, 0}, {"aB9", 3, 0xAB9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZVNSTR_u32HexstrToNum(c.text, c.len), c.hex);
        EXPECT_EQ(ZVNSTR_i32DecstrToNum(c.text, c.len), c.dec);
    }
}

TEST(TextHelpers, SplitTokensTable) {
    // max bounds the tokens, and the last one keeps the rest uncut: a,b,c,d with 2 gives a and
    // b,c,d. A separator at the end yields an empty token; an empty text yields none.
    struct Case { const char* text; uint8_t max; std::vector<std::string> tokens; } cases[] = {
        {"11,15.24", 3, {"11", "15", "24"}},
        {"a,b,c,d", 2, {"a", "b,c,d"}},
        {"abc", 3, {"abc"}},
        {"a,", 3, {"a", ""}},
        {"", 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char buf[32] = {};
        // A writable copy, since tokens are ended inside the text itself; the length passed on
        // counts the terminating zero.
        std::strcpy(buf, c.text);
        char* tok[4] = {};
        uint8_t n = ZVNSTR_u8SplitTokens(buf, uint8_t(std::strlen(buf) + 1), tok, c.max);
        ASSERT_EQ(n, c.tokens.size());
        for (uint8_t i = 0; i < n; i++) EXPECT_EQ(tok[i], c.tokens[i]);
    }
    char* tok[2];
    EXPECT_EQ(ZVNSTR_u8SplitTokens(nullptr, 4, tok, 2), 0);
}
