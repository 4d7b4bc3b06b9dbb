#pragma once
// Small helpers shared by the shell apps' screens.
#include <cstdint>
#include <string>

#include "core/cui/zvn_keys.hpp"
#include "core/lcd/zvn_m5console.hpp"

namespace ZVNSHELL {

// A 0xRRGGBB setting as RGB565. White comes out as COLOR_WHITE: the glyph
// renderer takes 0xFFFF for "transparent".
constexpr uint16_t rgb_to_565(uint32_t rgb) {
    const uint16_t c = uint16_t(((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
    return c == ZVNARD::COLOR_TRANSPARENT ? ZVNARD::COLOR_WHITE : c;
}

// The screens' fixed colours.
constexpr uint16_t NAV_FG = 0xFD20;  // navigation bar text
constexpr uint16_t BAR_BG = 0x10A2;  // navigation bar, log and description panes
constexpr uint16_t LOG_FG = 0x528A;  // log, status and description text
constexpr uint16_t PANE_FG = 0x07E0; // the root menu's pane text
constexpr uint16_t DIM_BG = 0x2104;  // a main terminal's other background

// The shell apps' font slots (root menu, port selection, manual).
enum : uint8_t { FONT_SMALL = 1, FONT_LIST = 10, FONT_TITLE = 11, FONT_NAV = 12, FONT_PANE = 13 };

// Font (as many cells as fit), colours, no cursor, drawn whole.
void setup_term(ZVNARD::ZVNTerm_M5_Console& t, uint8_t font, uint16_t fg, uint16_t bg);

// Title bar in the main colours reversed, navigation bar in its own.
void setup_bars(ZVNARD::ZVNTerm_M5_Console& title, uint8_t title_font, ZVNARD::ZVNTerm_M5_Console& nav,
                uint8_t nav_font, uint16_t fg, uint16_t bg);

// A shell app's screen: its fonts created (the pane's Shinonome 14, or MP12
// when mp12_pane), title and navigation bars, the list in the main colours,
// the pane in pane_fg on the bars' background.
struct ShellScreen {
    ZVNARD::ZVNTerm_M5_Console &title, &list, &pane, &nav;
};
void setup_shell_screen(const ShellScreen& s, uint16_t fg, uint16_t bg, uint16_t pane_fg, bool mp12_pane = false);

// A line (UTF-8 that may hold outside text, a path) written in the colour
// sgr, as a terminal may show it; nothing for "". A failure is red.
void write_shown(ZVNARD::ZVNTerm_M5_Console& t, const std::string& text, const char* sgr);
inline void write_failure(ZVNARD::ZVNTerm_M5_Console& t, const std::string& text) { write_shown(t, text, "\x1b[31m"); }
// A pane that then shows the failure alone; untouched for "".
void show_failure_in(ZVNARD::ZVNTerm_M5_Console& t, const std::string& text);

// Screens are redrawn at most once per 33 ms: true (and last set to now)
// when forced or when more than 32 ms passed since last.
bool refresh_due(uint32_t& last, uint32_t now, bool force = false);

// A list screen's button remapping: A up, B Enter, C down; 0 for other keys.
constexpr int remap_button(int key) {
    switch (key) {
    case ZVNCUI::KEY_BTN_A: return ZVNCUI::KEY_UP;
    case ZVNCUI::KEY_BTN_B: return ZVNCUI::KEY_ENTER;
    case ZVNCUI::KEY_BTN_C: return ZVNCUI::KEY_DOWN;
    default: return 0;
    }
}

} // namespace ZVNSHELL
