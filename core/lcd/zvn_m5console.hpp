#pragma once
// A terminal drawn with a bitmap font inside a pixel rectangle of the LCD.
#include <cstdint>

#include "core/lcd/fonts/zvn_fonts.hpp"
#include "core/lcd/zvn_lcd.hpp"
#include "core/term/zvn_term.hpp"

namespace ZVNARD {

// The default colour table (RGB565): black, red, green, yellow, blue,
// magenta, cyan, white.
extern const uint16_t COLTBL_DEFAULT[8];

// A pixel rectangle.
struct Rect {
    int16_t x = 0, y = 0;
    uint16_t w = 0, h = 0;
};

// The part of the rectangle that is drawn, scrolled by (scroll_x, scroll_y).
struct Viewport {
    int16_t scroll_x = 0, scroll_y = 0;
    uint16_t w = 0, h = 0;
};

class ZVNTerm_M5_Console : public ZVNTERM::ITerm {
public:
    static constexpr uint16_t BLINK_MS = 500;

    M5Stack* device;
    uint8_t font_id = 0;
    uint8_t pitch_w = 6;   // pixels per column
    uint8_t pitch_h = 8;   // pixels per row
    int16_t text_x = 0;    // margins that centre the grid in the rectangle
    int16_t text_y = 0;
    uint8_t blink_phase = 0;   // 1 = the cursor is drawn
    uint16_t last_blink = 0;   // program time (low 16 bits) of the last toggle
    uint8_t last_cur_row = 0;  // cursor at the last refresh
    uint8_t last_cur_col = 0;
    uint16_t cur_fg = COLOR_WHITE; // base colours of the last full refresh
    uint16_t cur_bg = COLOR_BLACK;
    uint16_t default_fg = COLOR_WHITE;
    uint16_t default_bg = COLOR_BLACK;
    Rect rect;
    Viewport view;
    const uint16_t* coltbl = COLTBL_DEFAULT;

    ZVNTerm_M5_Console(uint8_t max_cols, uint8_t max_rows, Rect r, M5Stack* dev = &M5);

    // Selects a font and fits the grid into the rectangle (cols, rows: upper
    // limits when not 0). Empties the screen.
    void set_font(uint8_t id, uint8_t cols = 0, uint8_t rows = 0);
    void refresh() override;
    ZVNTERM::TermCoord get_term_coord_from_screen(short x, short y) override;

    void set_color(uint16_t fg, uint16_t bg) { default_fg = fg; default_bg = bg; }
    void set_color_table(const uint16_t* tbl) { coltbl = tbl ? tbl : COLTBL_DEFAULT; }
    void set_draw_area(Rect r) { rect = r; }
    void set_view(int16_t scroll_x, int16_t scroll_y, uint16_t w, uint16_t h) { view = Viewport{scroll_x, scroll_y, w, h}; }
    void set_view_origin(int16_t scroll_x, int16_t scroll_y) { view.scroll_x = scroll_x; view.scroll_y = scroll_y; }
    const ZVNFONT::FontDef& font() const { return ZVNFONT::queryFont(font_id); }

private:
    // Whether the last refresh left a cursor drawn, and where.
    bool _cursor_drawn = false;
    uint8_t _cursor_drawn_row = 0;
    int16_t _cursor_drawn_col = 0;

    void _base_colors();
    // Draws cells [first, last) of a row (blank cells past the line's end);
    // stops at the right margin.
    void _draw_cells(const ZVNFONT::FontDef& f, int row, int first, int last);
    void _draw_cell(const ZVNFONT::FontDef& f, int row, int dcol, const ZVNTERM::GChar& g, bool is_cursor);
};

} // namespace ZVNARD
