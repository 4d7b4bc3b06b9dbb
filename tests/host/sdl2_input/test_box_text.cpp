// The text of a message box in lines that keep the box narrow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/sdl2_input/zvn_box_text.hpp"
#include "tests/host/sdl2_input/box_lines.hpp"

namespace {

using ZVNSDL::BOX_LINE_CELLS;
using zvntest::box_lines;

// A folder as deep as a user's: 110 characters.
const std::string DEEP = "/home/engineer/projects/bench-setup/radio-modules/zorvane-kestra/build/release/log/"
                         "zvnkestra_20261217-101500.log";

struct Case {
    const char* name;
    std::string text, path;
    std::vector<std::string> lines;
};

class BoxText : public ::testing::TestWithParam<Case> {};

TEST_P(BoxText, LinesFitAndThePathStandsAlone) {
    const Case& c = GetParam();
    const std::string box = c.path.empty() ? ZVNSDL::box_wrapped(c.text) : ZVNSDL::box_with_path(c.text, c.path);
    EXPECT_EQ(box_lines(box), c.lines);
}

const std::string A72(72, 'a'), K36 = [] {
    std::string s;
    for (int i = 0; i < 36; i++) s += "漢";
    return s;
}();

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
        Case{"APathNotInTheTextOnlyWraps", "Failed to create a log file", "/elsewhere", {"Failed to create a log file"}}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
