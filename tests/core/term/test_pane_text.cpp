// Texts of ours put into a pane: every character shows, none is held back
// at a row's end, and the pane never scrolls its first row away.
#include "core/term/zvn_pane_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/term/zvn_term_null.hpp"
#include "tests/support/pane_shown.hpp"

using ZVNTERM::ITermNull;
using ZVNTERM::write_pane_text;
using zvntest::chars_to_show;
using zvntest::pane_chars;

namespace {

// A character the terminal holds back stands on a cell of its own.
bool holds_nothing_back(const ITermNull& t) {
    return !t.has_pending() || t.cursor_col() < int(t.line(t.cursor_row()).length());
}

std::wstring trimmed_row(const ITermNull& t, int r) {
    std::wstring s = t.row_text(r);
    while (!s.empty() && (s.back() == L' ' || s.back() == 0)) s.pop_back();
    return s;
}

} // namespace

TEST(PaneText, EveryCharacterShowsAndTheFirstRowStays) {
    struct Case {
        const char* name;
        int cols, rows;
        const char* head; // written first, as it stands
        const wchar_t* text;
        const wchar_t* row0;      // the first row afterwards
        const wchar_t* last_row;  // the pane's last row afterwards
        int cursor_row;           // where the text ends
    } cases[] = {
        {"a wide character due in the last column begins the next row", 7, 3, "", L"abcdefあ", L"abcdef", L"", 1},
        {"the same after a head on the row", 9, 3, "Alt+L : ", L"ログす", L"Alt+L :", L"", 1},
        {"a wide character that ends in the last column stays there", 8, 2, "", L"abcdefあ", L"abcdefあ", L"", 0},
        {"a text that fills the pane exactly", 4, 2, "", L"abcdefgh", L"abcd", L"efgh", 1},
        {"wide characters that fill the pane exactly", 4, 2, "", L"あいうえ", L"あい", L"うえ", 1},
        {"a blank after a full pane", 4, 2, "", L"abcd efgh ", L"abcd", L"efgh", 1},
        {"a text that goes on after a head", 6, 3, "ab", L" cd ef", L"ab cd", L"", 1},
        {"a blank after a full row", 4, 3, "", L"abcd ", L"abcd", L"", 0},
        {"a narrow character due in the last column of the last row", 4, 2, "", L"ああいxy", L"ああ", L"いxy", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ITermNull t(uint8_t(c.cols), uint8_t(c.rows));
        t << c.head;
        write_pane_text(t, c.text);
        EXPECT_EQ(pane_chars(t), chars_to_show(c.head) + chars_to_show(c.text));
        EXPECT_EQ(trimmed_row(t, 0), c.row0);
        EXPECT_EQ(trimmed_row(t, t.last_row()), c.last_row);
        EXPECT_EQ(t.cursor_row(), c.cursor_row);
        EXPECT_TRUE(holds_nothing_back(t));
    }
}

// A text too long for its pane: the last row takes what follows up to the
// width, and the pane does not scroll.
TEST(PaneText, TooLongATextFillsTheLastRowWithoutScrolling) {
    struct Case {
        const char* name;
        int cols, rows;
        const wchar_t* text;
        const wchar_t *row0, *last_row;
    } cases[] = {
        {"one word", 4, 2, L"abcdefghijkl", L"abcd", L"efgh"},
        {"words on one row", 12, 1, L"DB path: /tmp/dddddddddd", L"DB path: /tm", L"DB path: /tm"},
        {"wide characters on one row", 5, 1, L"ああいう", L"ああ", L"ああ"},
        {"the last row after broken rows", 6, 2, L"ab cd efghijkl", L"ab cd", L"efghij"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ITermNull t(uint8_t(c.cols), uint8_t(c.rows));
        write_pane_text(t, c.text);
        EXPECT_EQ(trimmed_row(t, 0), c.row0);
        EXPECT_EQ(trimmed_row(t, t.last_row()), c.last_row);
        EXPECT_TRUE(holds_nothing_back(t));
    }
}

TEST(PaneText, CellsTakeTheAttributeInEffectAndUtf8IsTheSame) {
    ITermNull t(6, 3);
    t << "\x1b[33m";
    write_pane_text(t, "abcdeあ");
    t << "\x1b[0m";
    EXPECT_EQ(pane_chars(t), L"abcdeあ");
    ASSERT_EQ(t.line(1).length(), 1u);
    EXPECT_EQ(t.line(1)[0].attr, ZVNTERM::ATTR_FG_SET | 3);
    EXPECT_EQ(t.line(0)[4].attr, ZVNTERM::ATTR_FG_SET | 3);
    EXPECT_EQ(t.attr, 0);
}

// Escape sequences in a text take no cell and reach the pane where they
// stand; a line end begins a row. attrs: each cell of the row, '.' plain,
// 'b' bold, 'r' reverse.
TEST(PaneText, EscapesTakeNoCellAndSetTheAttributeWhereTheyStand) {
    struct Case {
        const char* name;
        int cols, rows;
        const wchar_t* text;
        const wchar_t *row0, *row1;
        const char *attrs0, *attrs1;
    } cases[] = {
        {"bold in the middle of a row", 10, 2, L"ab\x1b[1mcd\x1b[0mef", L"abcdef", L"", "..bb..", ""},
        {"a row filled exactly is not broken early", 10, 2, L"Graph\x1b[1m view\x1b[0m", L"Graph view", L"",
         ".....bbbbb", ""},
        {"an escape before the blank dropped at a break", 4, 2, L"abcd\x1b[7m efgh", L"abcd", L"efgh", "....", "rrrr"},
        {"an escape on the last row cut short", 4, 1, L"ab\x1b[1mcdefgh", L"abcd", L"abcd", "..bb", "..bb"},
        {"a line end", 6, 2, L"\x1b[1mab\r\n\x1b[0mcd", L"ab", L"cd", "bb", ".."},
    };
    auto attrs = [](const ITermNull& t, int r) {
        std::string s;
        for (const ZVNTERM::GChar& g : t.line(r))
            s += g.attr == ZVNTERM::ATTR_BOLD ? 'b' : g.attr == ZVNTERM::ATTR_REVERSE ? 'r' : g.attr == 0 ? '.' : '?';
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ITermNull t(uint8_t(c.cols), uint8_t(c.rows));
        write_pane_text(t, c.text);
        EXPECT_EQ(trimmed_row(t, 0), c.row0);
        EXPECT_EQ(trimmed_row(t, t.last_row()), c.row1);
        EXPECT_EQ(attrs(t, 0), c.attrs0);
        EXPECT_EQ(attrs(t, t.last_row()), c.attrs1);
    }
}

// What the text's escapes leave set holds after it, though the text was cut.
TEST(PaneText, TheAttributeATextLeavesHoldsEvenWhenItIsCut) {
    ITermNull t(4, 1);
    write_pane_text(t, "\x1b[1mabcdefgh\x1b[0m");
    EXPECT_EQ(trimmed_row(t, 0), L"abcd");
    EXPECT_EQ(t.attr, 0);
}
