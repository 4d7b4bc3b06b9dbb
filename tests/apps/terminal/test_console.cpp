// The serial terminal against the simulated module: keys to bytes, the ESC
// double press, the zoomed view, wrap, reset and the baud rate.
#include "apps/terminal/app_console.hpp"

#include "apps/terminal/zvn_term_common.hpp"
#include "core/cui/zvn_keys.hpp"
#include "host/shell_menu/zvn_stgtables.hpp"
#include "tests/support/console_capture.hpp"
#include "term_rig.hpp"

using namespace ZVNCUI;
using shelltest::row_text;

namespace {

class ConsoleTest : public termtest::TermRig {
protected:
    App_Console& con() { return static_cast<App_Console&>(*app); }
    void start_console() {
        start<App_Console>();
        step();
        sent.clear();
    }
    // Feeds the main terminal as received bytes.
    void receive(const std::string& s) {
        for (char c : s) the_uart_queue.push((unsigned char)c);
        step();
    }
};

TEST_F(ConsoleTest, KeysGoToTheModuleAsBytes) {
    struct Case {
        std::vector<int> keys;
        std::string bytes;
    } cases[] = {
        {{'a', 'Z', '~'}, "aZ~"},
        {{KEY_ENTER, KEY_LF}, "\r\n"},
        {{0, 26, 28, 127}, std::string("\0\x1a\x1c\x7f", 4)},
        {{KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT}, "\x1b[A\x1b[B\x1b[C\x1b[D"},
        {{128, 255, KEY_PAGE_UP, KEY_PAGE_DOWN}, ""},
        {{mouse_code(MOUSE_L_DOWN, 10, 100), mouse_code(MOUSE_L_UP, 10, 100), mouse_code(MOUSE_MOVE, 1, 1)}, ""},
    };
    start_console();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        sent.clear();
        for (int k : c.keys) ZVN::the_keyboard->push(k);
        step();
        EXPECT_EQ(c.bytes, sent_text());
        EXPECT_EQ(0, request().first);
    }
    // The module's echo comes back onto the screen.
    text_keys("hello\r\n");
    steps(60);
    EXPECT_NE(std::string::npos, shelltest::screen_text(con()._trm_main).find("hello"));
}

TEST_F(ConsoleTest, PlusKeySendsThreePlusesFourHundredMillisecondsApart) {
    start_console();
    keys({KEY_BTN_A});
    step();
    ASSERT_EQ(3u, sent.size());
    for (size_t i = 0; i < 3; i++) EXPECT_EQ('+', sent[i].second);
    EXPECT_EQ(400u, sent[1].first - sent[0].first);
    EXPECT_EQ(400u, sent[2].first - sent[1].first);
    // The module takes it as its escape into the settings mode.
    steps(60);
    EXPECT_EQ(ZVNMODSIM::Mode::Interactive, core.mode());
    EXPECT_NE(std::string::npos, shelltest::screen_text(con()._trm_main).find("ENTERING CONFIG MODE"));
}

