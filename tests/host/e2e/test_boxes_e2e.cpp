// The program's message boxes show their Japanese whatever locale the
// program is started in: the start-up warning of the program placed in a
// folder whose path has a space, beside its SDK, shows under LANG set to a
// UTF-8 locale the machine may lack, to C.UTF-8, under LC_ALL=C and with
// no locale variable at all the same picture as under LC_ALL=C.UTF-8, its
// sentences and not only their ASCII. The pictures are kept in the build
// tree (tests/host/e2e/run).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/process/zvn_main_state.hpp"
#include "tests/support/locale_env.hpp"
// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/zvn_program_run.hpp"

namespace {

using zvntest::EVENT_WAIT_S;
using zvntest::ProgramRun;
constexpr const char* MAIN_TITLE = "ZORVANE KESTRA (v1-3-9)";

// A pixel of the box's text (light on its dark ground).
bool lit(const zvntest::Picture& p, int x, int y) {
    const uint8_t* o = p.at(x, y);
    return o[0] > 192 && o[1] > 192 && o[2] > 192;
}

// A box's picture once it is whole: two reads in a row alike, with text
// on it. Empty when it did not settle.
zvntest::Picture settled_picture(ProgramRun& run, Window box) {
    auto has_text = [](const zvntest::Picture& p) {
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++)
                if (lit(p, x, y)) return true;
        return false;
    };
    zvntest::Picture last, now;
    const bool settled = run.pump(
        [&] {
            last = now;
            now = zvntest::on_screen_picture(run.d, box);
            return has_text(now) && now.width == last.width && now.height == last.height && now.rgb == last.rgb;
        },
        EVENT_WAIT_S);
    return settled ? now : zvntest::Picture();
}

// How far right the box's first line of text (its topmost rows with lit
// pixels) reaches, in pixels from the left.
int first_line_reach(const zvntest::Picture& p) {
    int reach = -1;
    bool in_line = false;
    for (int y = 0; y < p.height; y++) {
        int row = -1;
        for (int x = 0; x < p.width; x++)
            if (lit(p, x, y)) row = x;
        if (row < 0 && in_line) break;
        in_line = row >= 0;
        reach = std::max(reach, row);
    }
    return reach;
}

TEST(BoxesEndToEnd, TheStartUpWarningShowsItsJapaneseWhateverTheLocale) {
    struct Case {
        const char* name;
        zvntest::LocaleVars vars;
    } const cases[] = {
        // First: the picture the others must show.
        {"LC_ALL=C.UTF-8", {{"LC_ALL", "C.UTF-8"}}},
        {"LANG=ja_JP.UTF-8", {{"LANG", "ja_JP.UTF-8"}}},
        {"LANG=en_US.UTF-8", {{"LANG", "en_US.UTF-8"}}},
        // A locale no machine has: the program surely takes one of its own.
        {"LANG=xx_XX.UTF-8", {{"LANG", "xx_XX.UTF-8"}}},
        {"LANG=C.UTF-8", {{"LANG", "C.UTF-8"}}},
        {"no locale variable", {}},
        {"LC_ALL=C", {{"LC_ALL", "C"}}},
    };
    const std::string out_dir = std::string(ZVN_TEST_BIN_DIR) + "/tests/host/e2e/run";
    mkdir(out_dir.c_str(), 0700);
    char tmpl[] = "/tmp/zvn_boxes_e2e_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string top = tmpl, home = top + "/my tools";
    for (const char* f : {"", "/KQSDK", "/KQSDK/ZVNNET", "/KQSDK/ChipLib"}) mkdir((home + f).c_str(), 0700);
    const std::string title = kqsdk_warning_title(0);

    zvntest::Picture reference;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = out_dir + "/boxes_warning_" + std::to_string(n++);
        ProgramRun run;
        ProgramRun::Launch l;
        l.cwd = home;
        // Every locale variable but those of the case unset.
        for (const std::string& v : zvntest::locale_variables())
            if (std::none_of(c.vars.begin(), c.vars.end(), [&](auto& kv) { return kv.first == v; })) l.unset.push_back(v);
        for (const auto& [name, value] : c.vars) l.env.emplace_back(name, value);
        ASSERT_TRUE(run.start(ZVN_PROGRAM, home, file + ".stderr.txt", l));
        // The box comes before the window is first drawn.
        run.d = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, run.d);
        const Window root = DefaultRootWindow(run.d);
        Window box = 0;
        ASSERT_TRUE(run.pump([&] { return (box = zvntest::window_named(run.d, root, title)) != 0; }, EVENT_WAIT_S))
            << "no warning box";
        const zvntest::Picture pic = settled_picture(run, box);
        ASSERT_FALSE(pic.rgb.empty()) << "the box was not drawn";
        ZVNSDL::write_png_rgb(file + ".png", pic.width, pic.height, pic.rgb.data());
        // Its first line, the widest, drawn whole: "ZORVANE KESTRA" alone
        // when its Japanese is not.
        EXPECT_GT(first_line_reach(pic), pic.width * 3 / 4) << "the Japanese is not drawn: see " << file << ".png";
        if (reference.rgb.empty()) {
            reference = pic;
        } else {
            EXPECT_EQ(reference.width, pic.width) << "not the box's lines: see " << file << ".png";
            EXPECT_EQ(reference.height, pic.height);
            EXPECT_TRUE(reference.rgb == pic.rgb) << "not the box's text: see " << file << ".png";
        }
        zvntest::close_window(run.d, box);
        ASSERT_TRUE(run.pump([&] { return !zvntest::window_named(run.d, root, title); }, EVENT_WAIT_S))
            << "the box did not close";
        XCloseDisplay(run.d);
        run.d = nullptr;
        ASSERT_TRUE(run.find_window(MAIN_TITLE)) << "no window after the box";
        EXPECT_TRUE(run.stop_cleanly());
    }
    std::system(("rm -rf '" + top + "'").c_str());
}

} // namespace
