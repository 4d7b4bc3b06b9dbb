// The interactive-settings screen against the simulated module: the
// explanation screen, the mode monitor (banner, "+++", prompts, the exit
// notice) and what leaving does to the pins, the module and the baud rate.
#include "apps/terminal/app_interactive.hpp"

#include "core/cui/zvn_keys.hpp"
#include "host/shell_menu/zvn_stgtables.hpp"
#include "tests/support/console_capture.hpp"
#include "term_rig.hpp"

using namespace ZVNCUI;
using shelltest::row_text;
using shelltest::screen_text;
using Mon = App_Interactive::ModeMonitor;

namespace {

class InteractiveTest : public termtest::TermRig {
protected:
    App_Interactive& ia() { return static_cast<App_Interactive&>(*app); }
    bool live() { return ia().is_hndlr(&App_Interactive::hndlr_main_screen); }
    int state() { return ia()._monitor ? ia()._monitor->state : -1; }
    bool prompt() { return ia()._monitor && ia()._monitor->prompt; }
    std::string main_text() { return screen_text(ia()._trm_main); }

    // Starts the app and goes on to the live screen with Enter.
    void start_live() {
        ZVN::g_lang = 1;
        start<App_Interactive>();
        step();
        keys({KEY_ENTER, KEY_LF});
        step();
        ASSERT_TRUE(live());
        sent.clear();
    }
    // Passes until the monitor is in the mode (at most ms).
    bool until_in_mode(uint32_t ms) {
        for (uint32_t t = 0; t < ms && state() != Mon::ST_IN_MODE; t += PASS_MS) step();
        return state() == Mon::ST_IN_MODE;
    }
};

TEST_F(InteractiveTest, ExplanationScreenKeys) {
    struct Case {
        int key;
        bool go_live;
        bool leaves;
    } cases[] = {
        {KEY_ENTER, true, false},        {KEY_BTN_A, true, false},      {KEY_BTN_B, true, false},
        {KEY_BTN_C, true, false},        {KEY_BTN_B_LONG, true, false}, {KEY_BTN_C_LONG, true, false},
        {mouse_code(MOUSE_L_UP, 320, 200), true, false},
        {mouse_code(MOUSE_L_UP, 320, 470), false, false}, // on the button legend
        {mouse_code(MOUSE_L_DOWN, 320, 200), false, false},
        {'x', false, false},             {KEY_ESC, false, true},        {KEY_BS, false, true},
        {KEY_BTN_A_LONG, false, true},
    };
    ZVN::g_lang = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ZVN::the_app.exit(0, 0);
        start<App_Interactive>();
        EXPECT_TRUE(ia()._trm_expl.is_visible());
        EXPECT_FALSE(ia()._trm_main.is_visible());
        keys({c.key, 'y'});
        step();
        EXPECT_EQ(c.go_live, live());
        EXPECT_EQ(c.go_live, ia()._trm_main.is_visible());
        EXPECT_EQ(!c.go_live, ia()._trm_expl.is_visible());
        EXPECT_EQ(c.leaves ? std::make_pair(-1, 8) : std::make_pair(0, 0), request());
        EXPECT_EQ("", sent_text()); // keys after it are dropped with the screen
    }
    start<App_Interactive>();
    const ZVNTERM::ITerm& e = ia()._trm_expl;
    EXPECT_EQ(40, e.cols());
    EXPECT_EQ(12, e.rows());
    EXPECT_EQ(0u, row_text(e, 0).rfind("Set ZORVANE modlue to Interactive setti", 0));
    EXPECT_EQ("Press Middle button or [Enter] to Go", row_text(e, e.last_row()));
    EXPECT_EQ("     --/Long:MENU       to Intrctv mode/--        --/--", row_text(ia()._trm_nav, 0));
}

TEST_F(InteractiveTest, BannerInTimeEntersTheModeWithoutPlusPlusPlus) {
    start_live();
    EXPECT_EQ(" Input +++/Long:MENU       Zoom/--          Wrt Firm/--", row_text(ia()._trm_nav, 0));
    step(); // the first quiet pass: aux pin on, reset
    EXPECT_EQ(Mon::ST_WAIT_BANNER, state());
    EXPECT_TRUE(aux_active);
    ASSERT_TRUE(until_in_mode(1000));
    EXPECT_EQ(ZVNMODSIM::Mode::Interactive, core.mode());
    EXPECT_EQ(std::string::npos, sent_text().find('+'));
    EXPECT_NE(std::string::npos, main_text().find("!INF ENTERING CONFIG MODE"));
    EXPECT_NE(std::string::npos, main_text().find(" a: set Application ID (0x67720102)"));
    EXPECT_EQ(ia()._u16col_fg, ia()._trm_main.default_fg);
    // The aux pin is let go 100 ms later.
    steps(90);
    EXPECT_TRUE(aux_active);
    steps(30);
    EXPECT_FALSE(aux_active);
    EXPECT_EQ(Mon::ST_IN_MODE, state());
}

