// Generated glyph tables: indexes, subsets, glyph lookup and glyphs compared
// with the source fonts.
#include "core/lcd/fonts/zvn_fonts.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace ZVNFONT;

namespace {

using CreateFn = FontDef* (*)(uint8_t, uint8_t, uint8_t, uint32_t);

// Expected identity and cell size of one generated font. Family and subset are compared with the
// text inside the font's own name.
struct SubsetCase {
    CreateFn create;
    const char* family;  // table name of the family
    const char* subset;
    int width, height;
};

// Keep each family as three neighbouring rows in the order mini, std, full. Tests below step
// through this table by 3 and take rows i, i + 1 and i + 2 as those subsets.
const SubsetCase SUBSETS[] = {
    {createFontShinonome12_mini, "Shinonome12", "mini", 6, 12},
    {createFontShinonome12_std, "Shinonome12", "std", 6, 12},
    {createFontShinonome12_full, "Shinonome12", "full", 6, 12},
    {createFontShinonome14_mini, "Shinonome14", "mini", 7, 14},
    {createFontShinonome14_std, "Shinonome14", "std", 7, 14},
    {createFontShinonome14_full, "Shinonome14", "full", 7, 14},
    {createFontShinonome16_mini, "Shinonome16", "mini", 8, 16},
    {createFontShinonome16_std, "Shinonome16", "std", 8, 16},
    {createFontShinonome16_full, "Shinonome16", "full", 8, 16},
    {createFontMP10_mini, "MP10", "mini", 5, 10},
    {createFontMP10_std, "MP10", "std", 5, 10},
    {createFontMP10_full, "MP10", "full", 5, 10},
    {createFontMP12_mini, "MP12", "mini", 6, 12},
    {createFontMP12_std, "MP12", "std", 6, 12},
    {createFontMP12_full, "MP12", "full", 6, 12},
};

// Registers a font in a scratch slot and returns a copy of its descriptor.
FontDef make(CreateFn create) {
    // An empty table guarantees a free slot for id 1, whatever ran before.
    for (auto& f : fonttbl) f = FontDef{};
    // The descriptor must be copied before the next line wipes the slot it lives in. The glyph
    // pointers inside the copy remain usable because they refer to the generated tables, not to
    // the slot.
    FontDef d = *create(1, 0, 0, 0);
    for (auto& f : fonttbl) f = FontDef{};
    return d;
}

// Set operations on the wide index. Duplicates would vanish in a set, so the counts taken from it
// rely on the index being strictly ascending, which is checked separately.
std::set<uint16_t> codes_of(const FontDef& f) {
    return std::set<uint16_t>(f.font_wide_idx, f.font_wide_idx + f.font_wide_count);
}

// Answers whether the font has a glyph of its own, unlike the lookup methods, which return a
// replacement for missing codes. The test against 0xFFFF must come before the casts, since 0x1F600
// would otherwise be cut to 0xF600 and looked up as another character. After the wide codes are
// handled, only Latin-1, half-width kana and the control codes 0x80 to 0x9F remain, and the last
// group has no glyphs.
bool has_glyph(const FontDef& f, uint32_t c) {
    if (c < 0x80) return true;
    if (c > 0xFFFF) return false;
    if (FontDef::is_wide_code(uint16_t(c))) return f.find_wide(uint16_t(c)) >= 0;
    if (c >= 0xA0 && c <= 0xFF) return f.font_latin1 != nullptr;
    if (c >= 0xFF61 && c <= 0xFF9F) return f.font_jisx201 != nullptr;
    return false;
}

TEST(FontTables, IndexIsAscendingAndCountMatchesName) {
    // Groups 2 and 3 are the size in dots for the two font makers, and only one of them matches.
    // Groups 4 to 6 are family, subset and the number of full-width glyphs.
    const std::regex name_re(R"(^(Shinonome font (\d+)dot|M\+ BITMAP FONTS (\d+)dot) \((\w+)_(\w+), (\d+)\)$)");
    for (const auto& c : SUBSETS) {
        SCOPED_TRACE(std::string(c.family) + "_" + c.subset);
        FontDef f = make(c.create);
        std::cmatch m;
        ASSERT_TRUE(std::regex_match(f.name, m, name_re)) << f.name;
        EXPECT_EQ(m[4].str(), c.family);
        EXPECT_EQ(m[5].str(), c.subset);
        EXPECT_EQ(std::stoi(m[2].matched ? m[2].str() : m[3].str()), c.height);
        EXPECT_EQ(std::stoi(m[6].str()), f.font_wide_count);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.glyph_width, c.width);
        EXPECT_EQ(f.glyph_height, c.height);
        // A rough lower limit that stops a nearly empty table from passing the loop below.
        ASSERT_GT(f.font_wide_count, 600);
        for (int i = 0; i < f.font_wide_count; ++i) {
            ASSERT_TRUE(FontDef::is_wide_code(f.font_wide_idx[i])) << std::hex << f.font_wide_idx[i];
            if (i > 0) {
                // Strict order is needed for searching the index by halves and also rules out
                // duplicates.
                ASSERT_LT(f.font_wide_idx[i - 1], f.font_wide_idx[i]) << "entry " << i;
            }
            // The position found is also the position of the glyph data, so each code has to lead
            // back to its own entry, including the first and the last.
            ASSERT_EQ(f.find_wide(f.font_wide_idx[i]), i);
        }
    }
}