TEST_F(ConsoleTest, EscPressedTwiceQuicklyLeaves) {
    struct Case {
        const char* name;
        int first;          // key before the ESC
        uint32_t gap_ms;    // virtual time between them
        bool leaves;
        std::string bytes;  // sent for both keys
    } cases[] = {
        {"499 ms", KEY_ESC, 499, true, "\x1b"},
        {"500 ms", KEY_ESC, 500, false, "\x1b\x1b"},
        {"right press, 499 ms", mouse_code(MOUSE_R_DOWN, 5, 5), 499, true, ""},
        {"right press, 500 ms", mouse_code(MOUSE_R_DOWN, 5, 5), 500, false, "\x1b"},
        {"left press", mouse_code(MOUSE_L_DOWN, 5, 5), 10, false, "\x1b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVN::the_app.exit(0, 0);
        ZVNSYS::TestClock::advance(5000);
        start_console();
        keys({c.first});
        step();
        ZVNSYS::TestClock::advance(c.gap_ms - PASS_MS);
        keys({KEY_ESC, 'x'});
        step();
        EXPECT_EQ(c.leaves ? std::make_pair(-1, 1) : std::make_pair(0, 0), request());
        // Leaving stops at the ESC: the key after it waits for a later pass.
        EXPECT_EQ(c.bytes + (c.leaves ? "" : "x"), sent_text());
        EXPECT_EQ(c.leaves ? 1 : 0, ZVN::the_keyboard->count());
        ZVN::the_keyboard->clear();
    }
}

TEST_F(ConsoleTest, ButtonsLeaveOrStartTheWriter) {
    struct Case {
        int key;
        std::pair<int, int> req;
    } cases[] = {{KEY_BTN_A_LONG, {-1, 1}}, {KEY_BTN_C, {7, 0x1001}}};
    for (const Case& c : cases) {
        ZVN::the_app.exit(0, 0);
        start_console();
        keys({c.key, 'q'});
        step();
        EXPECT_EQ(c.req, request());
        EXPECT_EQ("q", sent_text()); // key handling goes on
    }
}

TEST_F(ConsoleTest, ResetClearsTheScreenAndTheModuleShowsItsBanner) {
    start_console();
    receive("old text\r\n");
    const uint32_t restarts = core.restarts();
    keys({KEY_BTN_C_LONG});
    step();
    EXPECT_EQ(restarts + 1, core.restarts());
    steps(60);
    const std::string screen = shelltest::screen_text(con()._trm_main);
    EXPECT_EQ(std::string::npos, screen.find("old text"));
    EXPECT_EQ("!INF ZORVANE SIM APP V1-00-0, SID=0x81000001, LID=0x78", row_text(con()._trm_main, 0));
}

TEST_F(ConsoleTest, ZoomedViewMovesWithArrowsAndFollowsTheCursor) {
    start_console();
    keys({KEY_BTN_B});
    step();
    ASSERT_TRUE(con()._b_zoom);
    auto view = [&] { return std::make_pair(int(con()._trm_main.view.scroll_x), int(con()._trm_main.view.scroll_y)); };
    EXPECT_EQ(std::make_pair(0, 0), view());

    // Arrows go round the four corners and send nothing.
    const std::pair<int, std::pair<int, int>> moves[] = {
        {KEY_RIGHT, {208, 0}}, {KEY_DOWN, {208, 144}}, {KEY_LEFT, {0, 144}}, {KEY_UP, {0, 0}}};
    for (auto& [key, at] : moves) {
        keys({key});
        step();
        EXPECT_EQ(at, view());
    }
    EXPECT_EQ("", sent_text());

    // The cursor at pixel x 616 stays in view, at 624 the view jumps right.
    receive(std::string(77, 'x'));
    EXPECT_EQ(std::make_pair(0, 0), view());
    receive("x");
    EXPECT_EQ(std::make_pair(208, 0), view());
    // Row 27 (pixel y 432) pulls the view down; home brings both back.
    receive("\r" + std::string(27, '\n'));
    EXPECT_EQ(std::make_pair(0, 144), view());
    receive("\x1b[H");
    EXPECT_EQ(std::make_pair(0, 0), view());
}

TEST_F(ConsoleTest, ZoomKeepsTheText) {
    start_console();
    receive("first line\r\nsecond \x1b[1mline\x1b[0m");
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        keys({KEY_BTN_B});
        step();
        EXPECT_EQ(i == 0, con()._b_zoom);
        EXPECT_EQ(i == 0 ? 36 : 30, con()._trm_main.rows());
        EXPECT_EQ(106, con()._trm_main.cols());
        // Row 0 holds the module's start-up banner.
        EXPECT_EQ("first line", row_text(con()._trm_main, 1));
        EXPECT_EQ("second line", row_text(con()._trm_main, 2));
        EXPECT_TRUE(con()._trm_main.line(2)[7].attr & ZVNTERM::ATTR_BOLD);
    }
}

// Pixels of the main terminal's rectangle round its text grid that are not
// the terminal's background.
int margin_residue(const ZVNARD::ZVNTerm_M5_Console& t) {
    const ZVNARD::RGBA bg = ZVNARD::RGBA::from565(t.default_bg);
    const int x0 = t.rect.x + t.text_x, x1 = x0 + t.cols() * t.pitch_w;
    const int y0 = t.rect.y + t.text_y, y1 = y0 + t.rows() * t.pitch_h;
    int n = 0;
    for (int y = t.rect.y; y < t.rect.y + t.view.h; y++)
        for (int x = t.rect.x; x < t.rect.x + t.view.w; x++)
            if ((x < x0 || x >= x1 || y < y0 || y >= y1) && !(M5.Lcd.pixel(x, y) == bg)) n++;
    return n;
}

TEST_F(ConsoleTest, ScreenShowsOnlyWhatTheTerminalDraws) {
    // What the previous app left on the LCD.
    M5.Lcd.fillRect(0, 0, 640, 480, ZVNARD::RGBA(255, 255, 255));
    start_console();
    steps(100);
    save_screen("console_entered");
    EXPECT_EQ(0, margin_residue(con()._trm_main)) << "the previous screen shows round the terminal";

    // Zoom on and off again: the zoomed glyphs must not stay in the margins.
    receive("first line\r\nsecond line\r\n");
    for (int i = 0; i < 2; i++) {
        keys({KEY_BTN_B});
        steps(100);
    }
    ASSERT_FALSE(con()._b_zoom);
    save_screen("console_zoom_off");
    EXPECT_EQ(0, margin_residue(con()._trm_main)) << "the zoomed view shows round the terminal";
}

