// The tabbed-app frame through a small app of three tabs: the key rules on
// the virtual clock, the hook's remapping, the handler protocol, layouts,
// colours, the refresh pace, the opening list and the parser feed.
#include "apps/tabframe/zvn_tabframe.hpp"

#include <string>
#include <vector>

#include "core/cui/zvn_keys.hpp"
#include "core/term/zvn_term_null.hpp"
#include "host/shell_menu/zvn_stgtables.hpp"
#include "tests/support/pane_shown.hpp"
#include "tests/support/shell/module_rig.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

using namespace ZVNCUI;
using shelltest::row_text;

namespace {

// What the screens did, in order.
std::vector<std::string> g_events;

// Declared ahead because the screens below take App_TabTest as their template argument and hold a
// reference to it. Bodies that touch its members have to come after the class is complete.
class App_TabTest;

// A tab screen that writes its setup and leave to g_events and passes the keys it reads to the
// app. ID tells the two probe tabs apart in the event strings.
template <int ID>
struct ScrProbe : ZVNTAB::TabScreen<App_TabTest> {
    static constexpr int SCR_ID = ID;
    int loops = 0;
    explicit ScrProbe(App_TabTest& a) : TabScreen(a) {}
    void setup() override { g_events.push_back("setup " + std::to_string(ID)); }
    void loop() override;
    // The pass count goes into the event, so a screen object reused on a second entry would show
    // up as a count that carries on from the first visit.
    void leave() override { g_events.push_back("leave " + std::to_string(ID) + " after " + std::to_string(loops)); }
};

// The number in the middle is the tab the item opens: choosing the second item ends in "setup 2".
// Each text is a Japanese and English pair, and g_lang 1 picks the English one.
const ZVNTAB::OpeningList::Item ITEMS[] = {
    {{{L"一", L"One"}}, 1, {{L"一番目", L"The first"}}},
    {{{L"二", L"Two"}}, 2, {{L"二番目", L"The second"}}},
};

// The screen of tab 0. It records no events, so an empty g_events means that neither probe tab has
// been entered.
struct ScrOpen : ZVNTAB::TabScreen<App_TabTest> {
    static constexpr int SCR_ID = 0;
    ZVNTAB::OpeningList list{8};
    explicit ScrOpen(App_TabTest& a) : TabScreen(a) {}
    void setup() override;
    void loop() override;
};

// The two rectangles share a border at y = 340: the upper one is 40 + 300, and the lower one runs
// from there to 456. The layout test shifts this border, so its expected numbers follow from
// these.
constexpr ZVNTAB::FrameSpec SPEC = {9, 512, 48, {0, 40, 640, 300}, {0, 340, 640, 116}, false, 1, 0};

class App_TabTest : public ZVNTAB::TabFrame<App_TabTest> {
public:
    // Keys the screen saw, and the hook's remapping.
    std::vector<int> seen;
    // Off by default, so the other tests see the frame's own key rules without the hook.
    bool remap = false;

