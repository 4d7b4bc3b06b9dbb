// The one line-break rule of boxes and terminals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utils/zvn_line_break.hpp"
#include "core/utils/zvn_utf8.hpp"

namespace {

using ZVNUTILS::LineChar;

// Table rows print as their names.
template <typename T>
    requires requires(const T& t) { t.name; }
void PrintTo(const T& c, std::ostream* os) { *os << c.name; }

// The characters of UTF-8 text, with the bytes each starts at.
struct Text {
    std::vector<LineChar> chars;
    // One entry more than chars: the last is the byte length, so the end of a span can be looked
    // up even when it lies past the last character.
    std::vector<size_t> at;
};

// Cells as a box counts them: U+0000-U+00FF and half-width katakana one,
// a combining mark none, any other two.
Text decode(const std::string& s) {
    Text t;
    ZVNUTILS::Utf8Decoder d;
    size_t from = 0;
    for (size_t i = 0; i < s.size(); i++) {
        wchar_t c;
        // feed() reports true once a character is complete, so the earlier bytes of a longer one
        // only move i on while from keeps its start.
        if (!d.feed(uint8_t(s[i]), c)) continue;
        const char32_t u = char32_t(c);
        // The mark test has to come first: U+0301 lies above 0xFF and would otherwise count as two
        // cells.
        const unsigned cells = ZVNUTILS::is_combining_mark(u)            ? 0
                               : u <= 0xFF || (u >= 0xFF61 && u <= 0xFF9F) ? 1
                                                                           : 2;
        t.chars.push_back({u, cells});
        t.at.push_back(from);
        from = i + 1;
    }
    // Empty text gets just this entry, so the one empty line expected for it reads as bytes 0 to
    // 0.
    t.at.push_back(s.size());
    return t;
}

// ---------------------------------------------------------------- pairs

struct PairCase {
    const char* name;
    std::string before, after; // one character each
    // Whether a line may end after the first character and the next begin with the second.
    bool breaks;
};

class LineBreakPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(LineBreakPair, MayBreakBetween) {
    const PairCase& c = GetParam();
    const Text a = decode(c.before), b = decode(c.after);
    // Indexing [0] below needs exactly one character on each side; a letter with a separate
    // combining mark would give two.
    ASSERT_EQ(a.chars.size(), 1u);
    ASSERT_EQ(b.chars.size(), 1u);
    EXPECT_EQ(ZVNUTILS::may_break_between(a.chars[0].code, b.chars[0].code), c.breaks);
}

// A row with a space expects false on both sides, although lines do break at spaces: break_lines
// handles those itself and drops the spaces there. Row names become test names, so they must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineBreakPair,
    ::testing::Values(
        PairCase{"BetweenKanji", "漢", "字", true},
        PairCase{"BetweenKana", "か", "な", true},
        PairCase{"BetweenHalfWidthKatakana", "ｼ", "ﾘ", true},
        PairCase{"JapaneseThenLatin", "字", "a", true},
        PairCase{"LatinThenJapanese", "a", "字", true},
        PairCase{"NotInsideALatinWord", "a", "b", false},
        PairCase{"NotBeforeASpace", "字", " ", false},
        PairCase{"NotAfterASpace", " ", "字", false},
        PairCase{"NotBeforeAFullStop", "字", "。", false},
        PairCase{"NotBeforeAComma", "字", "、", false},
        PairCase{"NotBeforeAClosingBracket", "字", "」", false},
        PairCase{"NotBeforeAnAsciiClosingParenthesis", "字", ")", false},
        PairCase{"NotBeforeAnAsciiFullStop", "字", ".", false},
        PairCase{"NotBeforeTheLongVowelMark", "ト", "ー", false},
        PairCase{"NotBeforeAHalfWidthLongVowelMark", "ﾎ", "ｰ", false},
        PairCase{"NotBeforeAHalfWidthSoundMark", "ﾎ", "ﾟ", false},
        PairCase{"NotBeforeASpacingSoundMark", "か", "゛", false},
        PairCase{"NotBeforeASmallTsu", "字", "っ", false},
        PairCase{"NotBeforeASmallYa", "ち", "ゃ", false},
        PairCase{"NotBeforeASmallA", "字", "ぁ", false},
        PairCase{"NotBeforeASmallKatakanaTsu", "字", "ッ", false},
        PairCase{"NotBeforeASmallKatakanaYu", "字", "ュ", false},
        PairCase{"NotBeforeASmallKatakanaExtension", "字", "ㇷ", false},
        PairCase{"NotBeforeAHalfWidthSmallTsu", "ｼ", "ｯ", false},
        PairCase{"NotBeforeAHalfWidthSmallYa", "ｼ", "ｬ", false},
        PairCase{"NotBeforeAClosingDoubleQuote", "字", "”", false},
        PairCase{"NotBeforeAClosingSingleQuote", "字", "’", false},
        PairCase{"NotBeforeAnEllipsis", "字", "…", false},
        PairCase{"NotBeforeAWaveDash", "字", "〜", false},
        PairCase{"NotBeforeAFullWidthTilde", "字", "～", false},
        PairCase{"NotBeforeAFullWidthPercent", "5", "％", false},
        PairCase{"NotAfterAnOpeningBracket", "「", "字", false},
        PairCase{"NotAfterAnOpeningParenthesis", "（", "字", false},
        PairCase{"NotAfterAnAsciiOpeningParenthesis", "(", "字", false},
        PairCase{"NotAfterAnOpeningDoubleQuote", "“", "字", false},
        PairCase{"NotAfterAnOpeningSingleQuote", "‘", "字", false},
        PairCase{"AfterAClosingBracket", "」", "字", true}),
    [](const ::testing::TestParamInfo<PairCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- lines

struct LinesCase {
    const char* name;
    std::string text;
    // width counts the cells of a whole line; used counts those already taken on the first line,
    // so width 8 with used 4 leaves room for two kanji there.
    unsigned width, used;
    // When true, only a slash offers a break: the space in "/a b/cdef" does not.
    bool in_path;
    // Expected lines, without the spaces dropped at breaks. The first is empty when nothing fits
    // after the used cells.
    std::vector<std::string> lines;
};

class LineBreakLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LineBreakLines, Text) {
    const LinesCase& c = GetParam();
    const Text t = decode(c.text);
    std::vector<std::string> lines;
    // Spans count characters with an exclusive end, and at turns them into byte offsets. For
    // "漢字漢字。" the spans 0-3 and 3-5 become bytes 0-9 and 9-15.
    for (const ZVNUTILS::LineSpan& l : ZVNUTILS::break_lines(t.chars, c.width, c.used, c.in_path))
        lines.push_back(c.text.substr(t.at[l.begin], t.at[l.end] - t.at[l.begin]));
    EXPECT_EQ(lines, c.lines);
}

// For "漢字漢字。" at width 8 the four kanji fill the line, but no break is allowed before the full
// stop, so the break moves back one character. For "at /home/user/file" at width 10 the space wins
// although "at /home/" takes only 9 cells; the rest then breaks after "/home/", the last slash
// that fits. With width 10 and 6 cells used, "hello" needs 5 cells where 4 are left, so the first
// line stays empty. At width 1 a two-cell character still gets a line, since a line that took
// nothing would make no progress.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineBreakLines,
    ::testing::Values(
        LinesCase{"EmptyTextIsOneEmptyLine", "", 8, 0, false, {""}},
        LinesCase{"TextThatFitsStaysWhole", "one two", 7, 0, false, {"one two"}},
        LinesCase{"EnglishBreaksAtTheLastSpaceThatFits", "one two three", 9, 0, false, {"one two", "three"}},
        LinesCase{"ARunOfSpacesAtABreakIsDropped", "one   two", 5, 0, false, {"one", "two"}},
        LinesCase{"ASpaceRightAfterAFullLineIsDropped", "abcde fg", 5, 0, false, {"abcde", "fg"}},
        LinesCase{"JapaneseBreaksWhereTheLineIsFull", "漢字漢字漢字", 8, 0, false, {"漢字漢字", "漢字"}},
        LinesCase{"AClosingMarkGoesWithTheCharacterBefore", "漢字漢字。", 8, 0, false, {"漢字漢", "字。"}},
        LinesCase{"AnOpeningMarkGoesWithTheCharacterAfter", "漢字漢「字」", 8, 0, false, {"漢字漢", "「字」"}},
        LinesCase{"ASmallKanaGoesWithTheCharacterBefore", "漢字漢きっと", 8, 0, false, {"漢字漢", "きっと"}},
        LinesCase{"ABreakAfterTheSpaceIsNoBreak", "abc 漢。", 6, 0, false, {"abc", "漢。"}},
        // A decomposed ガ: the mark takes no cell, and stays with its letter.
        LinesCase{"ACombiningMarkStaysWithItsLetter", "漢字漢か\u3099。", 8, 0, false, {"漢字漢", "か\u3099。"}},
        LinesCase{"AMarkAfterTheLastLetterThatFitsStaysOnTheLine", "abcde\u0301fgh", 5, 0, false,
                  {"abcde\u0301", "fgh"}},
        LinesCase{"AMarkMakesNoLatinLetterJapanese", "ab cde\u0301fgh", 7, 0, false, {"ab", "cde\u0301fgh"}},
        LinesCase{"ALongWordBreaksAfterASlash", "xx/yyyyyy", 6, 0, false, {"xx/", "yyyyyy"}},
        LinesCase{"ASpaceWinsOverASlash", "at /home/user/file", 10, 0, false, {"at", "/home/", "user/file"}},
        LinesCase{"AWordWithoutBreakIsCutWhereTheLineIsFull", "abcdefgh", 5, 0, false, {"abcde", "fgh"}},
        LinesCase{"APathBreaksOnlyAfterASlash", "/a b/cdef", 6, 0, true, {"/a b/", "cdef"}},
        LinesCase{"APathInJapaneseBreaksOnlyAfterASlash", "/山田/漢字漢字", 8, 0, true, {"/山田/", "漢字漢字"}},
        LinesCase{"UsedCellsShortenTheFirstLine", "漢字漢字", 8, 4, false, {"漢字", "漢字"}},
        LinesCase{"AWordThatDoesNotFitAfterUsedCellsStartsTheNextLine", "hello world", 10, 6, false,
                  {"", "hello", "world"}},
        LinesCase{"AWideCharacterWhereOneCellIsLeftStartsTheNextLine", "漢", 8, 7, false, {"", "漢"}},
        LinesCase{"ACharacterWiderThanTheLineTakesALineOfItsOwn", "漢字", 1, 0, false, {"漢", "字"}}),
    [](const ::testing::TestParamInfo<LinesCase>& i) { return std::string(i.param.name); });

} // namespace
