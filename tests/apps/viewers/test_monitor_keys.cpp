// The packet monitor's screens and a key that comes while one of them runs:
// it goes through the frame's rules as any key does.
#include <vector>

#include "apps/viewers/app_zuvurir.hpp"
#include "core/cui/zvn_keys.hpp"
#include "tests/support/shell/tab_keys_rig.hpp"
#include "viewer_rig.hpp"

using namespace ZVNCUI;

namespace {

using App = App_Zuvurir;

class MonitorKeys : public termtest::TabKeysRig {
protected:
    // The cast is unchecked, so it holds once start<App>() has made the app, and tests must call
    // that first.
    App& z() { return static_cast<App&>(*app); }
};

// The current handler is cast without a check, so tab 0 must be open here; the two packet list
// helpers below need tab 1 in the same way. The opening list counts its rows from 0 and _selected
// counts from 1, so one Down is expected to give 0 on the opening screen and 1 in the packet list.
int opening_row(App& a) { return static_cast<App::SCR_OPEN&>(*a._hndlr_dc)._list._lv.get_selected_index(); }
App::SCR_ZUVURIR::pkt_data_and_view& list(App& a) { return static_cast<App::SCR_ZUVURIR&>(*a._hndlr_dc)._view; }
int list_row(App& a) { return list(a)._selected; }

TEST_F(MonitorKeys, AKeyThatComesWhileAScreenRunsGoesThroughTheFrame) {
    struct Case {
        const char* what;
        int tab;
        bool solo;               // the packet list shows a node's own view
        std::vector<int> before; // typed in the pass before
        int typed;               // comes while the screen runs
        bool leaves, resets;
        // Left null, it marks a case with no selection to check.
        int (*row)(App&) = nullptr; // the row the screen's own key moves to
        int want_row = 0;
    } const cases[] = {
        {"opening: ESC, then ESC", 0, false, {KEY_ESC}, KEY_ESC, true, false},
        {"opening: C long", 0, false, {}, KEY_BTN_C_LONG, false, true},
        {"opening: A long", 0, false, {}, KEY_BTN_A_LONG, true, false},
        {"opening: down", 0, false, {}, KEY_DOWN, false, false, opening_row, 0},
        {"packet list: ESC, then ESC", 1, false, {KEY_ESC}, KEY_ESC, true, false},
        {"solo view: ESC, then ESC", 1, true, {KEY_ESC}, KEY_ESC, true, false},
        {"packet list: C long", 1, false, {}, KEY_BTN_C_LONG, false, true},
        {"packet list: A long", 1, false, {}, KEY_BTN_A_LONG, true, false},
        {"packet list: down", 1, false, {}, KEY_DOWN, false, false, list_row, 1},
        {"YUL page: ESC, then ESC", 2, false, {KEY_ESC}, KEY_ESC, true, false},
        {"YUL page: A long", 2, false, {}, KEY_BTN_A_LONG, true, false},
        {"NESK page: ESC, then ESC", 3, false, {KEY_ESC}, KEY_ESC, true, false},
        {"NESK page: C long", 3, false, {}, KEY_BTN_C_LONG, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new app for each case keeps a selection or a node's view from reaching the next one.
        start<App>();
        step();
        z().request_tab(c.tab);
        clear_request();
        step();
        if (c.solo) {
            // The node must be listed before the keys come: this pass takes in the packet, then
            // Down selects row 1 and Enter opens it. Enter with no entry under the selection would
            // leave the list as it is.
            for (char ch : ZVNTEST::ascii_frame(viewtest::node_packet(0x82000001))) the_uart_queue.push(uint8_t(ch));
            step();
            ZVN::the_keyboard->push(KEY_DOWN);
            ZVN::the_keyboard->push(KEY_ENTER);
            step();
            ASSERT_TRUE(list(z())._b_solo);
        }
        typed_while_the_screen_runs(z(), c.before, c.typed, c.leaves, c.resets);
        // In this case ESC comes twice: the first one closes the node's view and the second leaves
        // the app, so both effects are checked.
        if (c.solo) {
            EXPECT_FALSE(list(z())._b_solo) << "the first ESC ends the node's view";
        }
        if (c.row) {
            EXPECT_EQ(c.want_row, c.row(z()));
        }
    }
}

} // namespace