    explicit App_TabTest(int initial_tab = -1) : TabFrame(SPEC, initial_tab) {}
    // The tab is closed here and not left to the base destructor, because the current screen
    // refers to this object and its handlers are members of this class. By the time the base
    // destructor runs, `seen` and the rest of the derived part are gone.
    ~App_TabTest() override { close_tab(); }
    void setup() override {
        load_settings();
        setup_screen();
        save_layout();
        // The position in this list is the tab number used by request_tab, the initial tab and
        // ITEMS: 0 is the opening screen, 1 is A and 2 is B.
        add_tabs({{L"---", &App_TabTest::hndr_SCR_OPEN}, {L"A", &App_TabTest::hndr_A}, {L"B", &App_TabTest::hndr_B}});
        set_title(L"Test\x1b[0m", L": ---");
    }
    // KEEP leaves the key as it is, TAKEN swallows it, and another value is the code that replaces
    // it. With remap on, a waiting KEY_BTN_A reaches the screen as KEY_UP and the 'z' behind it
    // does not arrive.
    int frame_key(int k) {
        if (!remap) return KEEP;
        if (k == KEY_BTN_A) return KEY_UP;
        if (k == 'z') return TAKEN;
        return KEEP;
    }
    void hndr_SCR_OPEN(unsigned ev, unsigned) { run_tab<ScrOpen>(ev); }
    void hndr_A(unsigned ev, unsigned) { run_tab<ScrProbe<1>>(ev); }
    void hndr_B(unsigned ev, unsigned) { run_tab<ScrProbe<2>>(ev); }
};

template <int ID>
void ScrProbe<ID>::loop() {
    loops++;
    // Empties the queue in one pass, so `seen` holds, in order, just what the frame left for the
    // screen. A key the frame used itself is missing from it.
    for (int k; (k = ZVN::the_keyboard->get_a_byte()) != KEY_NONE;) _app.seen.push_back(k);
}

void ScrOpen::setup() {
    // An offset of 0 puts the border back at the saved rectangles, whatever layout the tab shown
    // before had chosen.
    _app.shift_layout(0, ZVNTAB::FONT_LOG_OPENING);
    _app.set_nav(L"legend");
    list.show(_app, ITEMS, 2, 3);
}
void ScrOpen::loop() { list.loop(_app); }

class TabFrameTest : public termtest::TermRig {
protected:
    void SetUp() override {
        TermRig::SetUp();
        // The event list is a global and outlives each test, so it has to start empty here.
        g_events.clear();
    }
    App_TabTest& t() { return static_cast<App_TabTest&>(*app); }
    // The request only takes effect in a pass, so one is run here. On return the new screen has
    // had its setup and its first loop.
    void to_tab(int i) {
        t().request_tab(i);
        step();
    }
};

// Two ESCs less than 500 ms apart leave the app, and a right button release counts as an ESC in
// either place. The first key still reaches the screen, while the second is used up by leaving. At
// exactly 500 ms the pair no longer counts and both keys arrive.
TEST_F(TabFrameTest, EscRightReleaseAndButtonsByTheClock) {
    const int ESC = KEY_ESC, RUP = mouse_code(MOUSE_R_UP, 10, 10), RDN = mouse_code(MOUSE_R_DOWN, 10, 10);
    struct Case {
        const char* name;
        int first, second;
        uint32_t gap_ms;
        bool leaves;
        std::vector<int> seen; // keys that reached the screen
    } cases[] = {
        {"ESC ESC 499 ms", ESC, ESC, 499, true, {ESC}},
        {"ESC ESC 500 ms", ESC, ESC, 500, false, {ESC, ESC}},
        {"right release then ESC", RUP, ESC, 300, true, {RUP}},
        {"ESC then right release", ESC, RUP, 499, true, {ESC}},
        {"right press does not count", RDN, ESC, 100, false, {RDN, ESC}},
        {"A long", 'x', KEY_BTN_A_LONG, 1000, true, {'x'}},
        {"B long reaches the screen", 'x', KEY_BTN_B_LONG, 1000, false, {'x', KEY_BTN_B_LONG}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start<App_TabTest>();
        to_tab(1);
        clear_request();
        // 600 ms is longer than the 500 ms window, so the last ESC of one case cannot pair with
        // the first key of the next.
        steps(600); // apart from any earlier ESC
        keys({c.first});
        step();
        // The step after the second key moves the clock by PASS_MS itself, so that much is taken
        // off here. The two keys are then handled exactly gap_ms apart, which the 499 and 500 ms
        // cases depend on.
        ZVNSYS::TestClock::advance(c.gap_ms - PASS_MS);
        keys({c.second});
        step();
        // Leaving shows as the request (-1, 9), and (0, 0) means that nothing was requested.
        EXPECT_EQ(c.leaves ? std::make_pair(-1, 9) : std::make_pair(0, 0), request());
        EXPECT_EQ(c.seen, t().seen);
        clear_request();
    }
}

// The long press is used up by the frame and restarts the module once, without leaving the app.
// The 'q' queued behind it still reaches the screen in the same pass.
TEST_F(TabFrameTest, ButtonCLongResetsTheModule) {
    start<App_TabTest>();
    to_tab(1);
    // Taken after the start, so that only a restart caused by the key is counted.
    const uint32_t restarts = core.restarts();
    keys({KEY_BTN_C_LONG, 'q'});
    step();
    EXPECT_EQ(restarts + 1, core.restarts());
    EXPECT_EQ(std::vector<int>{'q'}, t().seen);
    EXPECT_EQ(0, request().first);
}

TEST_F(TabFrameTest, RemappedKeyIsPoppedBeforeItsCodeIsPushed) {
    start<App_TabTest>();
    to_tab(1);
    t().remap = true;
    // A full queue: pushing first would push out the oldest waiting key.
    const int cap = ZVN::the_keyboard->capacity();
    keys({KEY_BTN_A, 'z'});
    std::vector<int> want;
    // Starts at 2 because KEY_BTN_A and 'z' already hold two places; the letters, from 'c' on,
    // fill the rest up to cap.
    for (int i = 2; i < cap; i++) {
        keys({'a' + i % 26});
        want.push_back('a' + i % 26);
    }
    ASSERT_EQ(cap, ZVN::the_keyboard->count());
    // The replacement code joins the end of the queue, so KEY_UP is read after the letters that
    // were already waiting.
    want.push_back(KEY_UP);
    step();
    EXPECT_EQ(want, t().seen);
}

TEST_F(TabFrameTest, EachEntryBuildsAFreshScreenAndLeavingRunsItsLeave) {
    start<App_TabTest>();
    EXPECT_EQ(std::vector<std::string>{}, g_events); // the opening screen is no probe
    to_tab(1);
    // Adds five passes to the one that entered the tab, which gives "after 6". The pass that
    // switches to tab 2 no longer runs the loop of the old screen.
    steps(30);
    to_tab(2);
    to_tab(1);
    app.reset(); // the app's destructor leaves the current tab
    // A tab entered in a pass also runs its loop in that pass.
    const std::vector<std::string> want = {"setup 1", "leave 1 after 6", "setup 2", "leave 2 after 1",
                                           "setup 1", "leave 1 after 1"};
    EXPECT_EQ(want, g_events);
}

// Tab 2 is the last one, so 3 is just past the end and -1 asks for none. Both end on the opening
// screen, which logs nothing.
TEST_F(TabFrameTest, InitialTabIsEnteredWhenItExists) {
    const std::pair<int, std::vector<std::string>> cases[] = {
        {2, {"setup 2"}}, {3, {}}, {-1, {}}};
    for (const auto& [tab, want] : cases) {
        SCOPED_TRACE(tab);
        // The old app goes before the events are cleared, because its destructor logs a leave when
        // a probe tab is open. In the other order, the "leave 2" of the first case would land in
        // the list of the next.
        app.reset();
        g_events.clear();
        start<App_TabTest>(tab);
        step();
        EXPECT_EQ(want, g_events);
        EXPECT_EQ(tab == 2 ? 2 : 0, t()._tabs->current_tab());
    }
}

// to_main is the height in pixels that moves from the log to the main terminal: with 100, main
// grows from 300 to 400, and the log shrinks from 116 to 16 and starts at 440. The cases run on
// one app, and 80 after 100 gives 380, not 480, so shifts count from the saved layout and do not
// add up. The row counts follow from 20 pixel rows, as in 380 / 20 = 19.
TEST_F(TabFrameTest, LayoutsMoveTheBorderFromTheSavedRectangles) {
    struct Case {
        int to_main;
        uint8_t log_font;
        ZVNARD::Rect main, log;
        int main_rows;
    } cases[] = {
        {100, ZVNTAB::FONT_LOG, {0, 40, 640, 400}, {0, 440, 640, 16}, 20},
        {80, ZVNTAB::FONT_LOG, {0, 40, 640, 380}, {0, 420, 640, 36}, 19},
        {0, ZVNTAB::FONT_LOG_OPENING, {0, 40, 640, 300}, {0, 340, 640, 116}, 15},
    };
    start<App_TabTest>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to_main);
        // Leaves text in the main terminal, so the empty row 0 checked below proves that a shift
        // also clears it.
        t()._trm_main << "residue";
        t().shift_layout(c.to_main, c.log_font);
        auto same = [](ZVNARD::Rect a, ZVNARD::Rect b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; };
        EXPECT_TRUE(same(c.main, t()._trm_main.rect));
        EXPECT_TRUE(same(c.log, t()._trm_log.rect));
        EXPECT_EQ(c.log_font, t()._trm_log.font_id);
        EXPECT_EQ(ZVNTAB::FONT_MAIN, t()._trm_main.font_id);
        EXPECT_EQ(c.main_rows, t()._trm_main.rows());
        EXPECT_EQ("", row_text(t()._trm_main, 0));
    }
}

