/*
 * Drives a tab bar with queued key and mouse codes, a simulated clock and a recording terminal,
 * then checks the screen, the tab handlers' log and the codes left in the queue. A click on
 * another tab opens a [YES]/[NO] prompt, and accepting it sends event 2 to the old tab's handler
 * and then event 0 to the new one's. A press takes effect only in a check_events() call made more
 * than 300 ms later, so the tests alternate pushing codes, polling and advancing the clock.
 */
#include "core/cui/zvn_tabs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utils/zvn_lang.hpp"
#include "tests/core/cui/cui_fixture.hpp"

using namespace ZVNCUI;
using cuitest::M;
using cuitest::RecTerm;

namespace {

// The class passes itself to its base so that its own member functions can be given to add() as
// tab handlers. A move from the first tab to the second logs "a2", "b0": the tab being left hears
// first.
struct TabApp : ZVN::APP_HNDLR<TabApp> {
    std::vector<std::string> log; // handler letter and event
    void hndr_a(unsigned ev, unsigned) { log.push_back("a" + std::to_string(ev)); }
    void hndr_b(unsigned ev, unsigned) { log.push_back("b" + std::to_string(ev)); }
    void hndr_c(unsigned ev, unsigned) { log.push_back("c" + std::to_string(ev)); }
};

// Tabs: "/Info\" at columns 2-7, "/Log\" at 8-12, "/漢字\" at 13-18.
class TabsTest : public cuitest::CuiTest {
protected:
    RecTerm term{64, 2};
    TabApp app;
    ZVN_WidSet_Tabs tabs{&app, term};

