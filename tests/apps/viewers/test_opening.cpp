// The packet monitor's frame and opening screen: title, tabs, the list of
// monitors with their explanations, the button remapping and leaving.
#include "core/cui/zvn_keys.hpp"
#include "viewer_rig.hpp"

using namespace ZVNCUI;
using namespace viewtest;

namespace {

class MonitorTest : public ViewerRig {
protected:
    void SetUp() override {
        ViewerRig::SetUp();
        // Set before the app starts, because the texts expected below are the ones for language 1.
        ZVN::g_lang = 1;
        start<App_Zuvurir>();
        step();
    }
    int tab() { return z()._tabs->current_tab(); }
};

TEST_F(MonitorTest, OpensOnTheListOfMonitors) {
    EXPECT_EQ("ZORVANE®KESTRA Simple Monitor: ---", title());
    EXPECT_EQ("/---\\/Zuvurir\\/YUL\\/NESK\\", row_text(z()._trm_tabs, 0).substr(2));
    EXPECT_EQ("1: Zuvurir", main_row(1));
    EXPECT_EQ("2: Simple Monitor for ZORVANE YUL", main_row(2));
    EXPECT_EQ("3: Simple Monitor for ZORVANE NESK", main_row(3));
    EXPECT_EQ("    ↑/Long:BACK         SELECT/--                ↓/RST", row_text(z()._trm_nav, 0));
    // The height depends on the tab: 300 here, 400 once the packet list is open.
    EXPECT_EQ(300, z()._trm_main.rect.h);
    EXPECT_EQ(ZVNTAB::FONT_LOG_OPENING, z()._trm_log.font_id);
    // The same number comes back as the second half of the request when ESC leaves the app.
    EXPECT_EQ(4, z()._app_id);
    EXPECT_EQ(&z()._trm_main, z()._ptermMain);
    steps(40);
    save_screen("monitor_opening");
}

TEST_F(MonitorTest, SelectionExplainsAndAChoiceOpensItsTab) {
    const struct {
        std::vector<int> keys;
        const char* note; // the start of the explanation
        // In the third case three C and one A and one C give rows 1, 2, 3, 2, 3, so it also shows
        // that A moves up.
        int tab;
    } cases[] = {
        {{KEY_BTN_C}, "Displays a list of many types", 1},
        {{KEY_BTN_C, KEY_BTN_C}, "Displays information on ZORVANE YUL", 2},
        {{KEY_BTN_C, KEY_BTN_C, KEY_BTN_C, KEY_BTN_A, KEY_BTN_C}, "Displays information on ZORVANE NESK", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        // The case before ended on another tab, so the list has to be opened again.
        z().request_tab(0);
        step();
        for (int k : c.keys) {
            keys({k});
            step();
        }
        EXPECT_EQ(0u, row_text(z()._trm_log, 0).find(c.note)) << row_text(z()._trm_log, 0);
        keys({KEY_BTN_B});
        step();
        // The choice takes effect after a delay: the opening tab is still current after
        // steps(300), and the chosen one is current after 12 more.
        steps(300);
        EXPECT_EQ(0, tab());
        steps(12);
        EXPECT_EQ(c.tab, tab());
    }
}

TEST_F(MonitorTest, EscLeavesTheSoloViewThenTheApp) {
    z().request_tab(1);
    step();
    frame(node_packet(0x82000001));
    // Both keys are handled in one pass: C selects row 1, then B opens that node's view.
    keys({KEY_BTN_C, KEY_BTN_B});
    step();
    auto& v = static_cast<App_Zuvurir::SCR_ZUVURIR&>(*z()._hndlr_dc)._view;
    ASSERT_TRUE(v._b_solo);
    steps(600);
    keys({KEY_ESC});
    step();
    EXPECT_FALSE(v._b_solo);
    // A first value of 0 means no request to leave, so this ESC was used up by closing the node's
    // view.
    EXPECT_EQ(0, request().first);
    ZVNSYS::TestClock::advance(490);
    keys({KEY_ESC});
    step();
    EXPECT_EQ(std::make_pair(-1, 4), request());
}

TEST_F(MonitorTest, ComingBackToTheListStartsItAfresh) {
    z().request_tab(1);
    step();
    frame(node_packet(0x82000001));
    // This sort moves _sort_key on from 0, so the zero expected at the end shows a real reset.
    keys({KEY_BTN_B_LONG});
    step();
    z().request_tab(3);
    step();
    z().request_tab(1);
    step();
    // Fetched after the return to the tab, so that it refers to the handler in use now and not to
    // one from the first visit.
    auto& v = static_cast<App_Zuvurir::SCR_ZUVURIR&>(*z()._hndlr_dc)._view;
    EXPECT_EQ(0, v._entry_count);
    EXPECT_EQ(0, v._sort_key);
    EXPECT_EQ("", main_row(0));
}

} // namespace