TEST_F(TabFrameTest, SettingsColoursGiveTheTerminalsTheirColours) {
    // Stored before the start, because the app reads its settings in setup().
    ASSERT_TRUE(store_values(uint8_t(appid_to_slotid(SPEC.app_id)), {{STGID_FGC, "FFFFFF"}, {STGID_BGC, "000080"}}));
    start<App_TabTest>();
    // The colours are 16-bit with 5, 6 and 5 bits: the blue 0x80 of "000080" loses its low three
    // bits and becomes 0x10. The title bar takes the pair swapped, and the 0x8410 behind the tabs
    // is the grey 808080.
    const uint16_t white = ZVNARD::COLOR_WHITE, navy = 0x0010;
    EXPECT_EQ(white, t()._u16col_fg);
    EXPECT_EQ(navy, t()._u16col_bg);
    EXPECT_EQ(white, t()._trm_main.default_fg);
    EXPECT_EQ(navy, t()._trm_title.default_fg);
    EXPECT_EQ(white, t()._trm_title.default_bg);
    EXPECT_EQ(navy, t()._trm_tabs.default_fg);
    EXPECT_EQ(0x8410, t()._trm_tabs.default_bg);
}

TEST_F(TabFrameTest, TerminalsAreRefreshedAtMostOncePer33Ms) {
    start<App_TabTest>();
    step();
    steps(40);
    // The last refresh happened in one of these passes; find it.
    t()._trm_title << "x";
    uint32_t waited = 0;
    // The limit of 40 ms is above the 33 ms pace, so a refresh that never comes ends the loop and
    // fails the assertion below instead of hanging.
    while (t()._trm_title.dirty && waited < 40) {
        step();
        waited += PASS_MS;
    }
    ASSERT_FALSE(t()._trm_title.dirty);
    const uint32_t at = now();
    t()._trm_title << "y";
    // The clock is set directly and loop() called by hand, because step() would move the time by
    // PASS_MS and could not hit 32 and 33 ms exactly.
    ZVNSYS::TestClock::set(at + 32);
    t().loop();
    EXPECT_TRUE(t()._trm_title.dirty);
    ZVNSYS::TestClock::set(at + 33);
    t().loop();
    EXPECT_FALSE(t()._trm_title.dirty);
}