TEST(FontTables, SubsetsNestAndHoldTheirClasses) {
    struct Count { int hira, kata, fw, kanji, greek, cyril, box; };
    // Counts codes per Unicode block. Each comparison yields 0 or 1 and is added directly.
    auto count = [](const std::set<uint16_t>& s) {
        Count n{};
        for (uint16_t c : s) {
            n.hira += c >= 0x3040 && c <= 0x309F;
            n.kata += c >= 0x30A0 && c <= 0x30FF;
            n.fw += c >= 0xFF01 && c <= 0xFF5E;
            n.kanji += c >= 0x4E00 && c <= 0x9FFF;
            n.greek += c >= 0x370 && c <= 0x3FF;
            n.cyril += c >= 0x400 && c <= 0x4FF;
            n.box += c >= 0x2500 && c <= 0x257F;
        }
        return n;
    };
    // Takes one family per round: i is mini, i + 1 is std and i + 2 is full.
    for (int i = 0; i < int(std::size(SUBSETS)); i += 3) {
        const std::string fam = SUBSETS[i].family;
        SCOPED_TRACE(fam);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        const bool mplus = fam.rfind("MP", 0) == 0;
        auto mini = codes_of(make(SUBSETS[i].create));
        // The trailing underscore avoids hiding the std namespace.
        auto std_ = codes_of(make(SUBSETS[i + 1].create));
        auto full = codes_of(make(SUBSETS[i + 2].create));
        // Every smaller subset must be contained in the next one, so switching a font to a larger
        // subset never loses a character.
        for (uint16_t c : mini) ASSERT_TRUE(std_.count(c)) << std::hex << c;
        for (uint16_t c : std_) ASSERT_TRUE(full.count(c)) << std::hex << c;
        Count m = count(mini), s = count(std_), f = count(full);
        EXPECT_EQ(m.hira, mplus ? 88 : 87);  // M+ adds U+3094
        EXPECT_EQ(m.kata, 90);
        // The block from 0xFF01 to 0xFF5E has 94 codes, and four of them are checked below as
        // absent, which leaves 90.
        EXPECT_EQ(m.fw, 90);
        EXPECT_EQ(m.box, 32);
        EXPECT_EQ(m.greek + m.cyril, 0);
        EXPECT_EQ(s.greek, 48);
        EXPECT_EQ(s.cyril, 66);
        EXPECT_GE(s.kanji, 2132);  // every commonly used kanji
        EXPECT_EQ(f.kanji, 6356);
        // Non-kanji of the full set: the JIS X 0208 ones (511), the private
        // glyph of Shinonome 16, U+3094 and the 73 special symbols (circled
        // numbers, Roman numerals, square units...) of M+, and the full-width
        // macron only when a text uses it.
        int nonkanji = 0;
        for (uint16_t c : full) nonkanji += !(c >= 0x4E00 && c <= 0x9FFF);
        // Gives 511 for Shinonome 12 and 14, 512 for Shinonome 16 and 511 + 74 = 585 for M+, each
        // one higher if the macron is included.
        EXPECT_EQ(nonkanji, 511 + (fam == "Shinonome16") + (mplus ? 74 : 0) + int(full.count(0xFFE3)));
        EXPECT_EQ(full.count(0x2460), mplus ? 1u : 0u);  // ①
        // Characters the full-width table must not hold: narrow codes, the
        // full-width forms JIS X 0208 lacks.
        for (uint16_t c : {0xFF02, 0xFF07, 0xFF0D, 0xFF5E}) EXPECT_FALSE(full.count(c)) << std::hex << c;
        EXPECT_EQ(mini.count(0xE000), fam == "Shinonome16" ? 1u : 0u);
        for (uint16_t c : {0x8A2D, 0x5B9A, 0x8868, 0x793A, 0x6E29, 0x5EA6, 0x63A5, 0x7D9A})  // 設定表示温度接続
            EXPECT_TRUE(mini.count(c)) << std::hex << c;
    }
}

