#pragma once
// A colour that no app draws, painted over the LCD before a screen change,
// to find what the new screen leaves of the one before.
#include "core/lcd/zvn_lcd.hpp"

namespace zvntest {

// No RGB565 colour converts to it (their low bits are 0).
constexpr ZVNARD::RGBA SCREEN_MARKER(0x05, 0x0A, 0x03);

inline void fill_marker(int x, int y, int w, int h) { M5.Lcd.fillRect(x, y, w, h, SCREEN_MARKER); }
inline void fill_marker() { fill_marker(0, 0, M5.Lcd.width, M5.Lcd.height); }

// The marker pixels left on the LCD, with the first one's position.
struct MarkerLeft {
    int count = 0, x = -1, y = -1;
};
inline MarkerLeft marker_left() {
    MarkerLeft r;
    for (int y = 0; y < M5.Lcd.height; y++)
        for (int x = 0; x < M5.Lcd.width; x++)
            if (M5.Lcd.pixel(x, y) == SCREEN_MARKER && r.count++ == 0) r.x = x, r.y = y;
    return r;
}

} // namespace zvntest