TEST_F(TabFrameTest, OpeningListExplainsTheSelectionAndOpensItsTab) {
    ZVN::g_lang = 1;
    start<App_TabTest>();
    step();
    EXPECT_EQ("legend", row_text(t()._trm_nav, 0));
    // Nothing is selected at first, so the first press lands on item one and the second press on
    // item two.
    keys({KEY_BTN_C}); // down: the first item
    step();
    EXPECT_NE(std::string::npos, row_text(t()._trm_log, 0).find("The first"));
    keys({KEY_BTN_C});
    step();
    EXPECT_NE(std::string::npos, row_text(t()._trm_log, 0).find("The second"));
    keys({KEY_BTN_B}); // Enter
    step();
    // The choice completes more than 300 ms after it was made; the tab bar
    // switches at its next check.
    steps(300);
    EXPECT_EQ(std::vector<std::string>{}, g_events);
    step();
    step();
    EXPECT_EQ(std::vector<std::string>{"setup 2"}, g_events);
    EXPECT_EQ(2, t()._tabs->current_tab());
}

// The tabbed apps' titles and legends, both languages, at the frame's
// sizes: each shows whole, its cells in the attributes the terminal gives
// the same text written straight on a row wide enough.
TEST_F(TabFrameTest, TitlesAndLegendsShowWholeInTheirAttributes) {
    // The suffix may be null, for a title that is only a name. It goes to set_title as it is and
    // counts as empty text in the expected row.
    struct Title {
        const wchar_t *name, *suffix;
    } titles[] = {
        {L"簡易モニタ\x1b[0m", L": ---"}, {L"Simple Monitor\x1b[0m", L": ---"},
        {L"簡易モニタ\x1b[0m", L": Zuvurir ｸﾞﾗﾝｻｰ"}, {L"Simple Monitor\x1b[0m", L": Zuvurir"},
        {L"簡易モニタ\x1b[0m", L": YULパケット確認"}, {L"Simple Monitor\x1b[0m", L": YUL Packet Mon"},
        {L"簡易モニタ\x1b[0m", L": NESKパケット確認"}, {L"Simple Monitor\x1b[0m", L": NESK Packet Mon"},
        {L"ｺﾏﾝﾀﾞｰ\x1b[0m", L":---"}, {L"Commander\x1b[0m", L":ZORVANE"}, {L"ｺﾏﾝﾀﾞｰ\x1b[0m", L":NOTICE"},
        {L"グラフ表示\x1b[0m", nullptr}, {L"Graph view\x1b[0m", nullptr},
        {L"グラフ表示\x1b[0m", L":加速度ﾘｱﾙﾀｲﾑｸﾞﾗﾌ"}, {L"Graph view\x1b[0m", L":Accel realtime graph"},
        {L"グラフ表示\x1b[0m", L":センサーグラフ"}, {L"Graph view\x1b[0m", L":Sensor Graph"},
        // An escape that changes the attribute, and a title that fills the
        // row exactly once its escapes take no cell.
        {L"\x1b[7mName\x1b[0m in reverse", L": \x1b[1mbold\x1b[0m"},
        {L"\x1b[1m1234567890123456789012345678901234567890\x1b[0m", L":234567890123456789012345"},
    };
    const wchar_t* legends[] = {
        L"    ↑/長押:戻る           選択/--                ↓/ﾘｾｯﾄ",
        L"    ↑/Long:BACK         SELECT/--                ↓/RST",
        L"     ↑/長押:戻る          決定/ｿｰﾄ               ↓/ﾘｾｯﾄ",
        L"     ↑/Long:BACK         ELECT/SORT              ↓/RST",
        L"     --/長押:戻る            --/--                --/ﾘｾｯﾄ",
        L"     --/Long:BACK            --/--                --/RST",
        L"     --/Long:Back            --/--                --/RST",
        L"    --/長押:戻る             --/--                --/ﾘｾｯﾄ",
        L"    --/Long:BACK             --/--                --/RST",
        L"    ↑/長押:戻る           決定/--                ↓/ﾘｾｯﾄ",
        L" --/長押:戻る     次ページ/--                --/ﾘｾｯﾄ",
        L" --/Long:BACK         NEXT/--                --/RST",
        L"        ↑/長押:戻る       決定/ソート            ↓/ﾘｾｯﾄ",
        L"        ↑/Long:BACK     SELECT/SORT            ↓/RST",
        L"        ↑/長押:戻る       決定/--                ↓/ﾘｾｯﾄ",
        L"        ↑/Long:BACK     SELECT/--                ↓/RST",
        L"   ｽﾞｰﾑ↑/長押:戻る       PAUSE/ﾃﾞﾓﾃﾞｰﾀ       ｽﾞｰﾑ↓/ﾘｾｯﾄ",
        L"   Zoom↑/Long:BACK       PAUSE/demo data     Zoom↓/RST",
        L"    ZOOM↑/Long:BACK       LIVE/NODES         ZOOM↓/RST",
        L"    ｽﾞｰﾑ↑/長押:戻る       ﾗｲﾌﾞ/一覧          ｽﾞｰﾑ↓/ﾘｾｯﾄ",
        L"    ZOOM↑/Long:BACK       24Hr/Nodes         ZOOM↓/RST",
        L"    ｽﾞｰﾑ↑/長押:戻る     24時間/一覧          ｽﾞｰﾑ↓/ﾘｾｯﾄ",
        L"    ｽﾞｰﾑ↑/長押:戻る          --/--            ｽﾞｰﾑ↓/ﾘｾｯﾄ",
    };
    // The row as the terminal gives it to text written straight.
    auto same_cells = [](const ZVNTERM::ITerm& pane, const std::wstring& text) {
        // One row of 200 cells, wide enough that none of these texts wraps, so its cells can serve
        // as the reference.
        ZVNTERM::ITermNull wide(200, 1);
        wide << text.c_str();
        const ZVNTERM::GBuffer &got = pane.line(0), &want = wide.line(0);
        // Comparing the lengths first also keeps the index below within both rows.
        if (got.length() != want.length()) return false;
        // Attributes are compared as well as characters, so an escape that is lost or applied to
        // the wrong cells fails even when the text reads right.
        for (int i = 0; i < int(got.length()); i++)
            if (got[i].chr != want[i].chr || got[i].attr != want[i].attr) return false;
        return true;
    };
    start<App_TabTest>();
    step();
    for (const Title& c : titles) {
        // set_title puts TITLE_HEAD in front of the name itself, so the expected text needs it
        // too. All titles go to the same app one after another, so remains of a longer one would
        // show here.
        const std::wstring text = std::wstring(ZVNTAB::TITLE_HEAD) + c.name + (c.suffix ? c.suffix : L"");
        SCOPED_TRACE(zvntest::utf8_of(text));
        t().set_title(c.name, c.suffix);
        EXPECT_EQ(zvntest::pane_chars(t()._trm_title), zvntest::chars_to_show(text));
        EXPECT_TRUE(same_cells(t()._trm_title, text));
    }
    for (const wchar_t* legend : legends) {
        SCOPED_TRACE(zvntest::utf8_of(legend));
        t().set_nav(legend);
        EXPECT_EQ(zvntest::pane_chars(t()._trm_nav), zvntest::chars_to_show(legend));
        EXPECT_TRUE(same_cells(t()._trm_nav, legend));
    }
}

// The input mixes a frame closed by 'X', stray text, a frame from the helper and an unfinished
// ":12". Only the two complete frames give a payload, in order, yet the queue is emptied to the
// end, unfinished part included.
TEST_F(TabFrameTest, FeedFramesHandsOverEachCompletePayload) {
    ZVNSERCMD::AsciiParser parser(512);
    const std::string in = ":0102X" + std::string("junk\r\n") + ZVNTEST::ascii_frame({0xAB, 0xCD, 0xEF}) + ":12";
    for (char c : in) the_uart_queue.push(uint8_t(c));
    std::vector<ZVNTEST::Bytes> got;
    // The bytes are copied inside the callback, so the comparison does not depend on the payload
    // staying valid while the parser goes on to the next frame.
    ZVNTAB::feed_frames(parser, [&](const ZVNSERCMD::Payload& p) { got.emplace_back(p.begin(), p.end()); });
    const std::vector<ZVNTEST::Bytes> want = {{0x01, 0x02}, {0xAB, 0xCD, 0xEF}};
    EXPECT_EQ(want, got);
    EXPECT_TRUE(the_uart_queue.empty());
}

} // namespace