TEST(FontTables, GlyphLookupFollowsCodeRanges) {
    const FontDef sh = make(createFontShinonome16_std);
    const FontDef mp = make(createFontMP10_std);
    const int h = sh.glyph_height;
    struct Case { uint16_t code; const uint8_t* expect; };
    // Offsets are glyph number times height, at one byte per row. The Latin-1 table starts at
    // 0xA0, so 0xE9 is glyph 0x49. The kana table is counted from 0xFF60, so 0xFF61 is glyph 1 and
    // 0xFF9F is glyph 0x3F. Narrow codes without a glyph fall back to glyph 0.
    const Case narrow[] = {
        {'A', font_Shinonome16r + 'A' * h},
        {0x00, font_Shinonome16r},
        {0x7F, font_Shinonome16r + 0x7F * h},
        {0x85, font_Shinonome16r},  // C1 controls: glyph 0
        {0xA0, font_Shinonome16r_latin1ex},
        {0xE9, font_Shinonome16r_latin1ex + 0x49 * h},
        {0xFF61, font_Shinonome16r_jisx201 + 1 * h},
        {0xFF9F, font_Shinonome16r_jisx201 + 0x3F * h},
    };
    for (const auto& c : narrow) {
        EXPECT_FALSE(FontDef::is_wide_code(c.code)) << std::hex << c.code;
        EXPECT_EQ(sh.narrow_glyph(c.code), c.expect) << std::hex << c.code;
    }
    // 0x100 is the first wide code, and 0xFF60 and 0xFFA0 lie directly on either side of the
    // narrow kana.
    for (uint16_t c : {0x100, 0x3042, 0xFF60, 0xFFA0, 0xFFFF}) EXPECT_TRUE(FontDef::is_wide_code(c)) << std::hex << c;

    const int a = sh.find_wide(0x3042);
    ASSERT_GE(a, 0);
    // A full-width row takes two bytes, so one glyph of this font occupies 2 * 16 = 32 bytes.
    EXPECT_EQ(sh.wide_glyph(0x3042), font_Shinonome16k_std_data + a * 2 * h);
    // U+3094: an M+ glyph, the unsupported glyph in Shinonome.
    EXPECT_EQ(sh.find_wide(0x3094), -1);
    EXPECT_EQ(sh.wide_glyph(0x3094), font_Shinonome16k_unsupported);
    ASSERT_GE(mp.find_wide(0x3094), 0);
    EXPECT_NE(mp.wide_glyph(0x3094), font_MP10k_unsupported);
    EXPECT_EQ(sh.wide_glyph(0x20AC), sh.font_unsupported);  // the euro sign is not in JIS X 0208
    // Code 0 and code 0xFFFF lie before the first and after the last entry, which exercises both
    // ends of the search.
    EXPECT_EQ(sh.find_wide(0), -1);
    EXPECT_EQ(sh.find_wide(0xFFFF), -1);
}

