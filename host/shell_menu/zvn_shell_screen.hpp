#pragma once
// Small helpers shared by the shell apps' screens.
#include <cstdint>

#include "core/cui/zvn_keys.hpp"
#include "core/lcd/zvn_m5console.hpp"

namespace ZVNSHELL {

// A 0xRRGGBB setting as RGB565. White comes out as COLOR_WHITE: the glyph
// renderer takes 0xFFFF for "transparent".
constexpr uint16_t rgb_to_565(uint32_t rgb) {
    const uint16_t c = uint16_t(((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
    return c == ZVNARD::COLOR_TRANSPARENT ? ZVNARD::COLOR_WHITE : c;
}

// Font (as many cells as fit), colours, no cursor, drawn whole.
void setup_term(ZVNARD::ZVNTerm_M5_Console& t, uint8_t font, uint16_t fg, uint16_t bg);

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
