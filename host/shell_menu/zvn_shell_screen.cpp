/*
 * Prepares the shell apps' terminals and writes messages to them. setup_shell_screen() creates the
 * fonts before setup_term() selects them, while setup_bars() creates none, so its caller must have
 * done so. The failure helpers filter and colour a message, and refresh_due() spaces out redraws.
 */
#include "host/shell_menu/zvn_shell_screen.hpp"

#include "core/lcd/fonts/zvn_fonts.hpp"
#include "core/term/zvn_pane_text.hpp"
#include "host/zvn_file/zvn_path.hpp"

namespace ZVNSHELL {

void setup_term(ZVNARD::ZVNTerm_M5_Console& t, uint8_t font, uint16_t fg, uint16_t bg) {
    t.set_font(font);
    t.set_color(fg, bg);
    t.set_cursor(ZVNTERM::ITerm::CURSOR_HIDDEN);
    t.refresh_full();
}

void setup_bars(ZVNARD::ZVNTerm_M5_Console& title, uint8_t title_font, ZVNARD::ZVNTerm_M5_Console& nav,
                uint8_t nav_font, uint16_t fg, uint16_t bg) {
    setup_term(nav, nav_font, NAV_FG, BAR_BG);
    setup_term(title, title_font, bg, fg);
}

void setup_shell_screen(const ShellScreen& s, uint16_t fg, uint16_t bg, uint16_t pane_fg, bool mp12_pane) {
    using namespace ZVNFONT;
    createFontMP10_std(FONT_SMALL, 0, 0, 0);
    createFontShinonome16_std(FONT_LIST, 5, 3, 0);
    createFontShinonome16_std(FONT_TITLE, 0, 0, 0);
    createFontMP10_std(FONT_NAV, 0, 0, OPT_DOUBLE_HEIGHT | OPT_DOUBLE_WIDTH);
    if (mp12_pane) createFontMP12_std(FONT_PANE, 0, 0, 0);
    else createFontShinonome14_std(FONT_PANE, 1, 0, 0);
    setup_term(s.title, FONT_TITLE, bg, fg);
    setup_term(s.list, FONT_LIST, fg, bg);
    setup_term(s.pane, FONT_PANE, pane_fg, BAR_BG);
    setup_term(s.nav, FONT_NAV, NAV_FG, BAR_BG);
}

bool refresh_due(uint32_t& last, uint32_t now, bool force) {
    // Unsigned subtraction survives a wrap of the tick counter: last 0xFFFFFFF0 and now 0x10 give
    // 32, not yet due.
    if (!force && now - last <= 32) return false;
    last = now;
    return true;
}

void write_shown(ZVNARD::ZVNTerm_M5_Console& t, const std::string& text, const char* sgr) {
    if (text.empty()) return;
    ZVN::SmplBuf_WChar w;
    ZVN::from_utf8(w, text.c_str());
    const ZVN::SmplBuf_WChar shown = ZVN::shown_text(w);
    // Only the message is filtered; the colour codes around it are written directly and so keep
    // their effect.
    t << sgr;
    ZVNTERM::write_pane_text(t, std::wstring(shown.begin(), shown.end()).c_str());
    t << "\x1b[0m";
}

void show_failure_in(ZVNARD::ZVNTerm_M5_Console& t, const std::string& text) {
    // The root menu calls this on every pass, mostly without a failure, and clearing then would
    // wipe its description.
    if (text.empty()) return;
    t.clear_screen();
    write_failure(t, text);
}

} // namespace ZVNSHELL