TEST(FontTables, AsciiGlyphZeroIsBlankAndUnsupportedGlyphIsNot) {
    for (int i = 0; i < int(std::size(SUBSETS)); i += 3) {
        SCOPED_TRACE(SUBSETS[i].family);
        const FontDef f = make(SUBSETS[i].create);
        // Glyph 0 stands in for narrow codes without a glyph, so it must draw nothing. The
        // full-width replacement has to show some ink, so that a missing character is visible on
        // the screen.
        for (int r = 0; r < f.glyph_height; ++r) EXPECT_EQ(f.font_ascii[r], 0) << "row " << r;
        int ink = 0;
        for (int r = 0; r < f.glyph_height * 2; ++r) ink += f.font_unsupported[r] != 0;
        EXPECT_GT(ink, 0);
    }
    for (int r = 0; r < 7; ++r) EXPECT_EQ(font_8x6[r], 0);
}

// ---------------------------------------------------------------- source fonts

// One glyph of a BDF file rendered into the font bounding box; rows are
// left-aligned bit strings (bit 31 = leftmost pixel).
struct BdfGlyph {
    std::vector<uint32_t> rows;
    int width = 0;
};

// Walks the file line by line: the font box comes from the header, then glyphs are passed over
// until the encoding matches. Returns false if the file cannot be opened or holds no such
// encoding, and out is then left as it was.
bool read_bdf_glyph(const std::string& path, int encoding, BdfGlyph& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    int bw = 0, bh = 0, bx = 0, by = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        // The box appears ahead of the glyphs in a BDF file, so its size is known by the time a
        // glyph is placed.
        if (key == "FONTBOUNDINGBOX") ls >> bw >> bh >> bx >> by;
        if (key != "ENCODING") continue;
        int enc = -1;
        ls >> enc;
        if (enc != encoding) continue;
        int w = 0, h = 0, xo = 0, yo = 0;
        // Reads the rest of the glyph header for its own box and stops at BITMAP, so the next line
        // read is the first pixel row.
        while (std::getline(in, line) && line != "BITMAP") {
            std::istringstream bl(line);
            bl >> key;
            if (key == "BBX") bl >> w >> h >> xo >> yo;
        }
        out.rows.assign(bh, 0);
        out.width = bw;
        // BDF offsets count upwards from the baseline, rows here count downwards. With a box 16
        // high at offset -2 and a glyph 10 high at offset 0, the top edges are at 14 and 10, so
        // the glyph begins in row 4.
        const int top = (by + bh) - (yo + h);
        for (int r = 0; r < h && std::getline(in, line); ++r) {
            uint32_t bits = uint32_t(std::stoul(line, nullptr, 16));
            // Rows are padded on the right to full hex digits, so the leftmost pixel is the top
            // bit of the text's width and not of the glyph's. For a 5-pixel glyph the row 88 has 8
            // bits, and bits 7 and 3 give columns 0 and 4.
            int nbits = int(line.size()) * 4;
            for (int c = 0; c < w; ++c)
                if (bits >> (nbits - 1 - c) & 1) {
                    int x = xo - bx + c, y = top + r;
                    // Pixels outside the font box are dropped, which keeps both the row index and
                    // the shift in range.
                    if (x >= 0 && x < bw && y >= 0 && y < bh) out.rows[y] |= 0x80000000u >> x;
                }
        }
        return true;
    }
    return false;
}

int popcount(uint32_t v) { return __builtin_popcount(v); }

