/*
 * Switches the module into its interactive settings mode and then serves as the terminal for it.
 * hndlr_init_screen() shows an explanation and waits for a go, then hndlr_main_screen() creates a
 * ModeMonitor that reads along with the received bytes. monitor_uart() gathers those bytes and
 * steps a state machine at each line end or idle pass: reset with the pin set, wait for the
 * banner, stay in the mode, leave after the exit text. Handlers get event 0 on entry, 1 on each
 * pass and 2 on exit; the main screen's exit releases the pin and resets the module.
 */
#include "apps/terminal/app_interactive.hpp"

#include "apps/terminal/zvn_term_common.hpp"
#include "host/modctrl/zvn_modctrl.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "core/lcd/fonts/zvn_fonts.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_printf.hpp"
#include "host/serial/zvn_serial.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"

namespace {

// Ids 10 to 13 are also used by App_Console, partly for other fonts, so setup_screen() has to
// create them before a terminal uses them.
enum : uint8_t { FONT_MAIN = 10, FONT_ZOOM = 11, FONT_NAV = 12, FONT_TITLE = 13, FONT_EXPL = 14 };

// Main terminal colours while the module is being switched into its mode.
constexpr uint16_t TIMEOUT_BANNER_MS = 1000;
// Least time the pin stays set after the banner matched or "+++" was sent.
constexpr uint16_t TIMEOUT_PIN_MS = 100;
// Time between the exit text and leaving the app, during which the module's last output can still
// be read.
constexpr uint16_t TIMEOUT_LEAVE_MS = 1000;

const ZVN::ML_STR_LITERAL TITLE = {
    {L"\x1b[G\x1b[1mZORVANE\x1b[0m®\x1b[1mKESTRA\x1b[0m ｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞ\x1b[0m",
     L"\x1b[G\x1b[1mZORVANE\x1b[0m®\x1b[1mKESTRA\x1b[0m Interactive settings mode\x1b[0m"}};

const ZVN::ML_STR_LITERAL EXPLANATION = {
    {L"ZORVANEﾓｼﾞｭｰﾙを\x1b[4mｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞ\x1b[0mにします。\r\n"
     L"\r\n"
     L"※ZORVANEは一旦ﾘｾｯﾄされ、ｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞに\r\n"
     L" 移行します。ｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞ未対応の場合は\r\n"
     L" 通常の出力が表示されます。\r\n"
     L"(画面が崩れた場合は[\x1b[7mEnter\x1b[0m]ｷｰで再描画)\r\n"
     L"\r\n",
     L"Set ZORVANE modlue to \x1b[4mInteractive settings mode\x1b[0m.\r\n"
     L"\r\n"
     L"Note: ZORVANE module is reset once and interactive sttings mode."
     L"If firmware does not have the mode, the screen won't show.\r\n"
     L"(Press [\x1b[7mEnter\x1b[0m] key to redraw screen when corrupted.)\r\n"
     L"\r\n"}};
const ZVN::ML_STR_LITERAL GO_PROMPT = {{L"      \x1b[7m中ボタン\x1b[0mまたは[\x1b[7mEnter\x1b[0m]で進む",
                                        L"Press \x1b[7mMiddle button\x1b[0m or [\x1b[7mEnter\x1b[0m] to Go"}};
const ZVN::ML_STR_LITERAL NAV_INIT = {{L"     --/長押:MENU     ｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞ遷移/--        --/-- ",
                                       L"     --/Long:MENU       to Intrctv mode/--        --/-- "}};
const ZVN::ML_STR_LITERAL NAV_MAIN = {{L"   +++入力/長押:MENU     ズーム/--          ﾌｧｰﾑ書換/-- ",
                                       L" Input +++/Long:MENU       Zoom/--          Wrt Firm/-- "}};

// The zoomed 640 x 864 area seen through 640 x 432: the view moves only
// vertically.
constexpr ZVNTRM::ZoomAxis ZOOM_X = {0, 624, 208, 832, 0};
// The area is twice as high as the window, so 864 - 432 = 432 pixels is the shift that shows its
// lower half.
constexpr ZVNTRM::ZoomAxis ZOOM_Y = {0, 432, 432, 864, 432};

} // namespace

// ---- mode monitor ----

App_Interactive::ModeMonitor::ModeMonitor()
    : queue(std::make_unique<ZVNUTILS::FixedQueue<unsigned char, false>>(QUEUE_SIZE)) {}

// A regex_t may be freed only after a successful regcomp(), which is what the two flags record.
App_Interactive::ModeMonitor::~ModeMonitor() {
    if (_has_phase) regfree(&_phase);
    if (_has_prompt) regfree(&_prompt);
}

