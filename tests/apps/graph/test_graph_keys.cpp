// The graph app's screens and a key that comes while one of them runs: it
// goes through the frame's rules as any key does.
#include <filesystem>
#include <optional>
#include <vector>

#include "apps/graph/app_graph.hpp"
#include "apps/graph/scr_wsns_db.hpp"
#include "apps/graph/scr_wsns_graphs.hpp"
#include "apps/graph/scr_yul_fifo.hpp"
#include "core/cui/zvn_keys.hpp"
#include "tests/apps/graph/graph_app_fixture.hpp"
#include "tests/support/shell/tab_keys_rig.hpp"

using namespace ZVNCUI;

namespace {

using DB = App_Graph::SCR_WSNS_DB;

// Each case of the table below starts the graph app on one tab, brings it to the wanted screen and
// hands its keys to the rig, which types one of them while that screen runs. The fixture adds the
// log folder guard to the rig. Its helpers read the app's inner state through unchecked casts, so
// they hold only while the expected tab and screen are up.
class GraphKeys : public termtest::TabKeysRig {
protected:
    // Optional, so that the guard can be made after the base SetUp, when dir is used, and dropped
    // at a chosen point of TearDown.
    std::optional<graphtest::LogFolderGuard> log_folder;

    void SetUp() override {
        TabKeysRig::SetUp();
        ZVN::g_lang = 1;
        log_folder.emplace(dir / "log");
    }
    void TearDown() override {
        TabKeysRig::TearDown();
        // Dropped after the base TearDown, so the guard outlasts whatever the base still tears
        // down.
        log_folder.reset();
    }
    // The cast is unchecked: valid only once start<App_Graph> has run.
    App_Graph& graph() { return static_cast<App_Graph&>(*app); }
};

template <class S>
S& screen(App_Graph& a) {
    // S must be the type of the screen now in _hndlr_dc; nothing checks it here. The table keeps
    // to this by pairing zoom with tab 1, sub_screen with tab 2 and help_page with tab 3.
    return static_cast<S&>(*a._hndlr_dc);
}
int help_page(App_Graph& a) { return screen<App_Graph::SCR_HELP>(a)._page; }
int zoom(App_Graph& a) { return screen<App_Graph::SCR_YUL_FIFO>(a)._K; }
int sub_screen(App_Graph& a) { return screen<DB>(a)._current; }

// Passed to start like a tab number; being neither 2 nor any other tab of the table, it skips the
// database steps of the loop.
constexpr int OPENING = -1;

TEST_F(GraphKeys, AKeyThatComesWhileAScreenRunsGoesThroughTheFrame) {
    struct Case {
        const char* what;
        int tab;
        int sub;         // of the database screen (SUB_FATAL: no database)
        bool name_entry; // the 24-hour screen takes a node's name
        std::vector<int> before; // typed in the pass before
        int typed;               // comes while the screen runs
        // Both false means that the screen itself takes the key, as with space on the help page.
        // In the table ESC after ESC and a long A leave, and a long C resets.
        bool leaves, resets;
        // Null where the key leaves or resets; want is then not looked at.
        int (*shows)(App_Graph&) = nullptr; // what the screen's own key changed
        int want = 0;
    } const cases[] = {
        {"opening: ESC, then ESC", OPENING, DB::SUB_NONE, false, {KEY_ESC}, KEY_ESC, true, false},
        {"opening: C long", OPENING, DB::SUB_NONE, false, {}, KEY_BTN_C_LONG, false, true},
        {"accelerometer: ESC, then ESC", 1, DB::SUB_NONE, false, {KEY_ESC}, KEY_ESC, true, false},
        {"accelerometer: A long", 1, DB::SUB_NONE, false, {}, KEY_BTN_A_LONG, true, false},
        {"accelerometer: up zooms", 1, DB::SUB_NONE, false, {}, KEY_UP, false, false, zoom, 2},
        {"help: ESC, then ESC", 3, DB::SUB_NONE, false, {KEY_ESC}, KEY_ESC, true, false},
        {"help: C long", 3, DB::SUB_NONE, false, {}, KEY_BTN_C_LONG, false, true},
        {"help: space turns the page", 3, DB::SUB_NONE, false, {}, ' ', false, false, help_page, 1},
        {"node list: ESC, then ESC", 2, DB::SUB_NODES, false, {KEY_ESC}, KEY_ESC, true, false},
        {"node list: C long", 2, DB::SUB_NODES, false, {}, KEY_BTN_C_LONG, false, true},
        {"node list: right goes on", 2, DB::SUB_NODES, false, {}, KEY_RIGHT, false, false, sub_screen,
         DB::SUB_24HRS},
        {"day list: A long", 2, DB::SUB_DAYS, false, {}, KEY_BTN_A_LONG, true, false},
        {"day list: ESC, then ESC", 2, DB::SUB_DAYS, false, {KEY_ESC}, KEY_ESC, true, false},
        {"live: ESC, then ESC", 2, DB::SUB_LIVE, false, {KEY_ESC}, KEY_ESC, true, false},
        {"live: C long", 2, DB::SUB_LIVE, false, {}, KEY_BTN_C_LONG, false, true},
        {"live: B goes on", 2, DB::SUB_LIVE, false, {}, KEY_BTN_B, false, false, sub_screen, DB::SUB_24HRS},
        {"24 hours: ESC, then ESC", 2, DB::SUB_24HRS, false, {KEY_ESC}, KEY_ESC, true, false},
        {"24 hours: A long", 2, DB::SUB_24HRS, false, {}, KEY_BTN_A_LONG, true, false},
        {"24 hours: B goes on", 2, DB::SUB_24HRS, false, {}, KEY_BTN_B, false, false, sub_screen, DB::SUB_LIVE},
        {"name entry: C long", 2, DB::SUB_24HRS, true, {}, KEY_BTN_C_LONG, false, true},
        {"name entry: ESC ends it, then ESC", 2, DB::SUB_24HRS, true, {KEY_ESC}, KEY_ESC, true, false},
        {"no database: ESC, then ESC", 2, DB::SUB_FATAL, false, {KEY_ESC}, KEY_ESC, true, false},
        {"no database: C long", 2, DB::SUB_FATAL, false, {}, KEY_BTN_C_LONG, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before start, since the app comes up with this folder. The path under "missing" is
        // how a case gets to SUB_FATAL; that sub-screen is not requested by hand.
        graphtest::LogFolderGuard::set_log((dir / (c.sub == DB::SUB_FATAL ? "missing/log" : "log")).string());
        start<App_Graph>(c.tab);
        // Forgets what starting the app may have requested, so that only the case's keys count.
        clear_request();
        step();
        if (c.tab == 2 && c.sub != DB::SUB_FATAL) {
            // The request takes effect in the next pass, hence a second step before the sub-screen
            // is checked.
            screen<DB>(graph())._requested = c.sub;
            step();
        }
        if (c.tab == 2) {
            // Fatal on purpose: the cast to subscr_24hrs below relies on the sub-screen being the
            // one the case names.
            ASSERT_EQ(c.sub, sub_screen(graph()));
        }
        if (c.name_entry) {
            auto& day = static_cast<DB::subscr_24hrs&>(*screen<DB>(graph())._hndlr_dc);
            day._b_name_entry = true;
        }
        typed_while_the_screen_runs(graph(), c.before, c.typed, c.leaves, c.resets);
        // Looked at after the key's pass: one KEY_UP on the accelerometer must leave zoom at 2,
        // and B on the live screen must have moved sub_screen to SUB_24HRS.
        if (c.shows) {
            EXPECT_EQ(c.want, c.shows(graph()));
        }
    }
}

} // namespace
