// Text written broken in lines into a terminal of a given width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/term/zvn_term_null.hpp"

using ZVNTERM::ITermNull;

namespace {

// Table rows print as their names.
template <typename T>
    requires requires(const T& t) { t.name; }
void PrintTo(const T& c, std::ostream* os) { *os << c.name; }

struct WrappedCase {
    const char* name;
    uint8_t cols;
    std::string before; // written first, as is
    std::string text;   // written broken in lines
    std::vector<std::wstring> rows;
};

class TermWrapped : public ::testing::TestWithParam<WrappedCase> {};

// Every row as the terminal holds it (a wrap mark would show as '_').
TEST_P(TermWrapped, Rows) {
    const WrappedCase& c = GetParam();
    ITermNull t(c.cols, 12);
    t << c.before.c_str();
    ZVNTERM::write_wrapped(t, c.text.c_str());
    std::vector<std::wstring> rows;
    for (int r = 0; r <= t.cursor_row(); r++) rows.push_back(t.row_text(r));
    EXPECT_EQ(rows, c.rows);
}

// The words the interactive-settings screen shows for a rate the port
// does not take, at that screen's width.
const std::string REFUSED_JP = "シリアルポート serial0 は 100000 bps に設定できないため、115200 bps のままです。";
const std::string RATES_JP = "ボードの UART で使えるボーレートは 9600, 19200, 38400, 57600, 115200, 230400, 500000, "
                             "1000000 bps です。設定のボーレート (BAU) をそのいずれかにしてください。";

INSTANTIATE_TEST_SUITE_P(
    Cases, TermWrapped,
    ::testing::Values(
        WrappedCase{"TheRefusedRateInJapaneseBreaksBetweenCharacters", 40, "", REFUSED_JP,
                    {L"シリアルポート serial0 は 100000 bps に", L"設定できないため、115200 bps のままで",
                     L"す。"}},
        WrappedCase{"TheRatesInJapaneseKeepTheirMarks", 40, "", RATES_JP,
                    {L"ボードの UART で使えるボーレートは 9600,", L"19200, 38400, 57600, 115200, 230400,",
                     L"500000, 1000000 bps です。設定のボーレー", L"ト (BAU) をそのいずれかにしてください。"}},
        WrappedCase{"TheRefusedRateInEnglishBreaksAtSpaces", 40, "",
                    "Serial port serial0 cannot run at 100000 bps: it stays at 115200 bps.",
                    {L"Serial port serial0 cannot run at 100000", L"bps: it stays at 115200 bps."}},
        WrappedCase{"AWideCharacterThatWouldStartInTheLastColumnGoesOn", 10, "", "漢字漢字a漢",
                    {L"漢字漢字a", L"漢"}},
        WrappedCase{"ATextEndingInTheLastColumnStaysOnItsRow", 10, "", "漢字漢字漢", {L"漢字漢字漢"}},
        WrappedCase{"TextAfterTheCursorFillsItsRow", 10, "abcdef", "ghij klm", {L"abcdefghij", L"klm"}},
        WrappedCase{"AWordThatDoesNotFitAfterTheCursorStartsTheNextRow", 10, "abcdefg", "hijk lm",
                    {L"abcdefg", L"hijk lm"}},
        WrappedCase{"JapaneseAfterTheCursorFillsItsRow", 10, "abcd", "漢字漢字", {L"abcd漢字漢", L"字"}},
        // The terminal gives a combining mark a cell of its own.
        WrappedCase{"ACombiningMarkStaysWithItsLetter", 6, "", "abcde\u0301fg", {L"abcd", L"e\u0301fg"}},
        WrappedCase{"ACombiningSoundMarkStaysWithItsKana", 6, "", "漢字か\u3099", {L"漢字", L"か\u3099"}},
        WrappedCase{"ALongPathBreaksAfterASlash", 10, "", "at /home/user/file", {L"at", L"/home/", L"user/file"}}),
    [](const ::testing::TestParamInfo<WrappedCase>& i) { return std::string(i.param.name); });

} // namespace
