/*
 * Draws a title and a menu line once in setup(), after which loop() only refreshes the two
 * terminals and reads no keys.
 */
#include "host/shell/zvn_app_placeholder.hpp"

#include "core/lcd/fonts/zvn_fonts.hpp"
#include "core/utils/zvn_lang.hpp"

App_ShellPlaceholder::App_ShellPlaceholder(int highlight_id)
    : _trm_title(80, 1, {0, 0, 640, 24}), _trm_main(80, 28, {0, 24, 640, 456}), _highlight(highlight_id) {
    _app_id = 0;
    _ptermMain = &_trm_main;
}

void App_ShellPlaceholder::setup() {
    ZVNFONT::createFontShinonome16_std(10, 0, 0, 0);
    _trm_title.set_font(10);
    _trm_main.set_font(10);
    _trm_title.set_color(ZVNARD::COLOR_BLACK, ZVNARD::COLOR_WHITE);
    _trm_title.clear_screen();
    _trm_main.clear_screen();
    _trm_title << "ZORVANE KESTRA";
    // The language is looked at here only, so a change of g_lang shows at the next setup().
    _trm_main << ZVN::crlf << (ZVN::g_lang == 1 ? "  Menu" : "  メニュー") << ZVN::crlf;
    _trm_title.refresh_full();
    _trm_main.refresh_full();
}

void App_ShellPlaceholder::loop() {
    _trm_title.refresh();
    _trm_main.refresh();
}
