// The text of a message box in lines that keep the box narrow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/process/zvn_main_state.hpp"
#include "host/sdl2_input/zvn_box_text.hpp"
#include "tests/host/sdl2_input/box_lines.hpp"

namespace {

using ZVNSDL::BOX_LINE_CELLS;
using zvntest::box_lines;

// A folder as deep as a user's: 110 characters.
const std::string DEEP = "/home/engineer/projects/bench-setup/radio-modules/zorvane-kestra/build/release/log/"
                         "zvnkestra_20261217-101500.log";

// One text and the exact lines its box must have. An empty path selects plain wrapping; otherwise
// path is the part of text that must stand on lines of its own. The expected lines carry no LF,
// since the box is split at each LF before the comparison, and an empty string among them stands
// for an empty line: "two\n\nfour" gives "two", "", "four". The name becomes part of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct Case {
    const char* name;
    std::string text, path;
    std::vector<std::string> lines;
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as Case.
// Without it a failure would print the raw bytes of the struct instead of the case's name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds no state: everything a test needs comes from its parameter, so cases can be added or
// reordered freely.
class BoxText : public ::testing::TestWithParam<Case> {};

// Comparing whole lines checks the width, the place of each break and the dropped spaces at once.
// In "could not open " followed by a path, the space before the path disappears at the break,
// while spaces inside the path must survive. A path that does not occur in the text is not added
// to the box: the text is wrapped as if no path had been given.
TEST_P(BoxText, LinesFitAndThePathStandsAlone) {
    const Case& c = GetParam();
    const std::string box = c.path.empty() ? ZVNSDL::box_wrapped(c.text) : ZVNSDL::box_with_path(c.text, c.path);
    EXPECT_EQ(box_lines(box), c.lines);
}

// Returns n characters that take two cells each but three bytes each in UTF-8, so size() is not
// the width: kanji(36) is 72 cells and 108 bytes. Zero gives an empty string.
std::string kanji(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "漢";
    return s;
}

// Fillers sized against a line of 72 cells. A72 and K36 fill it exactly, so whatever follows must
// wrap. K35 takes 70 cells and leaves room for one wide character; K34 takes 68 and leaves four. A
// change of the line width would need new fillers and new expected lines.
const std::string A72(72, 'a'), K36 = kanji(36), K35 = kanji(35), K34 = kanji(34);

// Many cases put the limit right beside a character that may not start or end a line. K35 + "字。次"
// fills 72 cells with 字, but 。 may not start the next line, so 字 moves down with it and the first
// line stays at 70. With 69 letters, a space and 漢 the line is also full at 72; 。 pulls 漢 down,
// and the space left at the end is dropped. A combining mark adds no cell: 71 letters and an
// accented e still fit in 72.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxText,
    ::testing::Values(
        Case{"ShortTextStaysAsItIs", "Failed to create a log file", "", {"Failed to create a log file"}},
        Case{"LinesOfTheTextStayLinesCrLfOrLf", "one\r\ntwo\n\nfour", "", {"one", "two", "", "four"}},
        Case{"ALongSentenceBreaksAtTheLastSpaceThatFits",
             "xdg-open started a program that failed (status 4) and the rest of this sentence goes on to a second line",
             "",
             {"xdg-open started a program that failed (status 4) and the rest of this",
              "sentence goes on to a second line"}},
        Case{"ThePathGoesOnLinesOfItsOwnBrokenAfterASlash",
             "xdg-open started a program that failed (status 4); could not open " + DEEP, DEEP,
             {"xdg-open started a program that failed (status 4); could not open",
              "/home/engineer/projects/bench-setup/radio-modules/zorvane-kestra/build/",
              "release/log/zvnkestra_20261217-101500.log"}},
        Case{"TextAfterThePathFollowsOnItsOwnLine", "Failed to create a log file\n" + DEEP + "\nNo space left on device",
             DEEP,
             {"Failed to create a log file", "/home/engineer/projects/bench-setup/radio-modules/zorvane-kestra/build/",
              "release/log/zvnkestra_20261217-101500.log", "No space left on device"}},
        Case{"APathIsNeverBrokenAtItsSpaces", "could not open /home/my user/My Projects/a b c/" + A72, "/home/my user/My Projects/a b c/" + A72,
             {"could not open", "/home/my user/My Projects/a b c/", A72}},
        Case{"AWordWithoutSlashOrSpaceIsCutWhereTheLineIsFull", A72 + "bbb", "", {A72, "bbb"}},
        Case{"AWordLongerThanALineBreaksAfterASlash", "at " + std::string(40, 'x') + "/" + std::string(40, 'y'), "",
             {"at", std::string(40, 'x') + "/", std::string(40, 'y')}},
        Case{"WideCharactersTakeTwoCells", K36 + "字です", "", {K36, "字です"}},
        Case{"HalfWidthKatakanaTakesOne", std::string(72 / 2, 'a') + "ｼﾘｱﾙﾎﾟｰﾄｼﾘｱﾙﾎﾟｰﾄｼﾘｱﾙﾎﾟｰﾄｼﾘｱﾙﾎﾟｰﾄｼﾘｱﾙ" + "x", "",
             {std::string(72 / 2, 'a') + "ｼﾘｱﾙﾎﾟｰﾄｼﾘｱﾙﾎﾟｰﾄｼﾘｱﾙﾎﾟｰﾄｼﾘｱﾙﾎﾟｰﾄｼﾘｱﾙ", "x"}},
        Case{"ABrokenUtf8ByteIsOneCellAndKept", std::string(71, 'a') + "\xe6" + "zz", "",
             {std::string(71, 'a') + "\xe6", "zz"}},
        Case{"APathNotInTheTextOnlyWraps", "Failed to create a log file", "/elsewhere", {"Failed to create a log file"}},
        // Japanese breaks between characters where the line is full, not at
        // a space far before.
        Case{"TheStartUpWarningInJapanese",
             kqsdk_warning_text(0, "/home/my tools/KQSDK"),
             "",
             {"ZORVANE KESTRAの格納ディレクトリに空白、記号(_-は可)、非ASCII文字が含ま", "れています。",
              "ビルドなどの操作がうまく動作しない場合があります。インストール場所の変更", "をお勧めします。",
              "[/home/my tools/KQSDK]"}},
        Case{"TheStartUpWarningInEnglish",
             kqsdk_warning_text(1, "/home/my tools/KQSDK"),
             "",
             {"ZORVANE KESTRA contains spaces, symbols (_- is acceptable), and",
              "non-ASCII characters in the storage directory.",
              "Build and other operations may not work. Change of installation location",
              "is recommended.", "[/home/my tools/KQSDK]"}},
        Case{"ALongJapaneseSentence",
             "ログファイルの作成に失敗しました。ログを格納するディレクトリ log がないか、書き込めないか、"
             "ディスクが一杯です。別のディレクトリを指定するか、空き容量を確保してから、もう一度 Alt+L "
             "を押してください。",
             "",
             {"ログファイルの作成に失敗しました。ログを格納するディレクトリ log がない",
              "か、書き込めないか、ディスクが一杯です。別のディレクトリを指定するか、空",
              "き容量を確保してから、もう一度 Alt+L を押してください。"}},
        // The full stop keeps to "3)", which keeps to the space before it.
        Case{"AJapaneseSentenceWithItsPath",
             "この種類のファイルを開くプログラムが設定されていません(xdg-open 状態 3)。開けません: " + DEEP, DEEP,
             {"この種類のファイルを開くプログラムが設定されていません(xdg-open 状態", "3)。開けません:",
              "/home/engineer/projects/bench-setup/radio-modules/zorvane-kestra/build/",
              "release/log/zvnkestra_20261217-101500.log"}},
        Case{"NoLineStartsWithAClosingMark", K35 + "字。次", "", {K35, "字。次"}},
        Case{"NoLineStartsWithAHalfWidthSoundMark", std::string(71, 'a') + "ﾎﾟｰﾄ", "",
             {std::string(71, 'a'), "ﾎﾟｰﾄ"}},
        Case{"NoLineStartsWithAnAsciiClosingMark", K35 + "字)", "", {K35, "字)"}},
        Case{"NoLineStartsWithTheLongVowelMark", K35 + "ポート", "", {K35, "ポート"}},
        Case{"NoLineStartsWithASmallKana", K35 + "ちょっと", "", {K35, "ちょっと"}},
        Case{"NoLineStartsWithAHalfWidthSmallKana", std::string(71, 'a') + "ｼｮ", "", {std::string(71, 'a'), "ｼｮ"}},
        Case{"NoLineStartsWithAnEllipsis", K35 + "字…", "", {K35, "字…"}},
        Case{"NoLineEndsWithAnOpeningBracket", K35 + "「字」", "", {K35, "「字」"}},
        // A decomposed ガ and é: the mark takes no cell and keeps to its letter.
        Case{"ACombiningSoundMarkStaysWithItsKana", K35 + "か\u3099。", "", {K35, "か\u3099。"}},
        Case{"ACombiningAccentStaysWithItsLetter", std::string(71, 'a') + "e\u0301zz", "",
             {std::string(71, 'a') + "e\u0301", "zz"}},
        Case{"ASpaceNearTheEndOfAJapaneseLineIsWhereItBreaks", K34 + " ABCDE", "", {K34, "ABCDE"}},
        Case{"NoLineEndsWithTheSpaceBeforeJapanese", std::string(69, 'a') + " 漢。", "",
             {std::string(69, 'a'), "漢。"}},
        Case{"APathInJapaneseTextBreaksOnlyAfterASlash", "開けません: /home/山田/" + K36, "/home/山田/" + K36,
             {"開けません:", "/home/山田/", K36}}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
