#include "host/shell_menu/zvn_shell_screen.hpp"

namespace ZVNSHELL {

void setup_term(ZVNARD::ZVNTerm_M5_Console& t, uint8_t font, uint16_t fg, uint16_t bg) {
    t.set_font(font);
    t.set_color(fg, bg);
    t.set_cursor(ZVNTERM::ITerm::CURSOR_HIDDEN);
    t.refresh_full();
}

bool refresh_due(uint32_t& last, uint32_t now, bool force) {
    if (!force && now - last <= 32) return false;
    last = now;
    return true;
}

} // namespace ZVNSHELL