TEST_F(InteractiveTest, NoBannerSendsExactlyThreePlusesFourHundredMillisecondsApart) {
    ignore_aux = true;
    start_live();
    for (int i = 0; i < 10 && state() == Mon::ST_START; i++) step();
    // The aux pin goes on as the 1 s wait for the banner starts.
    const auto calls = fake.calls();
    uint32_t t_pin = 0;
    for (const auto& c : calls)
        if (c.name == "FT_SetBitMode" && !t_pin) t_pin = c.t_ms;
    ASSERT_NE(0u, t_pin);
    EXPECT_EQ(0x528A, ia()._trm_main.default_fg);
    while (sent.empty() && now() < t_pin + 1500) {
        EXPECT_EQ(Mon::ST_WAIT_BANNER, state());
        step();
    }
    EXPECT_EQ(Mon::ST_IN_MODE, state());
    ASSERT_EQ("+++", sent_text());
    EXPECT_GT(sent[0].first - t_pin, 1000u);
    EXPECT_LE(sent[0].first - t_pin, 1000u + PASS_MS);
    EXPECT_EQ(400u, sent[1].first - sent[0].first);
    EXPECT_EQ(400u, sent[2].first - sent[1].first);
    // The module took it as its own escape.
    steps(60);
    EXPECT_EQ(ZVNMODSIM::Mode::Interactive, core.mode());
    EXPECT_NE(std::string::npos, main_text().find("!INF ENTERING CONFIG MODE"));
    steps(2000);
    EXPECT_EQ("+++", sent_text());
    EXPECT_EQ(Mon::ST_IN_MODE, state());
}

TEST_F(InteractiveTest, AtAPromptEscGoesToTheModule) {
    start_live();
    ASSERT_TRUE(until_in_mode(1000));
    steps(200);
    text_keys("a");
    steps(30);
    ASSERT_TRUE(prompt());
    EXPECT_NE(std::string::npos, main_text().find("Input Application ID (HEX:32bit):"));
    keys({KEY_BTN_A_LONG});
    step();
    EXPECT_EQ(0, request().first); // ignored at a prompt
    keys({KEY_ESC});
    step();
    EXPECT_EQ(0, request().first);
    EXPECT_EQ("a\x1b", sent_text());
    // The module leaves the prompt (new lines): ESC leaves the screen again.
    steps(30);
    EXPECT_FALSE(prompt());
    keys({KEY_ESC});
    step();
    EXPECT_EQ(std::make_pair(-1, 8), request());
    EXPECT_EQ("a\x1b", sent_text());
}

TEST_F(InteractiveTest, ExitNoticeLeavesOneSecondLater) {
    start_live();
    ASSERT_TRUE(until_in_mode(1000));
    steps(200);
    text_keys("X");
    steps(30);
    EXPECT_EQ(Mon::ST_LEAVING, state());
    EXPECT_NE(std::string::npos, main_text().find("!INF EXIT INTERACTIVE MODE."));
    EXPECT_FALSE(steps(900));
    EXPECT_TRUE(steps(200));
    EXPECT_EQ(std::make_pair(-1, 8), request());
}

TEST_F(InteractiveTest, PatternsMatchWithinOneBatchOnly) {
    start_live();
    ASSERT_TRUE(until_in_mode(1000));
    steps(200);
    // Split by a quiet pass: no match.
    fake.inject(termtest::ADAPTER, "!INF EX");
    steps(12);
    fake.inject(termtest::ADAPTER, "IT\r\n");
    steps(12);
    EXPECT_EQ(Mon::ST_IN_MODE, state());
    // "INPUT" and later ":" on one line, in lower case too.
    fake.inject(termtest::ADAPTER, "input value:");
    steps(12);
    EXPECT_TRUE(prompt());
    fake.inject(termtest::ADAPTER, "\r\n!inf reset system.\r\n");
    steps(12);
    EXPECT_FALSE(prompt());
    EXPECT_EQ(Mon::ST_LEAVING, state());
}