    void SetUp() override {
        CuiTest::SetUp();
        tabs.add(L"Info", &TabApp::hndr_a);
        tabs.add(L"Log", &TabApp::hndr_b);
        tabs.add(L"漢字", &TabApp::hndr_c);
        tabs.update_view();
    }
    void TearDown() override {
        // The language is global and a failed ASSERT can end a test early, so the reset is done
        // here, where it runs in either case.
        ZVN::g_lang = 0;
        CuiTest::TearDown();
    }
    void click(int col) { push({M(MOUSE_MOVE, col, 0), M(MOUSE_L_DOWN, col, 0), M(MOUSE_L_UP, col, 0)}); }
};

TEST_F(TabsTest, FirstTabIsEnteredAndLaterTabsFollowEachOther) {
    EXPECT_EQ(app.log, std::vector<std::string>{"a0"});
    EXPECT_EQ(tabs._tabs[1]->_x, 8);
    EXPECT_EQ(tabs._tabs[2]->_x, 13);
    EXPECT_EQ(tabs._tabs[2]->_width, 6);
    // The 15 counts characters, not columns: 6 + 5 + 4 characters, while the two wide ones make
    // the tabs span 17 columns.
    EXPECT_EQ(term.text(0, 2, 15), L"/Info\\/Log\\/漢字\\");
    using namespace ZVNTERM;
    EXPECT_EQ(term.attr_at(0, 2), ATTR_REVERSE | ATTR_BG_SET | (7 << 4) | ATTR_FG_SET | 1); // current
    EXPECT_EQ(term.attr_at(0, 8), ATTR_REVERSE | ATTR_BG_SET | (7 << 4));
}

// Timed key sequences from the idle bar showing tab 0.
struct Step {
    uint32_t dt;
    std::vector<int> codes; // pushed, then check_events()
    // Expected result of check_events(): true when the prompt opens or is cancelled as well as
    // when the tab switches.
    bool ret;
};
struct Flow {
    const char* name;
    std::vector<Step> steps;
    int tab;
    std::vector<std::string> log;
};

TEST_F(TabsTest, Flows) {
    const std::vector<int> click_log = {M(MOUSE_MOVE, 9, 0), M(MOUSE_L_DOWN, 9, 0), M(MOUSE_L_UP, 9, 0)};
    const std::vector<std::string> switched = {"b0"};
    // In the second flow the click polls false and the prompt opens 301 ms later; 'y' is still
    // pending after 300 ms and acts after 301, so the delay must be exceeded, not just reached.
    // The prompt puts [YES] at columns 6-10 and [NO] at 12-15, which is why columns 7 and 13 hit
    // them. Cancelled flows expect an empty log: the current tab's handler hears nothing of the
    // prompt.
    const Flow flows[] = {
        {"clicking the current tab does nothing",
         {{0, {M(MOUSE_L_DOWN, 3, 0), M(MOUSE_L_UP, 3, 0)}, false}, {301, {}, false}}, 0, {}},
        {"y switches about 300 ms later",
         {{0, click_log, false}, {301, {}, true}, {0, {'y'}, false}, {300, {}, false}, {1, {}, true}}, 1,
         {"a2", "b0"}},
        {"Y too", {{0, click_log, false}, {301, {}, true}, {0, {'Y'}, false}, {301, {}, true}}, 1, {"a2", "b0"}},
        {"ESC cancels", {{0, click_log, false}, {301, {}, true}, {0, {KEY_ESC}, false}, {301, {}, true}}, 0, {}},
        {"n cancels", {{0, click_log, false}, {301, {}, true}, {0, {'n'}, false}, {301, {}, true}}, 0, {}},
        {"Enter takes [YES], selected first",
         {{0, click_log, false}, {301, {}, true}, {0, {KEY_ENTER, KEY_LF}, false}, {301, {}, true}}, 1,
         {"a2", "b0"}},
        {"an arrow selects [NO], then Enter cancels",
         {{0, click_log, false}, {301, {}, true}, {0, {KEY_LEFT}, false}, {0, {KEY_ENTER}, false}, {301, {}, true}},
         0, {}},
        {"two arrows come back to [YES]",
         {{0, click_log, false}, {301, {}, true}, {0, {KEY_DOWN}, false}, {0, {KEY_UP}, false},
          {0, {KEY_ENTER}, false}, {301, {}, true}},
         1, {"a2", "b0"}},
        {"clicking [YES]",
         {{0, click_log, false}, {301, {}, true}, {0, {M(MOUSE_L_DOWN, 7, 0), M(MOUSE_L_UP, 7, 0)}, false},
          {301, {}, true}},
         1, {"a2", "b0"}},
        {"clicking [NO]",
         {{0, click_log, false}, {301, {}, true}, {0, {M(MOUSE_L_DOWN, 13, 0)}, false}, {301, {}, true}}, 0, {}},
        {"the third tab",
         {{0, {M(MOUSE_L_DOWN, 17, 0)}, false}, {301, {}, true}, {0, {'y'}, false}, {301, {}, true}}, 2,
         {"a2", "c0"}},
    };
    for (const Flow& f : flows) {
        SCOPED_TRACE(f.name);
        TabApp a;
        RecTerm t(64, 2);
        // The fixture's own tabs object is not polled in this test, so only bar takes codes from
        // the shared queue.
        ZVN_WidSet_Tabs bar(&a, t);
        bar.add(L"Info", &TabApp::hndr_a);
        bar.add(L"Log", &TabApp::hndr_b);
        bar.add(L"漢字", &TabApp::hndr_c);
        // Adding the first tab already logged "a0"; clearing leaves only what the flow causes.
        a.log.clear();
        int k = 0;
        for (const Step& s : f.steps) {
            advance(s.dt);
            for (int c : s.codes) keys.push(c);
            EXPECT_EQ(bar.check_events(), s.ret) << "step " << k++;
        }
        EXPECT_EQ(bar.current_tab(), f.tab);
        EXPECT_FALSE(bar.is_confirming());
        EXPECT_EQ(a.log, f.log);
        EXPECT_TRUE(queue_left().empty());
        advance(1000);
    }
}

TEST_F(TabsTest, PromptInBothLanguages) {
    struct Case { int lang; const wchar_t* text; };
    const Case cases[] = {
        {1, L"Stop current process and move to /Log\\."},
        {0, L"現画面の処理を停止し/Log\\に移動します"},
    };
    for (const Case& c : cases) {
        ZVN::g_lang = c.lang;
        // A failed EXPECT below does not stop the loop, so a prompt left open by the first
        // language must not carry over.
        tabs._b_confirming = 0;
        click(9);
        tabs.check_events();
        advance(301);
        ASSERT_TRUE(tabs.check_events());
        ASSERT_TRUE(tabs.is_confirming());
        tabs.check_events(); // a hover left from the last decision goes
        EXPECT_EQ(term.text(0, 18, int(std::wcslen(c.text))), c.text);
        EXPECT_EQ(term.text(0, 6, 10), L"[YES] [NO]");
        using namespace ZVNTERM;
        EXPECT_EQ(term.attr_at(0, 6), ATTR_REVERSE | ATTR_BG_SET | ATTR_FG_SET | 2);  // selected
        EXPECT_EQ(term.attr_at(0, 12), ATTR_REVERSE | ATTR_BG_SET | ATTR_FG_SET | 7); // the other
        EXPECT_EQ(term.attr_at(0, 1), ATTR_BOLD | ATTR_BG_SET | ATTR_FG_SET | 7);
        keys.push(KEY_ESC);
        tabs.check_events();
        advance(301);
        tabs.check_events();
        EXPECT_FALSE(tabs.is_confirming());
        EXPECT_EQ(term.text(0, 2, 6), L"/Info\\");
    }
}

TEST_F(TabsTest, SpinnerStepsAtMostEvery100msBesideTheSelectedButton) {
    click(9);
    tabs.check_events();
    advance(301);
    tabs.check_events();
    ASSERT_TRUE(tabs.is_confirming());
    std::wstring seen;
    std::vector<uint32_t> when;
    // Polls come every 30 ms: 90 ms is too early for a step, so the changes fall on 120, 240 and
    // 360. The next would be at 480, after the loop.
    for (uint32_t t = 0; t <= 450; t += 30) {
        tabs.check_events();
        wchar_t c = term.line(0)[5].chr;
        if (seen.empty() || c != seen.back()) {
            seen.push_back(c);
            when.push_back(t);
        }
        EXPECT_EQ(term.line(0)[11].chr, L' ');
        advance(30);
    }
    EXPECT_EQ(when, (std::vector<uint32_t>{0, 120, 240, 360}));
    // Two rounds of the four glyphs, so four successive ones are found whatever the starting
    // glyph: "/-\|" matches at index 3.
    const std::wstring cycle = L"-\\|/-\\|/";
    EXPECT_NE(cycle.find(seen), std::wstring::npos) << testing::PrintToString(seen);

    keys.push(KEY_RIGHT);
    tabs.check_events();
    advance(101);
    tabs.check_events();
    EXPECT_EQ(term.line(0)[5].chr, L' ');
    EXPECT_NE(std::wstring(L"-\\|/").find(wchar_t(term.line(0)[11].chr)), std::wstring::npos);
}

TEST_F(TabsTest, CodesAreConsumedWhileConfirming) {
    click(9);
    tabs.check_events();
    advance(301);
    tabs.check_events();
    push({'x', 'q'});
    tabs.check_events(); // 'x' is taken; no button took it, so 'q' waits
    EXPECT_EQ(queue_left(), std::vector<int>{'q'});
    EXPECT_TRUE(tabs.is_confirming());
}

TEST_F(TabsTest, IdleBarLeavesUntakenCodes) {
    // The move is on row 1, off the bar. It stays at the head of the queue, so the 'x' behind it
    // stays too and the order is kept.
    push({M(MOUSE_MOVE, 40, 1), 'x'});
    EXPECT_FALSE(tabs.check_events());
    EXPECT_EQ(queue_left(), (std::vector<int>{M(MOUSE_MOVE, 40, 1), 'x'}));
}

TEST_F(TabsTest, OwnerRequestSwitchesWithoutConfirmation) {
    app.log.clear();
    // No clock advance is needed: a request skips both the press delay and the prompt, and the
    // next poll performs it.
    tabs.request_tab(2);
    EXPECT_TRUE(tabs.check_events());
    EXPECT_EQ(tabs.current_tab(), 2);
    EXPECT_EQ(app.log, (std::vector<std::string>{"a2", "c0"}));
    tabs.request_tab(7); // no such tab: dropped
    EXPECT_FALSE(tabs.check_events());
    EXPECT_EQ(tabs._tab_req, -1);
    EXPECT_EQ(tabs.current_tab(), 2);
}

} // namespace
