// zvnkestra against the module simulator on its FTDI socket, in Japanese:
// an app left brings back the menu it was started from, the Viewer submenu
// or the top level, with the app highlighted, its name on the entry line and
// its description in the pane, as when the selection moved to it. The
// pictures are saved in the build tree (tests/host/shell_rootmenu/e2e/run).
#include <string>
#include <vector>

#include <gtest/gtest.h>

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/window_text.hpp"
#include "tests/support/zvn_program_run.hpp"

namespace {

using zvntest::EVENT_WAIT_S;

// The entry line (the list's font, in bold, black on green) and the pane
// name the entry; false when they did not within the wait.
bool entry_shown(zvntest::SimulatorRun& run, const char* entry, const char* pane) {
    return zvntest::wait_for_text(run, zvntest::shell_list_font(), entry, EVENT_WAIT_S, ZVNARD::DRAW_BOLD) &&
           zvntest::wait_for_text(run, zvntest::shell_pane_font(), pane, EVENT_WAIT_S);
}

TEST(RootMenuEndToEnd, AnAppLeftIsNamedOnTheEntryLineAndInThePane) {
    struct Case {
        const char* name;
        zvntest::KeyOnScreen to_menu; // from the screen before to the menu
        const char* menu;              // an entry the menu lists
        std::vector<KeySym> select;    // moves the selection to the app's entry
        const char* app;               // the app's title, once it shows
        bool a_long;                   // leaves with A long, else ESC twice
        const char *entry, *pane;      // parts of the entry line and the pane
    } const cases[] = {
        {"terminal_in_the_viewer_menu", zvntest::on_root_menu(XK_1), "コマンダー", {XK_Down}, "ﾀｰﾐﾅﾙ", false,
         "ターミナル (シリアル入出力)", "行うターミナルビューアです。"},
        {"settings_at_the_top_level", {zvntest::shell_list_font(), "コマンダー", XK_Escape}, "アプリ書換",
         {XK_Down, XK_Down, XK_Down, XK_Down}, "[設定メニュー]", true, "KESTRAの設定",
         "ZORVANE KESTRA の各種設定を行います。"},
    };
    zvntest::SimulatorRun run("tests/host/shell_rootmenu/e2e");
    ASSERT_TRUE(run.start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shot = run.out_dir + "/" + c.name;
        ASSERT_EQ("", zvntest::keys_on_screens(run, {c.to_menu}, zvntest::shell_list_font(), c.menu))
            << "the screen with this text did not come";
        for (KeySym k : c.select) run.key(k);
        ASSERT_TRUE(entry_shown(run, c.entry, c.pane)) << "not named when selected: " << shot << "_selected.png";
        run.screenshot(shot + "_selected.png", 0, 0);

        run.key(XK_Return);
        ASSERT_TRUE(zvntest::wait_for_text(run, zvntest::title_font(), c.app, EVENT_WAIT_S)) << "the app did not start";
        if (c.a_long) {
            run.alt_key(XK_a, ShiftMask);
        } else {
            run.key(XK_Escape);
            run.key(XK_Escape);
        }
        ASSERT_TRUE(zvntest::wait_for_text(run, zvntest::shell_list_font(), c.menu, EVENT_WAIT_S))
            << "the menu did not come back";
        const bool named = entry_shown(run, c.entry, c.pane);
        run.screenshot(shot + "_back.png", 0, 0);
        EXPECT_TRUE(named) << "the entry line and the pane do not name the app left: " << shot << "_back.png";
    }
    EXPECT_TRUE(run.stop_cleanly());
}

} // namespace
