/*
 * Feeds text and escape sequences to ITermNull and compares the cells, cursor, attributes and
 * refresh marks it ends up with; the escape parser is also run alone. Many groups are tables: a
 * struct for one row, one test body, and a list of named cases. Two ways of counting run through
 * all of it: cursor_col() is a cell index, while a wide character is one cell that takes two
 * display columns. The last column is special, because a character due there is held until the
 * next input decides its place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/term/zvn_term_null.hpp"

using namespace std::string_literals;
using ZVNTERM::EscSeq;
using ZVNTERM::GChar;
using ZVNTERM::ITerm;
using ZVNTERM::ITermNull;

namespace {

// 0x0009 is red text: 0x0008 says that a foreground is set, and the low three bits give the
// colour, 1.
constexpr GChar MARK{'_', 0x0009};

// Table rows print as their names.
template <typename T>
    requires requires(const T& t) { t.name; }
void PrintTo(const T& c, std::ostream* os) { *os << c.name; }

// Characters only, so attributes take no part in the comparison; an unused row gives an empty
// string, not blanks.
std::vector<std::wstring> screen_text(const ITermNull& t) {
    std::vector<std::wstring> v;
    for (int r = 0; r < t.rows(); r++) v.push_back(t.row_text(r));
    return v;
}

// ---------------------------------------------------------------- margins and wrap

struct WrapCase {
    const char* name;
    uint8_t cols, rows;
    bool wrap;
    std::string input; // UTF-8 through the byte hook
    std::vector<std::wstring> screen;
    // The column counts cells: two wide characters and a narrow one fill five display columns, yet
    // the cursor is on cell 2.
    int cur_row, cur_col;
    bool pending;
};

class TermWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(TermWrap, Screen) {
    const WrapCase& c = GetParam();
    ITermNull t(c.cols, c.rows);
    // With wrapping off, a held character stays held and what follows is dropped until a control
    // moves the cursor.
    t.auto_wrap = c.wrap;
    t << c.input.c_str();
    EXPECT_EQ(screen_text(t), c.screen);
    EXPECT_EQ(t.cursor_row(), c.cur_row);
    EXPECT_EQ(t.cursor_col(), c.cur_col);
    EXPECT_EQ(t.has_pending(), c.pending);
}

const std::string X80(80, 'x');
const std::wstring WX80(80, L'x');
const std::wstring WX79(79, L'x');

// After 80 x, a y turns the last cell into the mark and carries the held x to the next row, giving
// "xy" there; CR LF instead leaves the full row alone. A held wide character is not shown until it
// wraps. Wrapping needs three rows: with fewer, both the held and the new character are lost and
// the cursor stays on the mark, so in "abcde" on two rows the e replaces the mark and the row
// reads "abe". The row wrapped into is not cleared first, hence "cdz".
INSTANTIATE_TEST_SUITE_P(Cases, TermWrap, ::testing::Values(
    WrapCase{"full_line_keeps_last_char_pending", 80, 3, true, X80,
             {WX80, L"", L""}, 0, 79, true},
    WrapCase{"crlf_after_full_line_changes_nothing", 80, 3, true, X80 + "\r\n",
             {WX80, L"", L""}, 1, 0, false},
    WrapCase{"next_char_wraps_with_marker", 80, 3, true, X80 + "y",
             {WX79 + L"_", L"xy", L""}, 1, 2, false},
    WrapCase{"wrap_off_drops_until_control", 80, 3, false, X80 + "yz\r\nab",
             {WX80, L"ab", L""}, 1, 2, false},
    WrapCase{"wrap_off_keeps_pending", 80, 3, false, X80 + "yz",
             {WX80, L"", L""}, 0, 79, true},
    WrapCase{"wide_with_one_column_left_is_held", 5, 3, true, "abcd\xE3\x81\x82",
             {L"abcd", L"", L""}, 0, 4, true},
    WrapCase{"held_wide_char_starts_next_row", 5, 3, true, "abcd\xE3\x81\x82" "b",
             {L"abcd", L"\x3042" L"b", L""}, 1, 2, false},
    WrapCase{"narrow_in_last_column_after_wide", 5, 3, true, "\xE3\x81\x82\xE3\x81\x84" "a",
             {L"\x3042\x3044" L"a", L"", L""}, 0, 2, true},
    WrapCase{"wide_in_last_column_is_held", 6, 3, true, "a\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86",
             {L"a\x3042\x3044", L"", L""}, 0, 3, true},
    WrapCase{"wrap_on_bottom_row_scrolls", 3, 3, true, "top\r\nmid\r\nabcd",
             {L"mid", L"ab_", L"cd"}, 2, 2, false},
    WrapCase{"one_row_drops_both_characters", 3, 1, true, "abcd",
             {L"ab_"}, 0, 2, false},
    WrapCase{"two_rows_drop_both_characters", 3, 2, true, "abcde",
             {L"abe", L""}, 0, 2, true},
    WrapCase{"three_rows_wrap", 3, 3, true, "abcd",
             {L"ab_", L"cd", L""}, 1, 2, false},
    WrapCase{"wrap_overwrites_start_of_older_row", 3, 3, true, "\r\nxyz\x1b[1;1Habcd",
             {L"ab_", L"cdz", L""}, 1, 2, false},
    WrapCase{"tab_and_bell_do_nothing", 10, 2, true, "a\tb\ac\x7f\xc2\x85" "d",
             {L"abcd", L""}, 0, 4, false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Term, WrapMarkerIsRedUnderscore) {
    ITermNull t(4, 3);
    t.attr = 0x0102;
    t << "abcde";
    EXPECT_EQ(t.line(0)[3], MARK);
    // The held d moves down with the attribute it was written with, while the mark brings its own.
    EXPECT_EQ(t.line(1)[0], (GChar{'d', 0x0102}));
    EXPECT_EQ(t.line(1)[1], (GChar{'e', 0x0102}));
    EXPECT_TRUE(t.is_all_dirty());
}

TEST(Term, WrapMarkerOfHeldWideCharDoesNotLengthenLine) {
    ITermNull t(5, 3);
    t << "abcd\xE3\x81\x82" "b";
    EXPECT_EQ(t.line(0).length(), 4u);
    // The wide character was held without being shown, so the mark lies in cell 4, past the line's
    // length of 4. It is read through data() because row_text() stops before it.
    EXPECT_EQ(t.line(0).data()[4], MARK);
}

// Any character that reaches the engine cancels a held one; a direct cursor
// move does too, so text written at the new place is not wrapped.
TEST(Term, PendingCharacterIsDroppedByControlsAndMoves) {
    ITermNull t(4, 3);
    t << "abcd";
    ASSERT_TRUE(t.has_pending());
    t << "\x1b[2;1H";
    EXPECT_FALSE(t.has_pending());
    t.move_cursor(0, 0);
    t << "wxyz";
    // The column comes first: (0, 2) is the start of row 2, where q lands. If z were still held, q
    // would wrap it instead of standing alone.
    t.move_cursor(0, 2);
    EXPECT_FALSE(t.has_pending());
    t << "q";
    EXPECT_EQ(screen_text(t), (std::vector<std::wstring>{L"wxyz", L"", L"q"}));
}

// ---------------------------------------------------------------- mixed widths

struct OverwriteCase {
    const char* name;
    const char* before;
    int col;
    const char* write;
    std::wstring cells;
};

class TermOverwrite : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(TermOverwrite, Cells) {
    const OverwriteCase& c = GetParam();
    ITermNull t(6, 2);
    t << c.before << "\x1b[H";
    for (int i = 0; i < c.col; i++) t << "\x1b[C";
    t << c.write;
    EXPECT_EQ(t.row_text(0), c.cells);
}

// Cells to the right keep their display column. A narrow character over a wide one leaves a space
// in the freed column, so x over the first cell gives "x b"; a wide one over a narrow one swallows
// the next cell, so "abc" keeps only its c. At the line's end there is nothing to swallow and the
// line just gets wider.
INSTANTIATE_TEST_SUITE_P(Cases, TermOverwrite, ::testing::Values(
    OverwriteCase{"narrow_over_wide_inserts_space", "\xE3\x81\x82" "b", 0, "x", L"x b"},
    OverwriteCase{"wide_over_narrow_takes_next_cell", "abc", 0, "\xE3\x81\x82", L"\x3042" L"c"},
    OverwriteCase{"wide_over_last_narrow_cell", "abc", 2, "\xE3\x81\x82", L"ab\x3042"},
    OverwriteCase{"same_width_replaces", "\xE3\x81\x82" "b", 0, "\xE3\x81\x84", L"\x3044" L"b"},
    OverwriteCase{"narrow_over_wide_at_line_end_grows", "abcd\xE3\x81\x82", 4, "x", L"abcdx "},
    OverwriteCase{"half_width_kana_is_narrow", "ab", 0, "\xEF\xBD\xB1", L"\xFF71" L"b"},
    OverwriteCase{"padding_before_far_cursor", "", 3, "z", L"   z"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Term, NarrowOverWideOnFullLineLosesLastCell) {
    ITermNull t(4, 2);
    const GChar in[4] = {{0x3042, 0}, {'b', 0}, {'c', 0}, {'d', 0}};
    // These four cells already use up the row's capacity, so the space put in beside x pushes d
    // off the end.
    t.set_screen_buf(in, 4, 1);
    t << "x";
    EXPECT_EQ(t.row_text(0), L"x bc");
}

// Widths of the cells before the cursor are remembered between writes; a
// change made through line() must be seen by the next write.
TEST(Term, CellsChangedThroughLineAreSeenByTheNextWrite) {
    ITermNull t(4, 2);
    t << "ab";
    // The line is now three columns wide instead of two, so c lands in display column 3, the last
    // one, and is held although its cell index is 2. A remembered width of 2 would miss that.
    t.line(0)[0] = GChar{0x3042, 0};
    t << "c"; // now in the last display column
    EXPECT_TRUE(t.has_pending());
    EXPECT_EQ(t.cursor_col(), 2);
    t << "\x1b[1;1H" "xy"; // overwrite, then back by display column
    t << "\x1b[1G" "\xE3\x81\x84";
    EXPECT_EQ(t.row_text(0), L"\x3044" L"bc");
}

// Display widths counted afresh from the cells, cells past the end one each.
int scan_width(const ZVNTERM::GBuffer& l, int n) {
    int w = 0;
    for (int i = 0; i < n; i++) w += i < int(l.length()) ? l[i].width() : 1;
    return w;
}
// Gives the cell that covers a display column. For a wide character followed by b, columns 0 and 1
// give cell 0 and column 2 gives cell 1; column 5, past the end, gives 2 + 5 - 3 = 4.
int scan_cell(const ZVNTERM::GBuffer& l, int dcol) {
    int acc = 0;
    for (int i = 0; i < int(l.length()); i++) {
        if (acc + l[i].width() > dcol) return i;
        acc += l[i].width();
    }
    return int(l.length()) + dcol - acc;
}

// The terminal skips adding up widths on lines it knows hold no wide
// character; after every byte its answers must equal a fresh count.
TEST(Term, WidthShortcutsAgreeWithCountingTheCells) {
    const std::string wide = "\xE3\x81\x82"; // U+3042
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"moves on narrow lines", "abc\x1b[2Cd\x1b[3De\x1b[2;5Hxy\x1b[Az\x1b[Bq\r\bw"},
        {"wide written, then overwritten", "ab" + wide + "cd\x1b[1;3Hx\x1b[1;2H" + wide + "\x1b[Ay"},
        {"scrolling empties lines", "a" + wide + "\r\nb\r\nc" + wide + "\r\nd\r\ne\x1b[1;4Hf\x1b[3;2Hg"},
        {"wrap carries a wide character", "abcdef" + wide + wide + "x\x1b[2;2Hy\x1b[A\x1b[3Cz"},
        {"erase keeps or clears wideness", wide + "abc\x1b[1;2H\x1b[1Kx\x1b[2K" + wide + "\x1b[Kq\x1b[1;1H\x1b[2Kr"},
        {"column moves", "ab" + wide + "cd\x1b[4Gx\x1b[2;1H" + wide + "\x1b[1Gy\x1b[3G" + wide},
    };
    for (const auto& c : cases) {
        ITermNull t(8, 4);
        for (size_t i = 0; i < c.text.size(); i++) {
            t(c.text[i]);
            // The const reference selects the const line(), so the check itself does not use the
            // access through which cells can be changed.
            const ITerm& k = t;
            ASSERT_EQ(t.cursor_disp_col(), scan_width(k.line(t.cursor_row()), t.cursor_col())) << c.name << " byte " << i;
            for (int r = 0; r < t.rows(); r++)
                for (int d = 0; d < t.cols(); d++) {
                    ASSERT_EQ(t.cell_at_disp_col(r, d), scan_cell(k.line(r), d)) << c.name << " byte " << i;
                    ASSERT_EQ(t.disp_width(r, d), scan_width(k.line(r), d)) << c.name << " byte " << i;
                }
        }
    }
    // Cells put back by set_screen_buf are counted too.
    ITermNull t(8, 2);
    const GChar in[8] = {GChar{0x3042, 0}, GChar{'b', 0}, GChar{'c', 0}, {}, GChar{'x', 0}, {}, {}, {}};
    t.set_screen_buf(in, 4, 2);
    const ITerm& k = t;
    for (int r = 0; r < 2; r++)
        for (int d = 0; d < 8; d++) EXPECT_EQ(t.cell_at_disp_col(r, d), scan_cell(k.line(r), d)) << r << " " << d;
}

TEST(Term, PaddingSpacesHaveNoAttribute) {
    ITermNull t(8, 2);
    t.attr = 0x0009;
    // The cursor lands past the end of an empty line, and writing z fills cells 0 to 2 with plain
    // spaces although attr is set.
    t << "\x1b[1;4Hz";
    ASSERT_EQ(t.line(0).length(), 4u);
    EXPECT_EQ(t.line(0)[0], (GChar{' ', 0}));
    EXPECT_EQ(t.line(0)[3], (GChar{'z', 0x0009}));
}

// ---------------------------------------------------------------- escape parser

struct ParseCase {
    const char* name;
    const char* input;
    uint8_t command;             // 0 = not finished
    std::vector<int> params;
};

class EscParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(EscParse, Result) {
    const ParseCase& c = GetParam();
    EscSeq e;
    bool done = false;
    for (const char* p = c.input; *p; p++) {
        // The sequence may end only on its last byte; a byte left over means that the parser
        // stopped too soon.
        ASSERT_FALSE(done) << "finished early";
        done = e << wchar_t(uint8_t(*p));
    }
    EXPECT_EQ(done, c.command != 0);
    EXPECT_EQ(e.command(), c.command);
    std::vector<int> got(e.params, e.params + e.n_params);
    EXPECT_EQ(got, c.params);
}

// A digit that would take a parameter over 255 is skipped: 300 stops at 30, and 256 at 25. Empty
// parameters are not stored, so "[;5H" has 5 as its first parameter, not its second. 0x80 means
// that the sequence is complete but names no known command; after "=" that is so unless a
// parameter and h follow. Command 0 means that nothing was completed.
INSTANTIATE_TEST_SUITE_P(Cases, EscParse, ::testing::Values(
    ParseCase{"home", "\x1b[H", 0x81, {}},
    ParseCase{"f_is_position", "\x1b[2;3f", 0x81, {2, 3}},
    ParseCase{"empty_parameter_adds_nothing", "\x1b[;5H", 0x81, {5}},
    ParseCase{"empty_middle_parameter", "\x1b[1;;2m", 0x89, {1, 2}},
    ParseCase{"ninth_parameter_ignored", "\x1b[1;2;3;4;5;6;7;8;9m", 0x89, {1, 2, 3, 4, 5, 6, 7, 8}},
    ParseCase{"digit_over_255_ignored", "\x1b[300m", 0x89, {30}},
    ParseCase{"255_kept", "\x1b[255m", 0x89, {255}},
    ParseCase{"256_reads_25", "\x1b[256m", 0x89, {25}},
    ParseCase{"equals_mode", "\x1b[=3h", 0x8A, {3}},
    ParseCase{"equals_without_parameter", "\x1b[=h", 0x80, {}},
    ParseCase{"equals_other_final", "\x1b[=3m", 0x80, {3}},
    ParseCase{"plain_mode", "\x1b[12h", 0x8A, {12}},
    ParseCase{"mode_without_parameter", "\x1b[h", 0x8A, {}},
    ParseCase{"unknown_final", "\x1b[5x", 0x80, {5}},
    ParseCase{"every_command", "\x1b[A", 0x82, {}},
    ParseCase{"not_a_bracket", "\x1bx", 0, {}},
    ParseCase{"unfinished", "\x1b[12;", 0, {12}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(EscParse, CommandTable) {
    const char* finals = "ABCDHfJKGmh";
    // Matched to finals by index; H and f share 0x81.
    const uint8_t codes[] = {0x82, 0x83, 0x84, 0x85, 0x81, 0x81, 0x86, 0x87, 0x88, 0x89, 0x8A};
    for (int i = 0; finals[i]; i++) {
        EscSeq e;
        e << wchar_t(0x1b);
        e << wchar_t('[');
        ASSERT_TRUE(e << wchar_t(finals[i]));
        EXPECT_EQ(e.command(), codes[i]) << finals[i];
    }
}

TEST(EscParse, WideCharacterIsNoFinal) {
    // U+3048 must not be read as its low byte 'H'.
    ITermNull t(10, 3);
    // The character ends the sequence without a command and is not shown. Read as H, it would have
    // moved the cursor to row 1, and c would have landed there.
    t << "ab\x1b[2" "\xE3\x81\x88" "c";
    EXPECT_EQ(t.cursor_row(), 0);
    EXPECT_EQ(t.row_text(0), L"abc");
}

// ---------------------------------------------------------------- controls inside sequences

struct SeqCase {
    const char* name;
    const char* input;
    std::vector<std::wstring> screen;
    int cur_row, cur_col;
};

class TermSeq : public ::testing::TestWithParam<SeqCase> {};

TEST_P(TermSeq, Screen) {
    const SeqCase& c = GetParam();
    ITermNull t(8, 3);
    t << c.input;
    EXPECT_EQ(screen_text(t), c.screen);
    EXPECT_EQ(t.cursor_row(), c.cur_row);
    EXPECT_EQ(t.cursor_col(), c.cur_col);
}

// LF, CR and backspace abandon an open sequence and still act, ESC starts a new one, and a tab
// merely ends it. Moving up or down keeps the display column, not the cell index: from column 3,
// going down onto two wide characters lands on cell 1, and X there leaves "X " in its two columns.
// Targets outside the screen are clamped, so 9;99 on 8 by 3 is row 2, column 7.
INSTANTIATE_TEST_SUITE_P(Cases, TermSeq, ::testing::Values(
    SeqCase{"esc_x_consumes_x", "a\x1bxb", {L"ab", L"", L""}, 0, 2},
    SeqCase{"lf_abandons_sequence", "a\x1b[3\nb", {L"a", L"b", L""}, 1, 1},
    SeqCase{"cr_abandons_sequence", "abc\x1b[2\rX", {L"Xbc", L"", L""}, 0, 1},
    SeqCase{"bs_abandons_sequence", "abc\x1b[\bX", {L"abX", L"", L""}, 0, 3},
    SeqCase{"esc_restarts_sequence", "abc\x1b[1\x1b[2J", {L"", L"", L""}, 0, 0},
    SeqCase{"other_control_is_final", "ab\x1b[\tc", {L"abc", L"", L""}, 0, 3},
    SeqCase{"position", "\x1b[2;3Hx", {L"", L"  x", L""}, 1, 3},
    SeqCase{"position_clamped", "\x1b[9;99Hx", {L"", L"", L"       x"}, 2, 7},
    SeqCase{"up_keeps_display_column", "\xE3\x81\x82\xE3\x81\x82" "\r\nabcd\x1b[AX", {L"\x3042\x3042X", L"abcd", L""}, 0, 3},
    SeqCase{"down_onto_wide_cells", "abc\r\n\xE3\x81\x82\xE3\x81\x82\x1b[1;4H\x1b[BX", {L"abc", L"\x3042X ", L""}, 1, 2},
    SeqCase{"up_stops_at_top", "\r\n\r\nab\x1b[9AX", {L"  X", L"", L"ab"}, 0, 3},
    SeqCase{"down_stops_at_bottom", "ab\x1b[9BX", {L"ab", L"", L"  X"}, 2, 3},
    SeqCase{"forward_clamped_to_last_column", "ab\x1b[20CX", {L"ab     X", L"", L""}, 0, 7},
    SeqCase{"back_clamped_to_zero", "abc\x1b[9DX", {L"Xbc", L"", L""}, 0, 1},
    SeqCase{"back_one_by_default", "abc\x1b[DX", {L"abX", L"", L""}, 0, 3},
    SeqCase{"column", "abcdef\x1b[3GX", {L"abXdef", L"", L""}, 0, 3},
    SeqCase{"column_zero_is_first", "abc\x1b[GX", {L"Xbc", L"", L""}, 0, 1},
    SeqCase{"column_by_display_width", "\xE3\x81\x82\xE3\x81\x82" "b\x1b[5GX", {L"\x3042\x3042X", L"", L""}, 0, 3},
    SeqCase{"backspace_stops_at_zero", "a\b\b\bX", {L"X", L"", L""}, 0, 1}),
    [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- attributes

struct AttrCase {
    const char* name;
    uint16_t attr;
};

class TermAttrs : public ::testing::TestWithParam<AttrCase> {};

TEST_P(TermAttrs, Value) {
    ITermNull t(8, 2);
    // 0x0040 is not touched by setting a foreground or a style, so its survival shows that a
    // sequence changes only its own bits.
    t.attr = 0x0040; // leftover from earlier output
    t << GetParam().name;
    EXPECT_EQ(t.attr, GetParam().attr);
}

// 0 counts only as the first parameter, and then it ends the sequence's work: "0;31" gives 0,
// while "31;0" keeps the red. Adding 100 switches something off: 101, 104 and 107 undo 1, 4 and 7,
// 130 clears the foreground and 140 the background. 300 is read as 30, hence 0x0048. 38, 48 and 99
// change nothing.
INSTANTIATE_TEST_SUITE_P(Cases, TermAttrs, ::testing::Values(
    AttrCase{"\x1b[m", 0},
    AttrCase{"\x1b[0m", 0},
    AttrCase{"\x1b[31;1m", 0x0149},
    AttrCase{"\x1b[0;31m", 0},
    AttrCase{"\x1b[31;0m", 0x0049},
    AttrCase{"\x1b[300m", 0x0048},
    AttrCase{"\x1b[37;47m", 0x00FF},
    AttrCase{"\x1b[1;4;7m", 0x0740},
    AttrCase{"\x1b[1;4;7;101;104;107m", 0x0040},
    AttrCase{"\x1b[32m\x1b[130m", 0x0040},
    AttrCase{"\x1b[32m\x1b[140m", 0x000A},
    AttrCase{"\x1b[38;48;99m", 0x0040}),
    // Named by the sequences' parameters: "\e[31;1m" is 31_1m.
    [](const auto& i) {
        // Test names may hold only letters, digits and underscores, so ESC and the bracket go. A
        // second sequence is set off by an underscore: 32m_130m.
        std::string n;
        for (const char* p = i.param.name; *p; p++)
            if (*p == '\x1b') n += n.empty() ? "" : "_";
            else if (*p == ';') n += '_';
            else if (*p != '[') n += *p;
        return n;
    });

TEST(TermAttr, EscapeText) {
    // The foreground is in the low four bits and the background in the next four, each with its
    // top bit as a "set" flag: 0x00A0 is 0x80 plus colour 2. A colour without the flag is still
    // written, as 0x0001 shows, while the flag is what lets black, 0x0008, appear. 0x0800 yields
    // an empty parameter list.
    struct { uint16_t attr; const char* text; } cases[] = {
        {0x0000, "\x1b[0m"},
        {0x0109, "\x1b[1;31m"},
        {0x0700, "\x1b[1;7;4m"},
        {0x00A0, "\x1b[42m"},
        {0x0008, "\x1b[30m"},
        {0x0001, "\x1b[31m"},
        {0x07FF, "\x1b[1;7;4;37;47m"},
        {0x0800, "\x1b[m"},
    };
    for (const auto& c : cases) {
        ZVNUTILS::SmplBuf_Byte b;
        b << ZVNTERM::TermAttr(c.attr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b.c_str())), c.text) << c.attr;
    }
}

TEST(TermAttr, WrittenToTerminalSetsThatAttribute) {
    for (uint16_t a : {0x0000, 0x0109, 0x0700, 0x00A8, 0x07FE, 0x0480}) {
        ITermNull t(8, 2);
        t.attr = 0x0055;
        // TermAttr(0) has to go first, because the sequences for other values only add to what is
        // set and 0x0055 would show through. The values listed carry the flag with each colour;
        // 0x0001 would come back as 0x0009, since the terminal sets the flag itself.
        t << ZVNTERM::TermAttr(0) << ZVNTERM::TermAttr(a) << "x";
        EXPECT_EQ(t.line(0)[0].attr, a);
    }
}

// ---------------------------------------------------------------- erase

struct EraseCase {
    const char* name;
    int col;          // cell index of the cursor
    const char* seq;
    std::wstring cells;
};

class TermErase : public ::testing::TestWithParam<EraseCase> {};

TEST_P(TermErase, Line) {
    const EraseCase& c = GetParam();
    ITermNull t(10, 3);
    t << "abcdef";
    // Set after the text, so that blanks made by the erase can be told from the letters by their
    // attribute.
    t.attr = 0x0009;
    t << ("\x1b[" + std::to_string(c.col + 1) + "G").c_str();
    t.clear_dirty();
    t << c.seq;
    EXPECT_EQ(t.row_text(0), c.cells);
    for (const GChar& g : t.line(0)) {
        if (g.chr == ' ') { EXPECT_EQ(g.attr, 0x0009); }
    }
    EXPECT_TRUE(t.is_dirty(0));
    EXPECT_TRUE(t.refresh_req & ITerm::REQ_WHOLE_LINES);
    EXPECT_EQ(t.cursor_col(), c.col);
}

// Erasing to the end fills the row to its full width of 10; with the cursor at 8, cells 6 and 7
// between text and cursor stay 0. Erasing to the start includes the cursor's cell and does not
// lengthen the line. Erasing the whole line leaves it cursor + 1 cells long: 3 blanks at column 2,
// and at column 8 six blanks and three empty cells. The s suffix keeps the zeros inside these
// literals.
INSTANTIATE_TEST_SUITE_P(Cases, TermErase, ::testing::Values(
    EraseCase{"to_end_inside", 2, "\x1b[K", L"ab        "},
    EraseCase{"to_end_explicit", 2, "\x1b[0K", L"ab        "},
    EraseCase{"to_end_past_line", 8, "\x1b[K", L"abcdef\0\0  "s},
    EraseCase{"to_start_inside", 2, "\x1b[1K", L"   def"},
    EraseCase{"to_start_past_line", 8, "\x1b[1K", L"      "},
    EraseCase{"whole_inside", 2, "\x1b[2K", L"   "},
    EraseCase{"whole_past_line", 8, "\x1b[2K", L"      \0\0\0"s},
    EraseCase{"unknown_mode", 2, "\x1b[3K", L"abcdef"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(TermErase, DisplayOnlyWithTwo) {
    ITermNull t(10, 3);
    t << "ab\r\ncd";
    // Only parameter 2 erases the display; the other forms, with or without a parameter, leave the
    // text alone.
    t << "\x1b[J\x1b[1J\x1b[0J";
    EXPECT_EQ(screen_text(t), (std::vector<std::wstring>{L"ab", L"cd", L""}));
    t.attr = 0x0003;
    t << "\x1b[2J";
    EXPECT_EQ(screen_text(t), (std::vector<std::wstring>{L"", L"", L""}));
    EXPECT_EQ(t.cursor_row(), 0);
    EXPECT_EQ(t.cursor_col(), 0);
    EXPECT_EQ(t.clear_attr, 0x0003);
    EXPECT_TRUE(t.is_all_dirty());
}

// ---------------------------------------------------------------- dirty rows

TEST(TermDirty, WritesAndMovesMarkTheirRows) {
    ITermNull t(10, 5);
    EXPECT_EQ(t.dirty, 0u);
    t << "ab";
    EXPECT_EQ(t.dirty, ITerm::row_bit(0));
    t.clear_dirty();
    t << "\r\n";
    EXPECT_EQ(t.dirty, ITerm::row_bit(0) | ITerm::row_bit(1));
    t.clear_dirty();
    t << "\x1b[4;1H";
    // The row the cursor left is drawn again too (no ghost cursor).
    EXPECT_EQ(t.dirty, ITerm::row_bit(1) | ITerm::row_bit(3));
    EXPECT_EQ(t.refresh_req, ITerm::REQ_WHOLE_LINES);
    for (const char* seq : {"\x1b[2A", "\x1b[B"}) {
        int from = t.cursor_row();
        t.clear_dirty();
        t << seq;
        EXPECT_EQ(t.dirty, ITerm::row_bit(from) | ITerm::row_bit(t.cursor_row())) << seq + 1;
    }
}

TEST(TermDirty, ScreenModeRefreshesAtOnce) {
    ITermNull t(10, 3);
    // The sequence refreshes by itself, without a call from the test; last_dirty and last_req hold
    // what that refresh was asked to draw.
    t << "\x1b[=13h";
    EXPECT_EQ(t.screen_mode, 13);
    EXPECT_EQ(t.refresh_count, 1);
    EXPECT_EQ(t.last_dirty, ITerm::ALL_ROWS);
    EXPECT_EQ(t.last_req, ITerm::REQ_CLEAR | ITerm::REQ_WHOLE_LINES | ITerm::REQ_SCREEN_MODE);
    t << "\x1b[h";
    EXPECT_EQ(t.screen_mode, 0);
}

TEST(TermDirty, HiddenTerminalKeepsMarks) {
    ITermNull t(10, 3);
    t.set_visible(false);
    t << "x";
    t.refresh_full();
    EXPECT_EQ(t.refresh_count, 0);
    EXPECT_TRUE(t.is_all_dirty());
    t.set_visible(true);
    // The full request made while hidden was kept, so a plain refresh() now clears and draws whole
    // lines.
    t.refresh();
    EXPECT_EQ(t.refresh_count, 1);
    EXPECT_EQ(t.last_req, ITerm::REQ_CLEAR | ITerm::REQ_WHOLE_LINES);
    EXPECT_EQ(t.dirty, 0u);
}

// ---------------------------------------------------------------- scrolling

TEST(TermScroll, LineFeedOnLastRow) {
    ITermNull t(6, 3);
    t << "one\r\ntwo\r\nthree";
    t.clear_dirty();
    t << "\r\n";
    EXPECT_EQ(screen_text(t), (std::vector<std::wstring>{L"two", L"three", L""}));
    EXPECT_EQ(t.cursor_row(), 2);
    EXPECT_TRUE(t.is_all_dirty());
    t << "four";
    EXPECT_EQ(t.row_text(2), L"four");
}

TEST(TermScroll, RingKeepsOrderOverManyTurns) {
    // 100 line feeds turn the ring many times over for each height. The last number, 99, must be
    // on the bottom row and the others above it in order: with 3 rows, 97, 98, 99.
    for (uint8_t rows : {1, 2, 3, 7}) {
        ITermNull t(4, rows);
        for (int i = 0; i < 100; i++) t << ZVN::make_printobj("\r\n%d", i);
        for (int r = 0; r < rows; r++)
            EXPECT_EQ(t.row_text(r), std::to_wstring(100 - rows + r)) << int(rows) << " row " << r;
    }
}

// ---------------------------------------------------------------- resize and saved screens

TEST(TermResize, LimitsAndEmpties) {
    // Sizes are capped here at the 80 by 24 the terminal was built with and raised to at least 1.
    // Resizing also empties the lines and resets attr.
    struct { uint8_t cols, rows, want_cols, want_rows; } cases[] = {
        {40, 10, 40, 10}, {200, 200, 80, 24}, {80, 24, 80, 24}, {0, 0, 1, 1}, {1, 64, 1, 24},
    };
    for (const auto& c : cases) {
        ITermNull t(80, 24);
        t.attr = 0x0102;
        t << "abc\r\ndef";
        t.resize_screen(c.cols, c.rows);
        EXPECT_EQ(t.cols(), c.want_cols);
        EXPECT_EQ(t.rows(), c.want_rows);
        EXPECT_EQ(t.line(0).length(), 0u);
        EXPECT_EQ(t.line(0).capacity(), c.want_cols);
        EXPECT_EQ(t.attr, 0);
        EXPECT_TRUE(t.is_all_dirty());
        EXPECT_LE(t.cursor_row(), t.last_row());
    }
}

TEST(TermResize, SavedScreenSurvivesResize) {
    ITermNull t(20, 6);
    t << "\x1b[31mhello\x1b[0m\r\n\xE3\x81\x82\xE3\x81\x84 wide\r\n\r\nline four is long";
    std::vector<GChar> saved(size_t(t.cols()) * t.rows());
    t.get_screen_buf(saved.data());
    EXPECT_EQ(saved[5], GChar{}); // cells past a line's end are 0
    EXPECT_EQ(saved[0], (GChar{'h', 0x0009}));

    // Back at the same size: the same text.
    auto before = screen_text(t);
    t.attr = 0x0004;
    t.set_screen_buf(saved.data(), 20, 6);
    EXPECT_EQ(screen_text(t), before);
    EXPECT_EQ(t.clear_attr, 0x0004);
    EXPECT_TRUE(t.is_all_dirty());

    // Smaller: rows and columns beyond the new size are cut.
    t.resize_screen(8, 3);
    // The size passed is that of the saved screen, not the new one, because it gives the length of
    // a row in the buffer. Cutting goes by cells: the second row has 7 and survives whole on 8
    // columns, although it takes 9 display columns.
    t.set_screen_buf(saved.data(), 20, 6);
    EXPECT_EQ(screen_text(t), (std::vector<std::wstring>{L"hello", L"\x3042\x3044 wide", L""}));

    // Larger than the saved screen: the rest stays empty.
    ITermNull big(30, 8);
    big.set_screen_buf(saved.data(), 20, 6);
    EXPECT_EQ(big.row_text(3), L"line four is long");
    EXPECT_EQ(big.row_text(7), L"");
}

TEST(TermResize, ScreenBufSkipsEmptyCells) {
    ITermNull t(10, 2);
    // Two rows of two cells. The zero cell after each letter does not lengthen its line, even the
    // one that has an attribute.
    const GChar in[4] = {{'a', 0}, {0, 0}, {'b', 3}, {0, 7}};
    t.set_screen_buf(in, 2, 2);
    EXPECT_EQ(t.row_text(0), L"a");
    EXPECT_EQ(t.row_text(1), L"b");
    EXPECT_EQ(t.line(1)[0].attr, 3);
}

// ---------------------------------------------------------------- text out

TEST(TermText, CopyWritesEmptyCellsAsSpaces) {
    ITermNull t(8, 3);
    // Leaves cells 2 to 4 at 0 and erases 5 to 7 to blanks, so the row comes out as ab and six
    // spaces. The unused last row adds no line end of its own.
    t << "ab\x1b[6G\x1b[K" "\r\n\xE3\x81\x82";
    ZVNUTILS::SmplBuf_WChar out;
    t >> out;
    EXPECT_EQ(std::wstring(out.c_str()), L"ab      \r\n\x3042\r\n");
    // Endl is shared by the whole program, so the flag has to be put back or later output would
    // lack its CR.
    ZVN::Endl._b_lf_only = 1;
    ZVNUTILS::SmplBuf_WChar lf;
    t >> lf;
    ZVN::Endl._b_lf_only = 0;
    EXPECT_EQ(std::wstring(lf.c_str()), L"ab      \n\x3042\n");
}

TEST(TermText, StreamChainStaysOnTerminal) {
    ITermNull t(30, 2);
    t << "n=" << -42 << " " << ZVN::_print_double(-1.5) << ZVN::crlf << L"\x3042";
    EXPECT_EQ(t.row_text(0), L"n=-42 -  1.500");
    EXPECT_EQ(t.row_text(1), L"\x3042");
}

TEST(TermText, Utf8ByteHook) {
    ITermNull t(10, 2);
    // The stray bytes 0x80 and 0xF8 leave nothing. 0xF1 is followed by z instead of the rest of a
    // character, so it shows as U+00F1 and z is kept.
    t << "\xE3\x81\x82" "\xC3\xA9" "\x80" "\xF8" "\xF1" "z";
    EXPECT_EQ(t.row_text(0), L"\x3042\xE9\xF1z");
}

// ---------------------------------------------------------------- number field

TEST(PrintDouble, Field) {
    const double inf = std::numeric_limits<double>::infinity();
    // The first character is the sign or a blank, and negative zero gets no minus. From 1 upwards,
    // digits that do not fit are cut, not rounded: 999.9999 gives 999.999. Small values are
    // rounded, as 0.001235 shows. 9999999.4 still prints in full while 10000000 takes an exponent,
    // and three exponent digits make the field one longer. NaN looks the same as a value marked
    // invalid.
    struct { double v; bool valid; const char* text; } cases[] = {
        {-1.5, true, "-  1.500"},
        {0.0, true, "   0.000"},
        {-0.0, true, "   0.000"},
        {12345.6, true, " 12345.6"},
        {1.5, false, " ---.---"},
        {0.0000123, true, " 1.3e-05"},
        {0.00123456, true, " 0.001235"},
        {999.9999, true, " 999.999"},
        {1234.567, true, " 1234.56"},
        {-99999.99, true, "-99999.9"},
        {123456.7, true, "  123456"},
        {9999999.4, true, " 9999999"},
        {10000000.0, true, " 1.0e+07"},
        {2147483647.0, true, " 2.1e+09"},
        {-3e9, true, "-3.0e+09"},
        {1e300, true, " 1.0e+300"},
        {inf, true, " inf"},
        {-inf, true, "-inf"},
        {std::nan(""), true, " ---.---"},
    };
    for (const auto& c : cases) {
        char s[32];
        EXPECT_STREQ(ZVN::_print_double(c.v, c.valid).format(s, sizeof s), c.text) << c.v;
    }
}

} // namespace
