// The root menu: entries, the viewer submenu, the first-run start, the
// highlight on return, buttons, help and leaving; and the way from port
// selection through the menu into the settings and back through the switcher.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/appdefs/zvn_app_table.hpp"
#include "core/cui/zvn_keys.hpp"
#include "host/process/zvn_main_state.hpp"
#include "host/shell/zvn_sketch.hpp"
#include "program/zvn_app_table.hpp"
#include "host/shell_menu/app_settings.hpp"
#include "host/shell_menu/zvn_stgtables.hpp"
#include "host/shell_rootmenu/app_rootmenu.hpp"
#include "host/shell_selport/app_selport.hpp"
#include "tests/support/pane_shown.hpp"
#include "tests/support/shell/app_table_fixture.hpp"
#include "tests/support/shell/shell_opener.hpp"
#include "tests/support/shell/shell_ports.hpp"

namespace {

using namespace ZVNCUI;
using shelltest::row_text;

// Drives the root menu by keys and mouse codes and reads back its list, entry line, pane and
// requests. The menu is started with the id of the app just left, which decides both the level it
// opens on and the row it highlights. A choice takes effect only after a delay, so tests run
// passes before they look at the result. The last test uses the program's own switcher instead of
// a single started app. The first-run state, the quit flag and the stored settings outlive a menu
// instance, so tests set or check them explicitly.
class RootMenu : public shelltest::AppTableFixture {
protected:
    App_RootMenu* r = nullptr;