// When the queue is full the oldest byte gives way, so a long stretch without a line end keeps its
// latest part, where a prompt would stand.
void App_Interactive::ModeMonitor::push(unsigned char c) {
    if (queue->full()) queue->_drop_front();
    queue->_push(c);
}

// Empties the queue into text as a terminated string of at most size - 1 characters; what does not
// fit is dropped as well, so nothing carries over to the next call. Letters a to z become capitals
// and bytes below 0x20 are left out: "Ok\r" gives "OK" and 2. The patterns therefore have to be
// written in capitals.
size_t App_Interactive::ModeMonitor::take_text(char* text, size_t size) {
    size_t n = 0;
    while (!queue->empty()) {
        const unsigned char b = queue->_at(0);
        queue->_drop_front();
        // A line end means the module has moved past its prompt, so ESC goes back to leaving the
        // app until a prompt is matched again.
        if (b == 13 || b == 10) prompt = false;
        if (b < 0x20 || n + 1 >= size) continue;
        text[n++] = char(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
    }
    if (size) text[n] = 0;
    return n;
}

// Replaces a compiled pattern, freeing the former one first. When compilation fails, has stays
// false, so the regex is neither freed again here nor in the destructor. REG_NOSUB fits because
// only match or no match is asked for.
bool App_Interactive::ModeMonitor::_compile(regex_t& re, bool& has, const char* pattern) {
    if (has) regfree(&re);
    has = regcomp(&re, pattern, REG_NOSUB) == 0;
    return has;
}

// ---- app ----

App_Interactive::App_Interactive()
    : _trm_title(80, 1, {0, 0, 640, 24}),
      _trm_main(80, 30, {0, 24, 640, 432}),
      _trm_expl(40, 12, {0, 24, 640, 432}),
      _trm_nav(64, 1, {0, 456, 640, 24}) {
    _app_id = APP_ID;
    _ptermMain = &_trm_main;
}

App_Interactive::~App_Interactive() {
    // Ends the current handler while the members are still whole. From the main screen this
    // releases the pin and resets the module, and it has to happen before the port's rate changes.
    new_hndlr(nullptr);
    ZVNTRM::use_baud(115200);
}

void App_Interactive::setup() {
    if (ZVN::the_settings_menu) ZVN::the_settings_menu->begin(uint8_t(appid_to_slotid(APP_ID)));
    // Kept in a member because hndlr_init_screen(), entered at the end of setup(), is what shows
    // it.
    _refused_baud = ZVNTRM::use_baud(int(sAppData.BAU));
    setup_screen();
    _trm_title << TITLE.get();
    new_hndlr(&App_Interactive::hndlr_init_screen);
}

void App_Interactive::loop() {
    hndlr_loop();
    screen_refresh();
}

void App_Interactive::setup_screen() {
    _u16col_bg = ZVNSHELL::rgb_to_565(sAppData.BGC);
    _u16col_fg = ZVNSHELL::rgb_to_565(sAppData.FGC);
    ZVNFONT::createFontShinonome16_std(FONT_MAIN, 0, 0, 0);
    ZVNFONT::createFontShinonome16_std(FONT_ZOOM, 0, 0, ZVNFONT::OPT_DOUBLE_HEIGHT);
    ZVNFONT::createFontMP10_std(FONT_NAV, 0, 0, ZVNFONT::OPT_DOUBLE_WIDTH | ZVNFONT::OPT_DOUBLE_HEIGHT);
    ZVNFONT::createFontShinonome16_std(FONT_TITLE, 0, 0, 0);
    ZVNFONT::createFontShinonome16_std(FONT_EXPL, 5, 3, 0);
    _trm_expl.set_font(FONT_EXPL);

    _trm_main.set_color(_u16col_fg, _u16col_bg);
    _trm_main.auto_wrap = 0;
    _trm_main.set_cursor(ZVNTERM::ITerm::CURSOR_BLINK);
    _trm_main.set_color_table(ZVNTRM::COLTBL_MAIN);
    // Starting from true makes the toggle in change_screen_font() end in the normal view.
    _b_zoom = true;
    change_screen_font();
    // The main and explanation terminals cover the same rectangle, so both start hidden and each
    // handler shows its own.
    _trm_main.set_visible(false);
    ZVNSHELL::setup_bars(_trm_title, FONT_TITLE, _trm_nav, FONT_NAV, _u16col_fg, _u16col_bg);
    _trm_expl.set_cursor(ZVNTERM::ITerm::CURSOR_HIDDEN);
    _trm_expl.set_visible(false);
    _trm_expl.set_color(_u16col_fg, _u16col_bg);
}

// Both views keep 80 x 30 characters and the text; zooming only swaps in the double-height font
// over a rectangle twice as high. The forced virt_scrctl() call sets the view up without waiting
// for a key.
void App_Interactive::change_screen_font() {
    _b_zoom = !_b_zoom;
    if (_b_zoom) {
        ZVNTRM::refit_keeping_text(_trm_main, 6400, {0, 24, 640, 864}, 640, 432, FONT_ZOOM, 80, 30);
        virt_scrctl(0, true);
    } else {
        ZVNTRM::refit_keeping_text(_trm_main, 6400, {0, 24, 640, 432}, 640, 432, FONT_MAIN, 80, 30);
        _redraw_countdown = 2;
    }
}

void App_Interactive::change_screen_color() {
    static bool i = false;
    i = !i;
    if (i)
        _trm_main.set_color(ZVNSHELL::NAV_FG, ZVNSHELL::DIM_BG);
    else
        _trm_main.set_color(_u16col_fg, _u16col_bg);
    _trm_main.refresh_full();
}

int App_Interactive::virt_scrctl(int key, bool force) {
    static bool ix = false, iy = false;
    if (!_b_zoom) {
        if (force) _redraw_countdown = 2;
        return key;
    }
    bool changed = false;
    key = ZVNTRM::zoom_view_key(key, force, ix, iy, _trm_main, ZOOM_X, ZOOM_Y, changed);
    if (changed) {
        // The zoomed area is no wider than the window, so x stays 0 and only iy moves the view.
        _trm_main.set_view_origin(0, iy ? ZOOM_Y.offset : 0);
        _redraw_countdown = 2;
    }
    return key;
}

void App_Interactive::screen_refresh() {
    static uint32_t u32mills = 0;
    ZVNTRM::paced_refresh(u32mills, _redraw_countdown, _trm_main, {&_trm_expl, &_trm_nav, &_trm_title});
}

// Takes one received byte, or -1 for a pass without any; other values are ignored. Bytes are only
// collected until CR, LF or -1 arrives, then the gathered text is taken and the state advances at
// most one step. The -1 calls matter: they let timeouts run out while the module is silent, and
// they let a prompt that has no line end be matched.
void App_Interactive::monitor_uart(int c) {
    if (!_monitor) return;
    ModeMonitor& m = *_monitor;
    if (c >= 0 && c < 256) {
        m.push((unsigned char)c);
        if (c != 13 && c != 10) return;
    } else if (c != -1) {
        return;
    }

    char text[257];
    const size_t n = m.take_text(text, sizeof text);

    ZVN::IZvnBlProtocol& link = ZVN::bl_transport();
    switch (m.state) {
    // The text taken on this step is not looked at, as it dates from before the reset. The pin is
    // set before the reset so that the module finds it set when it starts, and the emptied screen
    // is drawn in the switching colours first.
    case ModeMonitor::ST_START:
        m.timeout.set_timeout(TIMEOUT_BANNER_MS);
        m.timeout.start();
        _trm_main.set_color(ZVNSHELL::LOG_FG, ZVNSHELL::BAR_BG);
        _trm_main.clear_screen();
        _trm_main.refresh_full();
        link.setpin(true);
        m.state = ModeMonitor::ST_WAIT_BANNER;
        m.set_phase_pattern(ModeMonitor::RE_BANNER);
        link.reset_module();
        _trm_main.clear_screen();
        break;
    case ModeMonitor::ST_WAIT_BANNER: {
        bool sent = false;
        // Without a banner within 1000 ms "+++" is sent as the other way in, and the state moves
        // on as if the banner had come. A module that lacks the mode thus ends up here too, and
        // its normal output is shown.
        if (m.timeout.is_timeout()) {
            ZVNTRM::send_plus3();
            sent = true;
        }
        if (sent || m.match_phase(text)) {
            m.timeout.set_timeout(TIMEOUT_PIN_MS);
            m.timeout.start();
            m.set_phase_pattern(ModeMonitor::RE_EXIT);
            m.set_prompt_pattern(ModeMonitor::RE_PROMPT);
            m.state = ModeMonitor::ST_IN_MODE;
            _trm_main.set_color(_u16col_fg, _u16col_bg);
            _trm_main.refresh_full();
        }
        break;
    }
    case ModeMonitor::ST_IN_MODE:
        // The time is checked only at a line end or an idle pass, so the pin is released at the
        // first of these after 100 ms. Later steps repeat the call with the same value.
        if (m.timeout.is_timeout()) link.setpin(false);
        if (m.match_phase(text)) {
            m.timeout.set_timeout(TIMEOUT_LEAVE_MS);
            m.timeout.start();
            m.state = ModeMonitor::ST_LEAVING;
        }
        // Empty text is not tested, so idle passes after a prompt leave the flag as it is.
        if (n && m.match_prompt(text)) m.prompt = true;
        break;
    case ModeMonitor::ST_LEAVING:
        if (m.timeout.is_timeout()) _leave();
        break;
    default:
        _leave();
        break;
    }
}

void App_Interactive::hndlr_init_screen(event_type ev, arg_type) {
    using namespace ZVNCUI;
    switch (ev) {
    case 0:
        _trm_main.clear_screen();
        _trm_expl.set_visible(true);
        _trm_expl.clear_screen();
        // The explanation leaves no room for a rate the port did not take.
        if (_refused_baud.what.empty()) _trm_expl << EXPLANATION.get();
        else ZVNTRM::write_refused_baud(_trm_expl, _refused_baud, true);
        // Moves to the first column of the last row, whatever number of rows the font gave the
        // terminal.
        _trm_expl << ZVN::make_printobj("\x1b[%d;1H", int(_trm_expl.rows())) << GO_PROMPT.get();
        _trm_expl.refresh_full();
        ZVNTRM::write_fresh(_trm_nav, NAV_INIT.get());
        break;
    case 1: {
        bool go = false;
        for (int key; (key = ZVN::the_keyboard->get_a_byte()) != KEY_NONE;) {
            switch (key) {
            case KEY_BTN_A_LONG:
            case KEY_BS:
            case KEY_ESC: _leave(); break;
            case KEY_ENTER:
            case KEY_BTN_A:
            case KEY_BTN_B:
            case KEY_BTN_C:
            case KEY_BTN_B_LONG:
            case KEY_BTN_C_LONG: go = true; break;
            default:
                // The click is tested against _trm_main although it is hidden, which works because
                // it has the explanation's rectangle. Releases outside it are ignored.
                if (is_mouse_code(key) && mouse_kind(key) == MOUSE_L_UP &&
                    _trm_main.get_term_coord_from_screen(short(mouse_x(key)), short(mouse_y(key))).valid)
                    go = true;
                break;
            }
        }
        // The rest of the keys of this pass were dropped with the screen.
        if (go) new_hndlr(&App_Interactive::hndlr_main_screen);
        break;
    }
    case 2:
        _trm_expl.set_visible(false);
        break;
    }
}

void App_Interactive::hndlr_main_screen(event_type ev, arg_type) {
    using namespace ZVNCUI;
    switch (ev) {
    case 0:
        _trm_main.set_visible(true);
        _trm_main.set_cursor(ZVNTERM::ITerm::CURSOR_BLINK);
        _trm_main.clear_screen();
        _trm_main.refresh_full();
        ZVNTRM::write_fresh(_trm_nav, NAV_MAIN.get());
        // Created on entry, so each visit to this screen runs the switching sequence from a new
        // monitor.
        _monitor = std::make_unique<ModeMonitor>();
        break;
    case 1: {
        bool any = false;
        for (int c; (c = the_uart_queue.pop_front()) >= 0;) {
            // The monitor sees the byte before the terminal does, so a screen it clears on a line
            // end is empty when that byte is printed.
            monitor_uart(c);
            _trm_main(char(c));
            any = true;
        }
        if (!any) monitor_uart(-1);

        for (int key; (key = ZVN::the_keyboard->get_a_byte()) != KEY_NONE;) {
            if (_b_zoom) key = virt_scrctl(key, false);
            // At a prompt the module is taking input, so ESC is passed on to it and a long A press
            // does nothing; otherwise both leave the app. The flag is read again for each key.
            const bool prompt = _monitor && _monitor->prompt;
            switch (key) {
            case KEY_ESC:
                if (prompt)
                    ZVN::WrtZVN(char(KEY_ESC));
                else
                    _leave();
                break;
            case KEY_BTN_A: ZVNTRM::send_plus3(); break;
            case KEY_BTN_B: change_screen_font(); break;
            case KEY_BTN_C: ZVN::the_app.exit(7, 0x1001); break;
            case KEY_BTN_A_LONG:
                if (!prompt) _leave();
                break;
            default:
                ZVNTRM::send_key_to_module(key);
                break;
            }
        }
        if (any && _b_zoom) virt_scrctl(0, false);
        break;
    }
    case 2: {
        // Runs however the screen is left, also through the destructor. The pin is released before
        // the reset, so that the module starts without it and returns to its normal operation.
        ZVN::IZvnBlProtocol& link = ZVN::bl_transport();
        link.setpin(false);
        link.reset_module();
        break;
    }
    }
}

ZVN_APP_TEXTS(App_Interactive,
    L"インタラクティブモード",
    L"Interactive settings mode",
    L"ZORVANEﾓｼﾞｭｰﾙの設定を行うためのｲﾝﾀﾗﾃｨﾌﾞ\r\nﾓｰﾄﾞ画面を表示します。\r\n"
    L"※ 書き込まれているﾌｧｰﾑｳｪｱによって対応\r\n   しないものもあります。",
    L"To configure the ZORVANE module Interactive mode screen. \r\n"
    L"* Some firmware may not be supported.\r\n")