TEST(FontTables, GlyphsMatchTheSourceFonts) {
    // The bitmap sources are found through the environment, so the test must be started with
    // ZVN_TEST_BIN set. ASSERT stops before a null pointer reaches std::string.
    const char* bin = std::getenv("ZVN_TEST_BIN");
    ASSERT_NE(bin, nullptr);
    const std::string bdf = std::string(bin) + "/core/lcd/fonts/bdf/";
    struct Case {
        CreateFn create;
        const char* file;
        int encoding;   // in the BDF file
        uint16_t code;  // in the table
        bool exact_rows; // the font box has the cell height: rows match from the top
    };
    const Case cases[] = {
        {createFontShinonome16_std, "shnm8x16a", 'A', 'A', true},
        {createFontShinonome16_std, "shnmk16", 0x2422, 0x3042, true},    // あ
        {createFontShinonome16_std, "shnm8x16r", 0xB1, 0xFF71, true},    // ｱ
        {createFontShinonome16_full, "shnmk16", 0x7425, 0x51DC, true},   // 凜, a full-only kanji
        {createFontShinonome12_std, "shnm6x12a", 0xE9, 0xE9, true},      // é
        {createFontShinonome14_std, "shnmk14", 0x405F, 0x8A2D, true},    // 設
        {createFontMP10_std, "mplus_j10r-iso", 'g', 'g', false},         // descender kept
        {createFontMP10_std, "mplus_j10r-iso", 'W', 'W', false},
        {createFontMP10_std, "mplus_j10r", 0x2422, 0x3042, false},
        {createFontMP10_std, "mplus_j10r", 0x2474, 0x3094, false},       // ゔ
        {createFontMP12_std, "mplus_f12r", 'y', 'y', false},
        {createFontMP12_std, "mplus_f12r-jisx0201", 0xB1, 0xFF71, false},
        {createFontMP10_std, "mplus_j10r-jisx0201", 0xDE, 0xFF9E, false}, // sound mark in the top row
        {createFontMP12_std, "mplus_f12r-jisx0201", 0xDF, 0xFF9F, false},
        {createFontMP10_std, "mplus_j10r", 0x2132, 0xFF3F, false},        // ＿ in the bottom row
        {createFontMP12_full, "mplus_j12r", 0x2D21, 0x2460, false},      // ①
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.encoding));
        BdfGlyph g;
        ASSERT_TRUE(read_bdf_glyph(bdf + c.file + ".bdf", c.encoding, g));
        const FontDef f = make(c.create);
        const bool wide = FontDef::is_wide_code(c.code);
        const uint8_t* p = wide ? f.wide_glyph(c.code) : f.narrow_glyph(c.code);
        ASSERT_NE(p, nullptr);
        if (wide) {
            // A missing wide code returns the replacement glyph, which is not null, so that case
            // needs its own check.
            ASSERT_NE(p, f.font_unsupported);
        }
        const int h = f.glyph_height, w = wide ? 2 * f.glyph_width : f.glyph_width;
        std::vector<uint32_t> rows;
        // Table rows are moved to the top of a 32-bit word to line up with the source rows: two
        // bytes per row for wide glyphs, one for narrow.
        for (int r = 0; r < h; ++r)
            rows.push_back(wide ? uint32_t(p[2 * r] << 24 | p[2 * r + 1] << 16) : uint32_t(p[r]) << 24);
        // Covers the w leftmost pixels, for example 0xFFC00000 for w = 10.
        const uint32_t mask = ~0u << (32 - w);
        int src_ink = 0, ink = 0;
        for (uint32_t v : g.rows) src_ink += popcount(v & mask);
        for (uint32_t v : rows) ink += popcount(v);
        // The source count covers all rows of the font box, including those outside the cell, so
        // ink cut off at the top or bottom makes the numbers differ. The table count is not
        // masked, so stray bits to the right of the cell are caught too.
        EXPECT_EQ(ink, src_ink) << "pixels lost or added";
        // The table rows are a window of the source rows.
        bool found = false;
        // The source box may be taller than the cell. Every vertical offset at which the cell
        // still fits is tried, and one must match in all rows; with exact_rows set only offset 0
        // is allowed. This fixes the shape, while the ink count above shows that nothing fell
        // outside the window.
        for (int s = 0; s + h <= int(g.rows.size()) && !found; ++s) {
            if (c.exact_rows && s > 0) break;
            bool same = true;
            for (int r = 0; r < h && same; ++r) same = rows[r] == (g.rows[s + r] & mask);
            found = same;
        }
        EXPECT_TRUE(found);
    }
}

