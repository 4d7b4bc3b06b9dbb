/*
 * Connects the keyboard and the module's serial line through a terminal view. Each loop() pass
 * first turns the waiting keys into app actions or module input, then prints the received bytes,
 * and last hands the three terminals to a paced refresh. Zooming and moving the view only change
 * _trm_main and set _redraw_countdown, which screen_refresh() passes on. setup() has to begin the
 * settings slot before anything reads sAppData, and the destructor puts the port back to 115200.
 */
#include "apps/terminal/app_console.hpp"

#include "apps/terminal/zvn_term_common.hpp"
#include "host/modctrl/zvn_modctrl.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "core/lcd/fonts/zvn_fonts.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/serial/zvn_serial.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"

namespace {

enum : uint8_t { FONT_MAIN = 10, FONT_ZOOM = 11, FONT_NAV = 12, FONT_TITLE = 13 };

const ZVN::ML_STR_LITERAL TITLE = {{L"\x1b[G\x1b[1mZORVANE\x1b[0m®\x1b[1mKESTRA\x1b[0m ﾀｰﾐﾅﾙ",
                                    L"\x1b[G\x1b[1mZORVANE\x1b[0m®\x1b[1mKESTRA\x1b[0m TERMINAL"}};
// Button legends, wrap off and on.
const ZVN::ML_STR_LITERAL LEGEND[2] = {
    {{L" 設定(+++)/長押:MENU    ズーム/折返        　ﾌｧｰﾑ書換/ﾘｾｯﾄ",
      L"  STG(+++)/Long:MENU      Zoom/Wrap        　 FirmWrt/Rst"}},
    {{L" 設定(+++)/長押:MENU    ズーム/折返[ON]      ﾌｧｰﾑ書換/ﾘｾｯﾄ",
      L"  STG(+++)/Long:MENU      Zoom/Wrap[ON]       FirmWrt/RST"}},
};

// The zoomed 848 x 576 area seen through 640 x 432.
constexpr ZVNTRM::ZoomAxis ZOOM_X = {0, 624, 208, 832, 208};
// The area is larger than its window by 848 - 640 = 208 pixels across and 576 - 432 = 144 down;
// shifts of that size bring the right and bottom edges into view.
constexpr ZVNTRM::ZoomAxis ZOOM_Y = {0, 432, 144, 576, 144};

} // namespace

App_Console::App_Console()
    : _trm_title(80, 1, {0, 0, 640, 24}), _trm_main(120, 40, {0, 24, 640, 432}), _trm_nav(64, 1, {0, 456, 640, 24}) {
    _app_id = APP_ID;
    _ptermMain = &_trm_main;
}

// setup() may have put the port at the rate from the settings, so the fixed rate is restored for
// whatever runs next.
App_Console::~App_Console() {
    ZVNTRM::use_baud(115200);
}

void App_Console::setup() {
    if (ZVN::the_settings_menu) ZVN::the_settings_menu->begin(uint8_t(appid_to_slotid(APP_ID)));
    // Needs the slot begun above, because the rate comes from sAppData. A refusal is kept until
    // setup_screen() has given the terminal its font and colours.
    const ZVN::PortWords refused = ZVNTRM::use_baud(int(sAppData.BAU));
    setup_screen();
    _trm_title << TITLE.get();
    set_navbtn_bar();
    // Above what the module sends.
    if (!refused.what.empty()) ZVNTRM::write_refused_baud(_trm_main, refused, false);
}

void App_Console::loop() {
    process_input();
    screen_refresh();
}

void App_Console::setup_screen() {
    _u16col_bg = ZVNSHELL::rgb_to_565(sAppData.BGC);
    _u16col_fg = ZVNSHELL::rgb_to_565(sAppData.FGC);
    ZVNFONT::createFontShinonome16_std(FONT_ZOOM, 0, 0, 0);
    ZVNFONT::createFontMP12_std(FONT_MAIN, 2, 0, 0);
    ZVNFONT::createFontMP10_std(FONT_NAV, 0, 0, ZVNFONT::OPT_DOUBLE_WIDTH | ZVNFONT::OPT_DOUBLE_HEIGHT);
    ZVNFONT::createFontShinonome16_std(FONT_TITLE, 0, 0, 0);

    _trm_main.set_color(_u16col_fg, _u16col_bg);
    _trm_main.set_color_table(ZVNTRM::COLTBL_MAIN);
    _trm_main.auto_wrap = _b_wrap ? 1 : 0;
    _trm_main.set_cursor(ZVNTERM::ITerm::CURSOR_BLINK);
    // change_screen_font() flips the flag before using it, so starting from true ends in the
    // normal view with FONT_MAIN. Both fonts must exist by then.
    _b_zoom = true;
    change_screen_font();
    ZVNSHELL::setup_bars(_trm_title, FONT_TITLE, _trm_nav, FONT_NAV, _u16col_fg, _u16col_bg);
}

