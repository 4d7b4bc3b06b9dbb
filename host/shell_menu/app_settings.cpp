/*
 * Runs the interactive settings mode on a title bar, an 80 by 30 main terminal and a navigation
 * bar. setup() prepares fonts and panes, then hands the main terminal, the title bar and the
 * keyboard to the shared settings menu. loop() lets that menu process its input and acts on the
 * keys it left unhandled. Zooming swaps the main terminal's drawing area and font, and
 * virt_scrctl() then moves a window over the taller drawing. On destruction the menu's streams are
 * detached and the settings are queued to take effect.
 */
#include "host/shell_menu/app_settings.hpp"

#include <memory>

#include "core/cui/zvn_keyinput.hpp"
#include "core/settings/zvn_stgsmenu.hpp"
#include "core/term/zvn_pane_text.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/shell_menu/zvn_settings_apply.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"
#include "host/shell_menu/zvn_stgtables.hpp"

namespace {

constexpr ZVNARD::Rect RECT_MAIN{0, 24, 640, 432};
// Twice the height of RECT_MAIN, for the double-height font; VIEW_H lets 432 of its 864 lines show
// at a time.
constexpr ZVNARD::Rect RECT_MAIN_ZOOM{0, 24, 640, 864};
constexpr uint16_t VIEW_W = 640, VIEW_H = 432;

uint32_t s_last_refresh_ms;
int16_t s_view_x, s_view_y; // last view offset applied while zoomed

} // namespace

App_Settings::App_Settings()
    : _trm_title(80, 1, {0, 0, 640, 24}), _trm_main(80, 30, RECT_MAIN), _trm_nav(64, 1, {0, 456, 640, 24}) {
    _app_id = APP_ID;
    _ptermMain = &_trm_main;
}

App_Settings::~App_Settings() {
    // The mode's stream records must not point at terminals that are gone.
    if (ZVN::ZvnStgsMenu* m = ZVN::the_settings_menu) {
        C_ZVN_printf_support::s_init(&m->_fp_main, nullptr, &ZVN::GetCharNull);
        C_ZVN_printf_support::s_init(&m->_fp_second, nullptr, nullptr);
    }
    // The settings take effect on the main thread (window, environment).
    ZVN::request_update_settings();
}

void App_Settings::setup() {
    if (ZVN::the_settings_menu) ZVN::the_settings_menu->begin(0);
    setup_screen();
    const bool en = ZVN::g_lang == 1;
    _trm_title << "\e[G";
    ZVNTERM::write_pane_text(_trm_title, en ? "Setttings menu" : "設定メニュー");
    ZVNTERM::write_pane_text(_trm_nav, en ? "     --/Long:MENU          ZOOM/--                --/--"
                                          : "     --/長押:MENU        ズーム/--                --/--");
    if (ZVN::the_settings_menu)
        ZVN::the_settings_menu->begin(_trm_main, _trm_title, *ZVN::the_keyboard, en ? asFuncs_en : asFuncs, nullptr,
                                      0, 255);
}

void App_Settings::setup_screen() {
    // Slots 10 and 11 hold the same face at normal and double height, so change_screen_font() can
    // swap them and keep the 80 by 30 grid.
    ZVNFONT::createFontShinonome16_std(10, 0, 0, 0);
    ZVNFONT::createFontShinonome16_std(11, 0, 0, ZVNFONT::OPT_DOUBLE_HEIGHT);
    ZVNFONT::createFontMP10_std(12, 0, 0, ZVNFONT::OPT_DOUBLE_HEIGHT | ZVNFONT::OPT_DOUBLE_WIDTH);
    ZVNFONT::createFontShinonome16_std(13, 0, 0, 0);
    _trm_nav.set_font(12);
    _trm_title.set_font(13);

    _trm_main.set_color(ZVNARD::COLOR_WHITE, ZVNARD::COLOR_BLACK);
    _trm_main.auto_wrap = 0;
    _trm_main.set_cursor(ZVNTERM::ITerm::CURSOR_BLINK);
    // change_screen_font() flips this flag first, so presetting it to true makes the call end
    // unzoomed, with font 10 and RECT_MAIN.
    _b_zoom = true;
    change_screen_font(); // back to the normal view

    _trm_nav.set_color(ZVNSHELL::NAV_FG, ZVNSHELL::BAR_BG);
    _trm_nav.set_cursor(ZVNTERM::ITerm::CURSOR_HIDDEN);
    _trm_nav.refresh_full();
    _trm_title.set_color(ZVNARD::COLOR_BLACK, ZVNARD::COLOR_WHITE);
    _trm_title.set_cursor(ZVNTERM::ITerm::CURSOR_HIDDEN);
    _trm_title.refresh_full();
}