    void open(int highlight, int lang = 1) {
        ZVN::g_lang = lang;
        // No pass is run here, so a test can look at what the start alone has set up before
        // anything else happens.
        r = &start<App_RootMenu>(highlight);
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> v;
        // Terminal row 0 is blank. The vector starts with the first entry, so entry 5 is at index
        // 4.
        for (int i = 1; i <= r->_listview.size(); i++) v.push_back(row_text(r->_trm_list, i));
        return v;
    }
    // Pixel centre of a list-terminal cell.
    int cell_code(uint8_t kind, int col, int row) const {
        const auto& t = r->_trm_list;
        // The row counts from the top of the terminal with the blank one included, so callers add
        // 1 to a list index. Half a pitch moves the point from the cell's corner to its middle.
        return mouse_code(kind, t.rect.x + t.text_x + col * t.pitch_w + t.pitch_w / 2,
                          t.rect.y + t.text_y + row * t.pitch_h + t.pitch_h / 2);
    }
};

TEST_F(RootMenu, TopLevelAndViewerEntriesInBothLanguages) {
    struct Case {
        int lang;
        std::vector<std::string> top, viewers;
        const char *title, *legend, *viewer_title, *viewer_legend;
    } cases[] = {
        {1,
         {"1: Viewer", "2: Wrt Firmware", "3: Interactive settings mode", "4: Settings of ZORVANE® KESTRA",
          "5: Select SERIAL port[NO CONNECT]", "6: Open MANUAL"},
         {"1: Terminal", "2: Std App Viewer", "3: Graph Viewer(Accl, Sensors)", "4: Simple monitor (YUL/NESK/Zuvurir)",
          "5: Commander"},
         "ZORVANE®KESTRA (v1-3-9)", "     ↑/Long:Exit        SELECT/--                ↓/--", "ZORVANE®KESTRA Viewer",
         "     ↑/Long:Back        SELECT/--                ↓/--"},
        {0,
         {"1: ビューア", "2: アプリ書換", "3: インタラクティブモード", "4: ZORVANE® KESTRAの設定",
          "5: シリアルポート選択[未接続]", "6: 説明書"},
         {"1: ターミナル", "2: 標準アプリ ビューア", "3: グラフ表示 (加速度ﾘｱﾙﾀｲﾑ/ｾﾝｻｰ)", "4: 簡易モニタ (YUL/NESK/Zuvurir)",
          "5: コマンダー"},
         "ZORVANE®KESTRA (v1-3-9)", "     ↑/長押:終了          決定/--                ↓/--", "ZORVANE®KESTRA ビューア",
         "     ↑/長押:戻る          決定/--                ↓/--"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.lang);
        open(-1, c.lang);
        EXPECT_EQ(c.top, rows());
        EXPECT_EQ(c.title, row_text(r->_trm_title, 0));
        EXPECT_EQ(c.legend, row_text(r->_trm_legend, 0));
        keys({'1'}); // "Viewer"
        // Outlasts the delay between the choice and its effect.
        run(400);
        EXPECT_TRUE(r->_b_viewer);
        EXPECT_EQ(c.viewers, rows());
        save_screen(c.lang ? "rootmenu_viewer_en" : "rootmenu_viewer_jp");
        EXPECT_EQ(c.viewer_title, row_text(r->_trm_title, 0));
        EXPECT_EQ(c.viewer_legend, row_text(r->_trm_legend, 0));
        // The submenu is a state of the same app, so entering it requests no switch.
        EXPECT_EQ(std::pair(0, 0), request());
    }
}

TEST_F(RootMenu, PortEntryNamesTheOpenPort) {
    zvntest::Pty pty;
    ports.link_node("serial0", pty.slave);
    // The port list is a snapshot; without a new scan the node just linked could not be opened by
    // name.
    ZVN::SerialPortEntries::rescan();
    ASSERT_TRUE(Serial2.open_by_name("serial0"));
    open(11);
    EXPECT_EQ("5: Select SERIAL port[serial0]", rows()[4]);
    EXPECT_EQ(-1, r->_listview.get_selected_index()); // coming back from port selection: nothing highlighted
}

TEST_F(RootMenu, PortEntryFollowsAPortLostOrOpenedWhileTheMenuShows) {
    // Held by pointer so that the test can close the device in the middle, as when a cable is
    // pulled.
    auto pty = std::make_unique<zvntest::Pty>();
    ports.link_node("serial0", pty->slave);
    ports.fake.add("MW01", "QORASTICK");
    ZVN::SerialPortEntries::rescan();
    ASSERT_TRUE(Serial2.open_by_name("serial0"));
    open(7);
    // Kept to show that rewriting the port entry does not move the highlight.
    const int16_t sel = r->_listview.get_selected_index();
    EXPECT_EQ("5: Select SERIAL port[serial0]", rows()[4]);

    pty.reset(); // the device went away; the pump's poll closes the port
    // Polls until the port reports an error, at most 100 times with a millisecond between, so a
    // loss that is never noticed fails the next check instead of hanging.
    for (int i = 0; i < 100 && Serial2.update() >= 0; i++) usleep(1000);
    ASSERT_FALSE(Serial2.is_open());
    // The menu itself has to notice the change; nothing tells it and no key is pressed.
    run(100);
    EXPECT_EQ("5: Select SERIAL port[NO CONNECT]", rows()[4]);
    EXPECT_EQ(sel, r->_listview.get_selected_index()) << "the selection stays";

    ASSERT_TRUE(Serial2.open_by_name("MW01")); // Alt+2
    run(100);
    EXPECT_EQ("5: Select SERIAL port[MW01]", rows()[4]);
}

TEST_F(RootMenu, FirstRunStartsTheViewerOfTheSetting) {
    // With two digits the first is the app and the second its argument, so \"32\" starts app 3
    // with 2. One digit is the app alone, with -1 as argument. 0, 6, 7 and A start nothing, and
    // neither does 7 as the first of two digits.
    struct Case { const char* aid; int id, arg; } cases[] = {
        {"32", 3, 2}, {"3", 3, -1}, {"15", 1, 5}, {"5", 5, -1},
        {"7", 0, 0}, {"0", 0, 0}, {"6", 0, 0}, {"70", 0, 0}, {"A", 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.aid);
        // The framework has already set the fixture up, so it is torn down first to keep the calls
        // paired. Each case then begins without the settings of the one before.
        TearDown();
        SetUp();
        // Static, so it survives the fixture; without this only the first case could start a
        // viewer.
        App_RootMenu::first_run_state = App_RootMenu::FIRST_RUN_NOT_YET;
        ASSERT_TRUE(store_values(0, {{STGID_AID, c.aid}}));
        open(11);
        // Already decided when the menu is created: with a viewer to start it opens on the viewer
        // level, before a pass has run.
        EXPECT_EQ(c.id != 0, r->_b_viewer);
        run(400);
        EXPECT_EQ(std::pair(c.id, c.arg), request());
        EXPECT_EQ(c.id ? App_RootMenu::FIRST_RUN_STARTED : App_RootMenu::FIRST_RUN_NO_START,
                  App_RootMenu::first_run_state);
        // Only the first root menu of the process starts anything.
        clear_request();
        // The setting is still stored, but the state has moved on, so a second menu must not start
        // the viewer again.
        open(c.id);
        run(400);
        EXPECT_EQ(std::pair(0, 0), request());
    }
}

// The app left is highlighted, and from the first pass on the entry line
// and the pane say what it is, as when the selection moved to it.
TEST_F(RootMenu, ReturningHighlightsTheAppThatWasLeft) {
    // Viewers 1 and 5 are rows 0 and 4 of the submenu. 6 opens the submenu without a highlight. 7,
    // 10 and 12 are rows 1, 3 and 5 of the top level. Other ids open the top level with nothing
    // selected.
    struct Case { int from; bool viewer; int selected; const char *entry, *pane; } cases[] = {
        {1, true, 0, " Terminal (SERIAL In/Out)", "This is a terminal viewer"},
        {5, true, 4, " Commander (send an order to a child device)", "Commander will send an order"},
        {6, true, -1, "", ""},
        {7, false, 1, " Wrt Firmware", "Write specified firemware of ZORVANE."},
        {10, false, 3, " Settings of ZORVANE® KESTRA", "Various settings for ZORVANE KESTRA are made."},
        {12, false, 5, " Open MANUAL", "Open Manual documents"},
        {11, false, -1, "", ""}, {0, false, -1, "", ""}, {-1, false, -1, "", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.from);
        open(c.from);
        EXPECT_EQ(c.viewer, r->_b_viewer);
        // Read before the first pass, because the start itself sets the selection; the texts
        // follow with the pass below.
        EXPECT_EQ(c.selected, r->_listview.get_selected_index());
        pass();
        EXPECT_EQ(c.entry, row_text(r->_trm_entry, 0));
        // The pane's first row begins so (is empty for "").
        const std::string pane = row_text(r->_trm_pane, 0);
        // A non-empty expectation is compared as a beginning. For an empty one the whole row is
        // taken, since a beginning of length 0 would match any text.
        EXPECT_EQ(c.pane, pane.substr(0, *c.pane ? std::strlen(c.pane) : std::string::npos));
    }
}

// Every entry's name on the entry line and its launch text in the pane show
// whole at their sizes, at both levels and in both languages.
TEST_F(RootMenu, EveryEntryAndLaunchTextShowsWhole) {
    using zvntest::chars_to_show;
    using zvntest::pane_chars;
    using zvntest::utf8_of;
    for (int lang : {0, 1}) {
        for (bool viewer : {false, true}) {
            open(viewer ? 1 : -1, lang);
            ASSERT_EQ(viewer, r->_b_viewer);
            // Opening with 1 highlights the first viewer; cleared here so that the first button
            // press lands on row 0 at both levels.
            r->_listview.reset_selection();
            for (int i = 0; i < r->_listview.size(); i++) {
                keys({KEY_BTN_C});
                run(50);
                ASSERT_EQ(i, r->_listview.get_selected_index());
                const auto item = r->_listview.get(int16_t(i));
                // The item carries its app id beside the text. It is 0 for the entry that leads to
                // the submenu, which is no app and has no launch message.
                const int id = int(item.sub[0]);
                SCOPED_TRACE(std::to_string(lang) + " " + std::to_string(id));
                // In the submenu the entry line shows a longer name than the list, such as
                // \"Terminal (SERIAL In/Out)\" for \"Terminal\". At the top level it repeats the
                // item's own text.
                const std::wstring entry =
                    viewer ? ZVN::query_app_launch_message(id, true) : std::wstring(item.text.begin(), item.text.end());
                // Both sides are turned into UTF-8 so that a failure prints readable text.
                EXPECT_EQ(utf8_of(pane_chars(r->_trm_entry)), utf8_of(chars_to_show(entry)));
                const std::wstring shown = pane_chars(r->_trm_pane);
                if (id == 0) {
                    // The viewers' own sentence ends with its full stop.
                    ASSERT_FALSE(shown.empty());
                    // The sentence has no message to compare with, so its closing full stop shows
                    // that it was not cut off.
                    EXPECT_EQ(shown.back(), lang ? L'.' : L'。');
                } else {
                    EXPECT_EQ(utf8_of(shown), utf8_of(chars_to_show(ZVN::query_app_launch_message(id, false))));
                }
            }
        }
    }
}

TEST_F(RootMenu, ButtonsMoveChooseAndGoBack) {
    open(-1);
    keys({KEY_BTN_C, KEY_BTN_C, KEY_BTN_C, KEY_BTN_C, KEY_BTN_A}); // rows 0..3, back to 2
    run(50);
    EXPECT_EQ(3, r->_listview.get_selected_index() + 1); // "Interactive settings mode"
    keys({KEY_BTN_C});
    run(50);
    EXPECT_EQ(" Settings of ZORVANE® KESTRA", row_text(r->_trm_entry, 0));
    save_screen("rootmenu_top");
    EXPECT_EQ("Various settings for ZORVANE KESTRA are made.", row_text(r->_trm_pane, 0));
    keys({KEY_BTN_C, KEY_BTN_C}); // "Open MANUAL"
    run(50);
    EXPECT_EQ("Open Manual documents", row_text(r->_trm_pane, 0));
    keys({KEY_BTN_B});
    // A switch is requested within this time: app 12, with -1 for no argument.
    EXPECT_TRUE(run(400));
    EXPECT_EQ(std::pair(12, -1), request());
    clear_request();

    // Where nothing is selected, the entry line and the pane say nothing.
    auto nothing_said = [&] { return row_text(r->_trm_entry, 0) + row_text(r->_trm_pane, 0) == ""; };
    open(-1);
    keys({KEY_BTN_C}); // "Viewer": its own entry line and sentence
    run(50);
    EXPECT_EQ(" Viewer", row_text(r->_trm_entry, 0));
    EXPECT_NE("", row_text(r->_trm_pane, 0));
    keys({KEY_BTN_B});
    run(400);
    // The steps below only make sense inside the submenu, so the test stops here if it did not
    // open.
    ASSERT_TRUE(r->_b_viewer);
    // Entering the submenu starts without a selection, so the texts of the \"Viewer\" entry must
    // be gone.
    EXPECT_TRUE(nothing_said());
    keys({KEY_BTN_C});
    run(50);
    EXPECT_EQ(" Terminal (SERIAL In/Out)", row_text(r->_trm_entry, 0));
    keys({KEY_BTN_A_LONG}); // back, not the end of the program
    run(50);
    EXPECT_FALSE(r->_b_viewer);
    EXPECT_FALSE(g_quit_sdl_loop);
    // Going back also drops the selection, and with it the texts of the viewer that was
    // highlighted.
    EXPECT_TRUE(nothing_said());
    keys({'1'});
    run(400);
    keys({KEY_BTN_C});
    run(50);
    keys({KEY_ESC}); // ESC goes back as well
    run(50);
    EXPECT_FALSE(r->_b_viewer);
    EXPECT_TRUE(nothing_said());
    keys({KEY_BTN_C});
    run(50);
    ASSERT_EQ(0, r->_listview.get_selected_index());
    keys({KEY_ESC}); // at the top ESC only clears the selection
    run(50);
    EXPECT_EQ(-1, r->_listview.get_selected_index());
    EXPECT_TRUE(nothing_said());
    EXPECT_FALSE(g_quit_sdl_loop);
    keys({KEY_BTN_A_LONG});
    run(50);
    // The same button that went back from the submenu ends the program at the top level. The
    // checks for false above show that nothing earlier set the flag.
    EXPECT_TRUE(g_quit_sdl_loop);
    EXPECT_EQ(std::pair(0, 0), request());
}

TEST_F(RootMenu, ChosenViewerIsConfirmedOrCancelledUntilTheSwitch) {
    // Choosing again repeats the request for app 2. Both ways of cancelling ask for the menu with
    // nothing to highlight, and moving the selection is ignored.
    struct Case { int key; std::pair<int, int> req; } cases[] = {
        {KEY_BTN_B, {2, -1}},
        {KEY_ENTER, {2, -1}},
        {mouse_code(MOUSE_L_UP, 320, 100), {2, -1}},
        {KEY_ESC, {-1, -1}},
        {KEY_BTN_A_LONG, {-1, -1}},
        {KEY_BTN_C, {0, 0}}, // ignored
    };
    for (auto& c : cases) {
        clear_request();
        open(1);
        keys({'2'});
        EXPECT_TRUE(run(400));
        // The choice stays pending after its request, which is the state the next key meets.
        EXPECT_EQ(2, r->_pending_id);
        // The first request is dropped, so what is read below comes from the second key alone.
        clear_request();
        keys({c.key});
        pass();
        EXPECT_EQ(c.req, request()) << c.key;
        // A long cancels the pending viewer here and must not end the program as it does at the
        // top level.
        EXPECT_FALSE(g_quit_sdl_loop);
    }
}

TEST_F(RootMenu, HelpButtonOpensThePageOfTheSelectedEntry) {
    shelltest::RecordingOpener opener(dir);
    const std::string base = "/opt/zvn/ZORVANE_Kestra/MANUAL/en/content/usage/screens/main_menu/";
    // The manual entry has no help page of its own, so its button opens the start page of the
    // manual.
    struct Case { int highlight; const char* page; } cases[] = {
        {7, "firm_prog/README.html"}, {10, "settings.html"}, {1, "viewer/terminal.html"},
        {5, "viewer/commander.html"}, {12, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.highlight);
        opener.forget();
        // The id of the app left is used only to put the highlight on the wanted entry.
        open(c.highlight);
        const int row = 1 + r->_listview.get_selected_index();
        // Press and release fall on the same cell, the third from the right edge, where the
        // highlighted row has its help button.
        keys({cell_code(MOUSE_L_DOWN, r->_trm_list.cols() - 3, row), cell_code(MOUSE_L_UP, r->_trm_list.cols() - 3, row)});
        run(400);
        const std::string want = c.page ? base + c.page : "/opt/zvn/ZORVANE_Kestra/MANUAL/en/index.html";
        EXPECT_EQ(std::vector<std::string>{want}, opener.opened());
        // The button must not count as choosing the entry it stands on.
        EXPECT_EQ(std::pair(0, 0), request());
    }
}

// An entry's help page whose opener fails long after the press is told in
// the pane when it ends, and stays there while nothing is pressed.
TEST_F(RootMenu, AHelpOpenerThatFailsLateIsToldInThePane) {
    shelltest::HeldOpener opener(dir);
    open(7);
    const int row = 1 + r->_listview.get_selected_index();
    keys({cell_code(MOUSE_L_DOWN, r->_trm_list.cols() - 3, row), cell_code(MOUSE_L_UP, r->_trm_list.cols() - 3, row)});
    run(7000);
    // Only the beginning is compared, because a long reason continues on the next row of the pane.
    const std::string told = std::string(shelltest::HeldOpener::REASON).substr(0, 40);
    // A search backwards that may only match at position 0 returns 0 exactly when the row begins
    // with the text. Here the opener is still held, so it must not.
    EXPECT_NE(0u, row_text(r->_trm_pane, 0).rfind(told, 0)) << row_text(r->_trm_pane, 0);
    opener.release();
    pass();
    EXPECT_EQ(0u, row_text(r->_trm_pane, 0).rfind(told, 0)) << row_text(r->_trm_pane, 0);
    // The entry's description is normally drawn in this pane, so further passes are run to see
    // that they leave the message alone.
    run(1000);
    EXPECT_EQ(0u, row_text(r->_trm_pane, 0).rfind(told, 0)) << "wiped by a later pass: " << row_text(r->_trm_pane, 0);
    EXPECT_EQ(std::pair(0, 0), request());
}

// Port selection at start-up, the menu, the settings app and back, with the
// program's own switcher.
TEST_F(RootMenu, FromPortSelectionIntoTheSettingsAndBack) {
    ZVN::g_lang = 1;
    ports.fake.add("SN000001", "QORASTICK");
    // With this value stored, port selection opens the only device at start-up without a key
    // press, as the port entry checked below shows.
    ASSERT_TRUE(store_values(0, {{STGID_FTA, "1"}}));
    ZVN::APP_MGR& m = ZVN::the_app;
    m._pf_change_app = s_change_app;
    // As the sketch's setup() builds the start-up instance.
    m._cur_app = s_change_app(m, 11, App_SelectPort::ARG_STARTUP, App_SelectPort::ARG_STARTUP);
    // One pass as the program does it: the clock moves, the current app runs, then a pending
    // switch is carried out. True means that a switch took place; false means that the time ran
    // out first.
    auto serve = [&](uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += PASS_MS) {
            ZVNSYS::TestClock::advance(PASS_MS);
            m.get()->loop();
            if (m.process_request()) return true;
        }
        return false;
    };
    ASSERT_TRUE(serve(1000));
    // The cast gives null when another app is running, so it also checks which app the switcher
    // created.
    auto* menu = dynamic_cast<App_RootMenu*>(m.get());
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(0, m._cur_app);
    EXPECT_EQ("5: Select SERIAL port[SN000001]", row_text(menu->_trm_list, 5));

    ZVN::the_keyboard->push('4');
    ASSERT_TRUE(serve(1000));
    ASSERT_NE(nullptr, dynamic_cast<App_Settings*>(m.get()));
    EXPECT_EQ(10, m._cur_app);
    // The settings app is still alive, so its request to apply the values must not be there yet.
    EXPECT_FALSE(ZVN::take_update_settings_request());

    ZVN::the_keyboard->push(KEY_BTN_A_LONG);
    ASSERT_TRUE(serve(1000));
    // Fetched again because the switch built a new menu; the earlier pointer belongs to one that
    // is gone.
    menu = dynamic_cast<App_RootMenu*>(m.get());
    ASSERT_NE(nullptr, menu);
    // The id 10 passed on leaving has travelled through the switcher and selected row 3.
    EXPECT_EQ(3, menu->_listview.get_selected_index()); // the settings entry
    // The switcher destroyed the settings app on the way back, which raised the flag.
    EXPECT_TRUE(ZVN::take_update_settings_request());
}

} // namespace