TEST_F(InteractiveTest, LeavingReleasesThePinResetsTheModuleAndRestoresTheBaud) {
    ASSERT_TRUE(store_values(7, {{STGID_BAU, "38400"}}));
    start_live();
    EXPECT_EQ(38400u, adapter_baud());
    EXPECT_EQ(38400, ZVN::bl_transport().get_normal_baud());
    for (int i = 0; i < 10 && state() == Mon::ST_START; i++) step();
    EXPECT_TRUE(aux_active);
    const uint32_t restarts = core.restarts();
    leave_app();
    EXPECT_FALSE(aux_active);
    EXPECT_EQ(restarts + 1, core.restarts());
    EXPECT_EQ(115200u, adapter_baud());
    EXPECT_EQ(115200, ZVN::bl_transport().get_normal_baud());
    // The module restarted its application at the normal rate.
    ZVNSYS::TestClock::advance(10);
    sync();
    EXPECT_EQ(ZVNMODSIM::Mode::Application, core.mode());
}

// On a board UART a BAU the tty does not take leaves the port at its rate;
// the explanation screen says so in its place, in the screen's language,
// the prompt to go on kept; the console says it once.
TEST_F(InteractiveTest, ARateTheTtyDoesNotTakeIsSaidOnTheExplanationScreen) {
    // Rates of other lengths give words of other lengths: each shows whole.
    const struct {
        int lang;
        int bau;
    } cases[] = {{1, 100000}, {0, 100000}, {1, 9601}, {0, 9601}, {1, 999999}, {0, 999999}};
    for (const auto& c : cases) {
        const int lang = c.lang;
        SCOPED_TRACE(std::to_string(lang) + " " + std::to_string(c.bau));
        TearDown();
        SetUp();
        ZVN::g_lang = lang;
        zvntest::Pty pty;
        termtest::open_tty(dev, pty);
        const std::string bau = std::to_string(c.bau);
        ASSERT_TRUE(store_values(7, {{STGID_BAU, bau.c_str()}}));
        zvntest::ConsoleCapture console;
        start<App_Interactive>();
        step();
        steps(100); // drawn
        save_screen("interactive_baud_" + std::to_string(c.bau) + (lang ? "_en" : "_jp"));
        EXPECT_EQ(termtest::tty_speed(pty), B115200);
        const ZVN::PortWords w = ZVN::refused_baud_words({"serial0", c.bau, 115200}, lang);
        const ZVNTERM::ITerm& e = ia()._trm_expl;
        int row = 0;
        EXPECT_EQ(termtest::unspaced(shelltest::row_group(e, row, "")), termtest::unspaced(w.what)) << screen_text(e);
        EXPECT_EQ(termtest::unspaced(shelltest::row_group(e, row, "")), termtest::unspaced(w.todo)) << screen_text(e);
        EXPECT_EQ(lang ? "Press Middle button or [Enter] to Go" : "      中ボタンまたは[Enter]で進む",
                  row_text(e, e.last_row()));
        const std::string said = console.text();
        EXPECT_EQ(termtest::occurrences(said, "*** " + w.what), 1) << said;
        EXPECT_EQ(termtest::occurrences(said, "*** " + w.todo), 1) << said;
        keys({KEY_ENTER});
        step();
        EXPECT_TRUE(live());
    }
}

TEST_F(InteractiveTest, ZoomedViewMovesVerticallyOnly) {
    start_live();
    ASSERT_TRUE(until_in_mode(1000));
    keys({KEY_BTN_B});
    step();
    ASSERT_TRUE(ia()._b_zoom);
    EXPECT_EQ(27, ia()._trm_main.rows());
    const ZVNARD::Viewport& v = ia()._trm_main.view;
    keys({KEY_DOWN});
    step();
    EXPECT_EQ(432, v.scroll_y);
    keys({KEY_RIGHT, KEY_UP});
    step();
    EXPECT_EQ(0, v.scroll_x);
    EXPECT_EQ(0, v.scroll_y);
    EXPECT_EQ("", sent_text());
    // Text below row 13 (pixel 448) pulls the view down.
    fake.inject(termtest::ADAPTER, "\x1b[20;1Hz");
    steps(12);
    EXPECT_EQ(432, v.scroll_y);
}

} // namespace
