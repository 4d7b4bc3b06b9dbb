// zvnkestra placed as a build places it, its manual folder beside it
// (ZORVANE_Kestra/MANUAL), against the module simulator: the first row of
// "Open MANUAL" and the help button of a root-menu entry hand the desktop
// opener (a stand-in on PATH that records what it is given) a page that is
// there. The pictures are kept in the build tree (tests/manual/run).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/lcd/fonts/zvn_fonts.hpp"
#include "tests/support/shell/shell_opener.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/window_click.hpp"
#include "tests/support/window_text.hpp"
#include "tests/support/zvn_program_run.hpp"

namespace {

namespace fs = std::filesystem;
using zvntest::EVENT_WAIT_S;

// The root menu's pane, where the highlighted entry's launch message shows.
const ZVNFONT::FontDef& pane_font() {
    static const ZVNFONT::FontDef* f = ZVNFONT::createFontShinonome14_std(200, 1, 0, 0);
    return *f;
}

// The one path the opener was given, once it was; empty when none came.
std::string opened(zvntest::SimulatorRun& run, const shelltest::RecordingOpener& opener) {
    std::vector<std::string> o;
    run.pump([&] { return !(o = opener.opened()).empty(); }, EVENT_WAIT_S);
    return o.size() == 1 ? o[0] : std::string();
}

TEST(ManualEndToEnd, TheManualsFirstRowOpensItsPage) {
    zvntest::SimulatorRun run("tests/manual");
    const shelltest::RecordingOpener opener(fs::path(run.home) / "opener");
    ASSERT_TRUE(run.start("manual.stderr.txt"));
    // "Open MANUAL" (6 in the root menu), its first row.
    const std::string missed =
        zvntest::keys_on_screens(run, {zvntest::on_root_menu(XK_6)}, zvntest::shell_list_font(), "ZORVANE KESTRA 説明書");
    ASSERT_EQ("", missed) << "the screen with this text did not come";
    run.key(XK_1);
    const std::string page = opened(run, opener);
    run.screenshot(run.out_dir + "/manual_opened.png", 0, 0);
    EXPECT_EQ(run.home + "/ZORVANE_Kestra/MANUAL/jp/index.html", page);
    EXPECT_TRUE(fs::is_regular_file(page)) << page << " is not there";
    EXPECT_TRUE(run.stop_cleanly());
}

TEST(ManualEndToEnd, ARootMenuEntrysHelpOpensItsPage) {
    zvntest::SimulatorRun run("tests/manual");
    run.conf = "LANG=en\n";
    const shelltest::RecordingOpener opener(fs::path(run.home) / "opener");
    ASSERT_TRUE(run.start("entry_help.stderr.txt"));
    ASSERT_TRUE(zvntest::wait_for_text(run, zvntest::shell_list_font(), "Wrt Firmware", EVENT_WAIT_S));
    // "Wrt Firmware" highlighted (its launch message in the pane), then its [?].
    run.key(XK_Down);
    run.key(XK_Down);
    ASSERT_TRUE(zvntest::wait_for_text(run, pane_font(), "- Prebuilt BIN file", EVENT_WAIT_S)) << "not highlighted";
    ASSERT_EQ("", zvntest::click_text(run, zvntest::shell_list_font(), "[?]", EVENT_WAIT_S)) << "did not show";
    const std::string page = opened(run, opener);
    run.screenshot(run.out_dir + "/entry_help_opened.png", 0, 0);
    EXPECT_EQ(run.home + "/ZORVANE_Kestra/MANUAL/en/content/usage/screens/main_menu/firm_prog/README.html", page);
    EXPECT_TRUE(fs::is_regular_file(page)) << page << " is not there";
    EXPECT_TRUE(run.stop_cleanly());
}

} // namespace