// ---------------------------------------------------------------- coverage

// Decodes UTF-8; malformed bytes and 4-byte forms give code points the fonts
// cannot hold, so they fail the coverage check.
std::vector<uint32_t> utf8_chars(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = uint8_t(s[i]);
        // Number of bytes that follow the lead byte, or -1 for a byte that cannot start a
        // character, such as 0xFF or a lone continuation byte.
        int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        // The second condition catches a sequence cut off by the end of the text. The added (n ==
        // 0) keeps it from rejecting a plain ASCII byte in last place.
        if (n < 0 || i + n >= s.size() + (n == 0)) {
            out.push_back(0xFFFFFFFF);
            // Advances by one byte only, so decoding can pick up again at the next valid lead
            // byte.
            ++i;
            continue;
        }
        // Strips the length bits from the lead byte: for n = 2 the mask is 0x0F. The bytes E8 A8
        // AD then give 8, 0x28 and 0x2D, which combine to 0x8A2D.
        uint32_t c = n == 0 ? b : b & (0x3F >> n);
        for (int k = 1; k <= n; ++k) c = c << 6 | (uint8_t(s[i + k]) & 0x3F);
        out.push_back(c);
        i += n + 1;
    }
    return out;
}

std::string to_utf8(uint32_t c) {
    std::string t;
    if (c < 0x80) {
        t += char(c);
    } else if (c < 0x800) {
        t += char(0xC0 | c >> 6);
        t += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        t += char(0xE0 | c >> 12);
        t += char(0x80 | (c >> 6 & 0x3F));
        t += char(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        t += char(0xF0 | c >> 18);
        t += char(0x80 | (c >> 12 & 0x3F));
        t += char(0x80 | (c >> 6 & 0x3F));
        t += char(0x80 | (c & 0x3F));
    }
    return t;
}

// Texts of the string and character literals of one source file, comments
// skipped; \u escapes are decoded, other escapes dropped.
std::vector<std::string> literal_texts(const std::string& src) {
    // A single pass that decides at each position what starts there. Comments are tested before
    // quotes, so quotes inside comments are ignored, and raw strings before ordinary ones, because
    // their contents may include quotes and backslashes.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < src.size()) {
        if (src.compare(i, 2, "//") == 0) {
            i = src.find('\n', i);
            if (i == std::string::npos) break;
        } else if (src.compare(i, 2, "/*") == 0) {
            i = src.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (src[i] == 'R' && i + 1 < src.size() && src[i + 1] == '"') {
            size_t open = src.find('(', i + 2);
            if (open == std::string::npos) break;
            // The closing mark repeats the delimiter of the opening one: a text opened by R"z(
            // ends only at )z", so a bare quote inside it does no harm. Raw text is stored without
            // decoding escapes.
            std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
            size_t end = src.find(close, open);
            if (end == std::string::npos) break;
            out.push_back(src.substr(open + 1, end - open - 1));
            i = end + close.size();
        } else if (src[i] == '"' || (src[i] == '\'' && !(i > 0 && std::isxdigit(uint8_t(src[i - 1]))))) {
            // An apostrophe after a hex digit was ruled out in the condition above, because there
            // it separates digits, as in 1'000.
            const char q = src[i++];
            std::string t;
            // Stops at the end of the line as well, so an unpaired quote cannot swallow the rest
            // of the file.
            while (i < src.size() && src[i] != q && src[i] != '\n') {
                if (src[i] == '\\' && i + 1 < src.size()) {
                    const char e = src[i + 1];
                    const size_t len = e == 'u' ? 4 : e == 'U' ? 8 : 0;
                    if (len && i + 2 + len <= src.size()) {
                        t += to_utf8(uint32_t(std::stoul(src.substr(i + 2, len), nullptr, 16)));
                        i += 2 + len;
                    } else {
                        // Skips the backslash together with the character after it, so an escaped
                        // quote does not end the literal.
                        i += 2;
                    }
                } else {
                    t += src[i++];
                }
            }
            // Steps over the closing quote; otherwise it would be taken as the start of a new
            // literal.
            ++i;
            out.push_back(t);
        } else {
            ++i;
        }
    }
    return out;
}

TEST(FontTables, LiteralScannerFindsTextsAndSkipsComments) {
    const std::string src =
        "// 注釈 \"x\"\n"
        "/* 説明 'y' */ auto a = L\"設定\"; char b = '\\''; int n = 1'000;\n"
        "auto c = u8\"温\\u5EA6\"; auto d = R\"z(接\"続)z\";\n";
    // The empty entry is the character literal holding only an escaped quote. Both comments and
    // the number 1'000 contribute nothing.
    const std::vector<std::string> want = {"設定", "", "温度", "接\"続"};
    EXPECT_EQ(literal_texts(src), want);
    EXPECT_EQ(utf8_chars("a\xE8\xA8\xAD\xF0\x9F\x98\x80\xFF"),
              (std::vector<uint32_t>{'a', 0x8A2D, 0x1F600, 0xFFFFFFFF}));
}

// Every character of the program's texts (the string literals of core/,
// host/ and apps/, and the list the font generator keeps) has a glyph in the
// fonts the apps use for them.
TEST(FontTables, EveryTextCharacterHasAGlyph) {
    // The source tree is found through ZVN_TEST_SRC and is read when the test runs, so new texts
    // are checked without any change here.
    const char* root = std::getenv("ZVN_TEST_SRC");
    ASSERT_NE(root, nullptr);
    std::map<uint32_t, std::string> chars;  // character -> first place seen
    auto add_text = [&](const std::string& text, const std::string& where) {
        // ASCII is left out, since has_glyph accepts all of it. emplace keeps an existing entry,
        // so the place reported is the first one seen.
        for (uint32_t c : utf8_chars(text))
            if (c >= 0x80) chars.emplace(c, where);
    };
    auto read = [](const std::filesystem::path& p) {
        // Binary mode keeps the bytes as they are. A file that cannot be opened yields an empty
        // string.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::set<std::string> exts = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inc", ".ipp"};
    int files = 0;
    for (const char* dir : {"core", "host", "apps"}) {
        const std::filesystem::path base = std::filesystem::path(root) / dir;
        // A missing directory is skipped instead of throwing; the file count below makes sure that
        // something was read.
        if (!std::filesystem::exists(base)) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(base)) {
            if (!e.is_regular_file() || !exts.count(e.path().extension().string())) continue;
            ++files;
            for (const auto& t : literal_texts(read(e.path()))) add_text(t, e.path().string());
        }
    }
    EXPECT_GT(files, 0);
    const auto list = std::filesystem::path(root) / "tools/fontgen/text_chars.txt";
    std::istringstream lines(read(list));
    std::string line;
    // Blank lines and lines starting with # are not part of the text list.
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#') add_text(line, list.string());
    // Guards against an empty pass: if the scanner or the paths broke, there would be few
    // characters and nothing to fail on.
    EXPECT_GT(chars.size(), 300u);

    // make uses the same scratch slot every time, which works because each array element holds its
    // own copy.
    const std::pair<const char*, FontDef> fonts[] = {
        {"Shinonome16_std", make(createFontShinonome16_std)},
        {"MP10_std", make(createFontMP10_std)},
        {"MP12_std", make(createFontMP12_std)},
    };
    // Checks with EXPECT, so a single run lists every missing character for every font along with
    // a place that uses it.
    for (const auto& [name, f] : fonts)
        for (const auto& [c, where] : chars)
            EXPECT_TRUE(has_glyph(f, c)) << name << " lacks U+" << std::hex << c << " \"" << to_utf8(c)
                                         << "\" used in " << where;
}

} // namespace