void App_Console::change_screen_font() {
    _b_zoom = !_b_zoom;
    if (_b_zoom) {
        ZVNTRM::refit_keeping_text(_trm_main, 14400, {0, 24, 848, 576}, 640, 432, FONT_ZOOM, 120, 40);
        virt_scrctl(0, true);
    } else {
        ZVNTRM::refit_keeping_text(_trm_main, 14400, {0, 24, 640, 432}, 640, 432, FONT_MAIN, 120, 40);
        _redraw_countdown = 2;
    }
}

// Returns the key the caller should go on with: unchanged in the normal view, otherwise whatever
// zoom_view_key() gives back. ix and iy are static and keep the view's position between calls;
// with ix true and iy false the origin becomes ZOOM_X.offset, 0.
int App_Console::virt_scrctl(int key, bool force) {
    static bool ix = false, iy = false;
    if (!_b_zoom) {
        if (force) _redraw_countdown = 2;
        return key;
    }
    bool changed = false;
    key = ZVNTRM::zoom_view_key(key, force, ix, iy, _trm_main, ZOOM_X, ZOOM_Y, changed);
    if (changed) {
        _trm_main.set_view_origin(ix ? ZOOM_X.offset : 0, iy ? ZOOM_Y.offset : 0);
        _redraw_countdown = 2;
    }
    return key;
}

void App_Console::set_navbtn_bar() { ZVNTRM::write_fresh(_trm_nav, LEGEND[_b_wrap ? 1 : 0].get()); }

// The flag is flipped first because both auto_wrap and the legend, which shows [ON], are chosen
// from it.
void App_Console::change_wrap() {
    _b_wrap = !_b_wrap;
    _trm_main.auto_wrap = _b_wrap ? 1 : 0;
    _trm_main.set_dirty_all();
    _trm_main.refresh();
    set_navbtn_bar();
}

void App_Console::process_input() {
    using namespace ZVNCUI;
    static uint32_t tick_last_esc = 0;
    for (;;) {
        int key = ZVN::the_keyboard->get_a_byte();
        if (key == KEY_NONE) break;
        if (_b_zoom) key = virt_scrctl(key, false);
        const uint32_t now = ZVNSYS::u32GetTick_ms();

        if (is_mouse_code(key)) {
            // A right press counts as the first of a pair, so an ESC soon after it leaves the app.
            // Mouse codes stop here and are not sent to the module.
            if (mouse_kind(key) == MOUSE_R_DOWN) tick_last_esc = now;
            continue;
        }
        switch (key) {
        case KEY_ESC:
            // The unsigned difference stays right when the tick counter wraps. An ESC 499 ms after
            // the previous one leaves; one 500 ms after is sent to the module and starts a new
            // pair.
            if (now - tick_last_esc < ESC_DOUBLE_MS) {
                ZVN::the_app.exit(-1, APP_ID);
                return;
            }
            tick_last_esc = now;
            ZVN::WrtZVN(char(KEY_ESC));
            break;
        case KEY_BTN_A: ZVNTRM::send_plus3(); break;
        case KEY_BTN_A_LONG: ZVN::the_app.exit(-1, APP_ID); break;
        case KEY_BTN_B: change_screen_font(); break;
        case KEY_BTN_B_LONG: change_wrap(); break;
        case KEY_BTN_C: ZVN::the_app.exit(7, 0x1001); break;
        case KEY_BTN_C_LONG:
            _trm_main.clear_screen();
            ZVN::bl_transport().reset_module();
            break;
        default: ZVNTRM::send_key_to_module(key); break;
        }
    }

    bool any = false;
    // A negative value means the queue is empty, so a received zero byte does not end the loop.
    for (int c; (c = the_uart_queue.pop_front()) >= 0;) {
        _trm_main(char(c));
        any = true;
    }
    // One check after the whole batch is enough to bring the zoomed view up to date; key 0 stands
    // for no key.
    if (any && _b_zoom) virt_scrctl(0, false);
}

void App_Console::screen_refresh() {
    static uint32_t u32mills = 0;
    ZVNTRM::paced_refresh(u32mills, _redraw_countdown, _trm_main, {&_trm_nav, &_trm_title});
}

ZVN_APP_TEXTS(App_Console,
    L"ターミナル (シリアル入出力)",
    L"Terminal (SERIAL In/Out)",
    L"ZORVANE無線モジュールのシリアル入出力を \r\n行うターミナルビューアです。通信条件は、\r\n"
    L"115200bps 8N1 に固定されています。\r\n左ボタン長押またはESCｷｰを素早く２回押し \r\n"
    L"でビューアを終了します。\r\n",
    L"This is a terminal viewer for serial input/output of ZORVANE radio modules."
    L"Communication conditions are fixed to 115200 bps 8N1. "
    L"Exit the viewer by pressing and holding the left button or quickly pressing the ESC key twice.")