// Saves the cells and the cursor, sets up the terminal for the other layout and writes them back,
// so the menu's text carries over without being printed again.
void App_Settings::change_screen_font() {
    _b_zoom = !_b_zoom;
    const uint8_t cols = _trm_main.cols(), rows = _trm_main.rows();
    std::unique_ptr<ZVNTERM::GChar[]> saved(new ZVNTERM::GChar[size_t(cols) * rows]);
    _trm_main.get_screen_buf(saved.get());
    const int16_t cur_col = int16_t(_trm_main.cursor_disp_col()), cur_row = _trm_main.cursor_row();

    _trm_main.set_draw_area(_b_zoom ? RECT_MAIN_ZOOM : RECT_MAIN);
    _trm_main.set_font(_b_zoom ? 11 : 10, 80, 30);
    _trm_main.set_view(0, 0, VIEW_W, VIEW_H);
    _trm_main.set_screen_buf(saved.get(), cols, rows);
    _trm_main.move_cursor(uint8_t(cur_col), uint8_t(cur_row));
    // Real offsets are never negative, so -1 marks the view as not yet placed and the early return
    // in virt_scrctl() cannot match it.
    s_view_x = s_view_y = -1;
    if (_b_zoom) virt_scrctl(-1, true);
    else _trm_main.refresh_full();
}

void App_Settings::virt_scrctl(int key, bool force) {
    (void)key;
    if (!_b_zoom) {
        if (force) _trm_main.refresh_full();
        return;
    }
    // A pitch of 0 would divide by zero below.
    const int pitch = _trm_main.pitch_h ? _trm_main.pitch_h : 1;
    const int drawing_h = RECT_MAIN_ZOOM.h;
    const int cursor_y = _trm_main.cursor_row() * pitch + _trm_main.text_y;
    // Centres the cursor row, then rounds down to a whole row so that no row is cut at the top.
    // With pitch 28 and text_y 0, row 20 gives 560 + 14 - 216 = 358, rounded to 336. Row 29 gives
    // 588, above the limit of 432, and becomes 420, the last whole row within it.
    int oy = cursor_y + pitch / 2 - VIEW_H / 2;
    oy = oy / pitch * pitch;
    if (oy > drawing_h - VIEW_H) oy = (drawing_h - VIEW_H) / pitch * pitch;
    if (oy < 0) oy = 0;
    if (!force && oy == s_view_y && s_view_x == 0) return;
    s_view_x = 0;
    s_view_y = int16_t(oy);
    _trm_main.set_view_origin(0, s_view_y);
    _trm_main.refresh_full();
}

void App_Settings::screen_refresh() {
    if (!ZVNSHELL::refresh_due(s_last_refresh_ms, ZVNSYS::u32GetTick_ms())) return;
    _trm_main.refresh();
    _trm_nav.refresh();
    _trm_title.refresh();
}

void App_Settings::loop() {
    ZVNINTRCT_vHandleSerialInput();
    while (!ZVN::ZvnStgsMenu::key_unhandled.empty()) {
        const int key = ZVN::ZvnStgsMenu::key_unhandled.get_a_byte();
        if (_b_zoom) {
            // While zoomed, an idle code ends this pass; keys queued behind it wait for the next
            // one.
            if (key == ZVNCUI::KEY_NONE) break;
            virt_scrctl(key, false);
        }
        switch (key) {
        case ZVNCUI::KEY_BTN_B: change_screen_font(); break;
        case ZVNCUI::KEY_BTN_A_LONG: ZVN::the_app.exit(-1, APP_ID); break;
        default: break;
        }
    }
    // The menu can move the cursor without leaving a key here, so the view is checked on every
    // pass; it is redrawn only if it moved.
    if (_b_zoom) virt_scrctl(ZVNCUI::KEY_NONE, false);
    screen_refresh();
}

ZVN_APP_TEXTS(App_Settings,
    L"ZORVANE KESTRA の設定",
    L"Settings of ZORVANE KESTRA",
    L"ZORVANE KESTRA の各種設定を行います。\r\n"
    L"※ マウス操作には対応しません。\r\n",
    L"Various settings for ZORVANE KESTRA are made.\r\n"
    L"- no mouse operation supported.\r\n")