TEST_F(ConsoleTest, WrapTogglesTheMainTerminalAndTheLegend) {
    struct Case {
        int lang;
        const char* on;
        const char* off;
    } cases[] = {
        {1, "  STG(+++)/Long:MENU      Zoom/Wrap[ON]       FirmWrt/RST",
         "  STG(+++)/Long:MENU      Zoom/Wrap        　 FirmWrt/Rst"},
        {0, " 設定(+++)/長押:MENU    ズーム/折返[ON]      ﾌｧｰﾑ書換/ﾘｾｯﾄ",
         " 設定(+++)/長押:MENU    ズーム/折返        　ﾌｧｰﾑ書換/ﾘｾｯﾄ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        ZVN::g_lang = c.lang;
        start_console();
        const std::string title = row_text(con()._trm_title, 0);
        EXPECT_EQ(c.on, row_text(con()._trm_nav, 0));
        EXPECT_EQ(1, con()._trm_main.auto_wrap);
        for (int i = 0; i < 2; i++) {
            keys({KEY_BTN_B_LONG});
            step();
            EXPECT_EQ(i == 0 ? c.off : c.on, row_text(con()._trm_nav, 0));
            EXPECT_EQ(i == 0 ? 0 : 1, con()._trm_main.auto_wrap);
            EXPECT_EQ(title, row_text(con()._trm_title, 0));
        }
        EXPECT_EQ("", sent_text());
    }
    EXPECT_EQ("ZORVANE®KESTRA ﾀｰﾐﾅﾙ", row_text(con()._trm_title, 0));
}

TEST_F(ConsoleTest, BaudFromTheSettingsWhileRunningThen115200) {
    ASSERT_TRUE(store_values(1, {{STGID_BAU, "38400"}}));
    start_console();
    EXPECT_EQ(38400u, adapter_baud());
    EXPECT_EQ(38400, ZVN::bl_transport().get_normal_baud());
    // A reset keeps the terminal's rate.
    keys({KEY_BTN_C_LONG});
    step();
    EXPECT_EQ(38400u, adapter_baud());
    leave_app();
    EXPECT_EQ(115200u, adapter_baud());
    EXPECT_EQ(115200, ZVN::bl_transport().get_normal_baud());
}

// On a board UART a BAU the tty does not take leaves the port at its rate,
// a reset too; the screen says so at its top and the console once, in the
// screen's language. A rate it takes says nothing.
TEST_F(ConsoleTest, ARateTheTtyDoesNotTakeIsSaidOnTheScreenAndTheConsole) {
    struct Case {
        int lang;
        const char* bau;
        bool refused;
        speed_t speed; // the tty's, in the terminal and after a reset
    } cases[] = {
        {1, "100000", true, B115200},
        {0, "100000", true, B115200},
        // Other lengths of the words: each shows whole at the screen's top.
        {1, "9601", true, B115200},
        {0, "9601", true, B115200},
        {1, "999999", true, B115200},
        {0, "999999", true, B115200},
        {0, "38400", false, B38400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lang) + " " + c.bau);
        TearDown();
        SetUp();
        ZVN::g_lang = c.lang;
        zvntest::Pty pty;
        termtest::open_tty(dev, pty);
        ASSERT_TRUE(store_values(1, {{STGID_BAU, c.bau}}));
        zvntest::ConsoleCapture console;
        start_console();
        steps(100); // drawn
        save_screen(std::string("terminal_baud_") + c.bau + (c.lang ? "_en" : "_jp"));
        EXPECT_EQ(termtest::tty_speed(pty), c.speed);
        ZVN::RefusedBaud r{"serial0", std::atoi(c.bau), 115200};
        const ZVN::PortWords w = ZVN::refused_baud_words(r, c.lang);
        int row = 0;
        EXPECT_EQ(termtest::unspaced(shelltest::row_group(con()._trm_main, row, "")),
                  c.refused ? termtest::unspaced(w.what + w.todo) : "");
        const std::string said = console.text();
        for (const std::string& line : {w.what, w.todo})
            EXPECT_EQ(termtest::occurrences(said, "*** " + line), c.refused ? 1 : 0) << said;
        keys({KEY_BTN_C_LONG});
        step();
        EXPECT_EQ(termtest::tty_speed(pty), c.speed);
    }
}

TEST_F(ConsoleTest, ColoursFromTheSettingsNeverTransparent) {
    // The default foreground (white) draws as 0xFFDF on the settings' background.
    start_console();
    EXPECT_EQ(0xFFDF, con()._trm_main.default_fg);
    EXPECT_EQ(0x5806, con()._trm_main.default_bg);
    EXPECT_EQ(0x5806, con()._trm_title.default_fg);
    EXPECT_EQ(0xFFDF, con()._trm_title.default_bg);
}

} // namespace
