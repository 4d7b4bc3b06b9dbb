#pragma once
// The emulated board: a colour frame buffer with per-row change flags, three
// buttons, and the glyph renderer that draws bitmap fonts into it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/lcd/fonts/zvn_fonts.hpp"

namespace ZVNARD {

// A frame-buffer pixel, bytes in memory order R, G, B, A.
struct RGBA {
    uint8_t r = 0, g = 0, b = 0, a = 0;

    constexpr RGBA() = default;
    constexpr RGBA(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}
    // From RGB565.
    static constexpr RGBA from565(uint16_t c) {
        return RGBA(uint8_t((c >> 8) & 0xF8), uint8_t((c >> 3) & 0xFC), uint8_t((c << 3) & 0xF8), 255);
    }
    constexpr bool operator==(const RGBA&) const = default;
};

// RGB565 values with a meaning of their own.
constexpr uint16_t COLOR_TRANSPARENT = 0xFFFF; // glyph renderer only
constexpr uint16_t COLOR_WHITE = 0xFFDF;
constexpr uint16_t COLOR_BLACK = 0x0000;
constexpr uint16_t COLOR_RED = 0xF800;

// The frame buffer. Writes outside it go to a sink pixel.
class LcdScreen {
public:
    static constexpr int DEFAULT_WIDTH = 640;
    static constexpr int DEFAULT_HEIGHT = 480;

    int32_t width;
    int32_t height;
    std::unique_ptr<RGBA[]> pixels; // width x height, row-major
    RGBA sink;
    std::unique_ptr<uint8_t[]> row_flags; // 1 = row changed since the last copy

    // Pixel window of the glyph renderer and its pen.
    int16_t win_x = 0, win_y = 0;
    uint16_t win_w = 0, win_h = 0;
    int32_t pen_x = 0, pen_y = 0;

    explicit LcdScreen(int w = DEFAULT_WIDTH, int h = DEFAULT_HEIGHT);
    LcdScreen(const LcdScreen&) = delete;
    LcdScreen& operator=(const LcdScreen&) = delete;

    // The pixel at (x, y), or the sink; marks the row changed.
    RGBA& at(int x, int y) {
        if (y >= 0 && y < height) {
            row_flags[y] = 1;
            if (x >= 0 && x < width) return pixels[size_t(y) * size_t(width) + size_t(x)];
        }
        return sink;
    }
    void writePixel(int x, int y, RGBA c) { at(x, y) = c; }
    const RGBA& pixel(int x, int y) const {
        return (x >= 0 && x < width && y >= 0 && y < height) ? pixels[size_t(y) * size_t(width) + size_t(x)] : sink;
    }

    // Drawing; coordinates in pixels, clipped per pixel.
    void drawPixel(int x, int y, uint16_t c565) { writePixel(x, y, RGBA::from565(c565)); }
    void drawLine(int x0, int y0, int x1, int y1, RGBA c);
    void drawRect(int x, int y, int w, int h, RGBA c);
    void fillRect(int x, int y, int w, int h, RGBA c);
    void fillCircle(int x, int y, int r, RGBA c);
    void drawCircle(int x, int y, int r, RGBA c);

    // Glyph window: pixels are pushed row by row from its top-left corner.
    void setWindow(int x, int y, int w, int h);
    void pushPixel(RGBA c) { at(pen_x, pen_y) = c; _advance(); }
    // Advances the pen without writing (the row still counts as touched).
    void skipPixel() { if (pen_y >= 0 && pen_y < height) row_flags[pen_y] = 1; _advance(); }

    // Row flags, read and cleared by the window side.
    bool is_row_changed(int y) const { return y >= 0 && y < height && row_flags[y] != 0; }
    void clear_row_flag(int y) { if (y >= 0 && y < height) row_flags[y] = 0; }
    void clear_row_flags();
    bool any_row_changed() const;
    const RGBA* row(int y) const { return &pixels[size_t(y) * size_t(width)]; }

private:
    void _advance() {
        if (++pen_x >= win_x + win_w) {
            pen_x = win_x;
            pen_y++;
        }
    }
    void _hline(int x0, int x1, int y, RGBA c);
    void _vline(int x, int y0, int y1, RGBA c);
};

// The emulated board.
class M5Stack {
public:
    // Button flags, set by the window's event thread and taken by the
    // application thread.
    enum Button : uint8_t { BTN_A_CLICK, BTN_A_LONG, BTN_B_CLICK, BTN_B_LONG, BTN_C_CLICK, BTN_C_LONG, BTN_COUNT };

    uint8_t reserved = 0;
    std::atomic<uint8_t> buttons[BTN_COUNT];
    LcdScreen Lcd;

    explicit M5Stack(int w = LcdScreen::DEFAULT_WIDTH, int h = LcdScreen::DEFAULT_HEIGHT);

    void set_button(Button b) { buttons[b].store(1); }
    bool is_button(Button b) const { return buttons[b].load() != 0; }
    // True when the flag was set; clears it in the same step.
    bool take_button(Button b) { return buttons[b].exchange(0) != 0; }
};

// Draws one character cell with its top-left corner at (x, y); fg and bg are
// RGB565, 0xFFFF = transparent. Flags: DRAW_BOLD, DRAW_UNDERLINE, DRAW_CURSOR.
// Returns the advance in pixels (0 when nothing could be drawn).
enum : uint8_t { DRAW_BOLD = 1, DRAW_UNDERLINE = 2, DRAW_CURSOR = 0x80 };
int drawChar(const ZVNFONT::FontDef& font, int x, int y, uint16_t code, uint32_t fg, uint32_t bg,
             uint8_t flags, M5Stack& dev);
// Draws a text; returns the total advance.
int drawChar(const ZVNFONT::FontDef& font, int x, int y, const wchar_t* str, uint32_t fg, uint32_t bg,
             uint8_t flags, M5Stack& dev);
int drawChar(const ZVNFONT::FontDef& font, int x, int y, const char* str, uint32_t fg, uint32_t bg,
             uint8_t flags, M5Stack& dev);

// Pixels a character advances (a wide one takes two cell pitches).
uint8_t char_pitch(const ZVNFONT::FontDef& font, uint16_t code);

} // namespace ZVNARD

// The board the apps draw on.
extern ZVNARD::M5Stack M5;
