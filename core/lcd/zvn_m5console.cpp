/*
 * Paints a terminal's cell grid into a rectangle of the frame buffer, repainting only what a
 * refresh calls for. set_font derives the cell size, grid and margins that drawing and the
 * coordinate lookup both depend on. refresh settles colours and blink phase, then sends rows
 * through _draw_cells to _draw_cell, which clips and picks colours. A record of where the cursor
 * was last painted lives on between refreshes, so a moved or hidden cursor can be erased.
 */
#include "core/lcd/zvn_m5console.hpp"

#include <climits>
#include <utility>

#include "core/utils/zvn_sys.hpp"

namespace ZVNARD {

// The last entry is 0xFFDF because drawChar takes 0xFFFF as transparent.
const uint16_t COLTBL_DEFAULT[8] = {0x0000, 0xF800, 0x07E0, 0xFFE0, 0x001F, 0xF81F, 0x07FF, 0xFFDF};

using ZVNTERM::GChar;

ZVNTerm_M5_Console::ZVNTerm_M5_Console(uint8_t max_cols, uint8_t max_rows, Rect r, M5Stack* dev)
    : ITerm(max_cols, max_rows), device(dev ? dev : &M5), rect(r) {
    // Needs rect, which the initialiser list has already set.
    set_font(1, 0, 0);
    view = Viewport{0, 0, rect.w, rect.h};
}

void ZVNTerm_M5_Console::set_font(uint8_t id, uint8_t cols, uint8_t rows) {
    const ZVNFONT::FontDef& f = ZVNFONT::queryFont(id);
    font_id = id;
    int pw = f.pitch_width();
    int ph = f.pitch_height();
    // A zero pitch would divide by zero below.
    if (pw == 0 || ph == 0) {
        pw = 6;
        ph = 8;
    }
    // Clamped before narrowing, since a pitch of 256 would wrap to 0.
    pitch_w = uint8_t(pw > 255 ? 255 : pw);
    pitch_h = uint8_t(ph > 255 ? 255 : ph);

    int c = rect.w / pitch_w;
    if (cols && c > cols) c = cols;
    int r = rect.h / pitch_h;
    if (r < 1) r = 1;
    if (rows && r > rows) r = rows;
    resize_screen(uint8_t(c > 255 ? 255 : c), uint8_t(r > 255 ? 255 : r));

    // Half the leftover pixels, rounded up: 53 columns of 6 in a width of 320 leave 2, so the
    // margin is (2 + 1) / 2 = 1. The grid size is read back, so resize_screen must come first.
    text_x = int16_t(uint16_t(rect.w - pitch_w * this->cols() + 1) / 2);
    text_y = int16_t(uint16_t(rect.h - pitch_h * this->rows() + 1) / 2);
}

ZVNTERM::TermCoord ZVNTerm_M5_Console::get_term_coord_from_screen(short x, short y) {
    ZVNTERM::TermCoord t;
    // Undoes the offsets that _draw_cell adds; the two must change together.
    t.col = int16_t((x + view.scroll_x - rect.x - text_x) / pitch_w);
    t.row = int16_t((y + view.scroll_y - rect.y - text_y) / pitch_h);
    t.valid = rect.x <= x && x <= rect.x + rect.w && rect.y <= y && y <= rect.y + rect.h;
    return t;
}

void ZVNTerm_M5_Console::_base_colors() {
    cur_fg = (attr & ZVNTERM::ATTR_FG_SET) ? coltbl[attr & ZVNTERM::ATTR_FG_MASK] : default_fg;
    cur_bg = (attr & ZVNTERM::ATTR_BG_SET) ? coltbl[(attr & ZVNTERM::ATTR_BG_MASK) >> 4] : default_bg;
}

void ZVNTerm_M5_Console::_draw_cell(const ZVNFONT::FontDef& f, int row, int dcol, const GChar& g, bool is_cursor) {
    const int bw = pitch_w * g.width();
    const int x = dcol * pitch_w + rect.x + text_x - view.scroll_x;
    const int y = row * pitch_h + rect.y + text_y - view.scroll_y;
    // A cell is drawn whole or not at all. With rect.x 0, text_x 1 and scroll_x 2, column 0 starts
    // at -1 and is skipped.
    if (x < rect.x || x + bw > rect.x + view.w || y < rect.y || y + pitch_h > rect.y + view.h) return;

    uint16_t fg = cur_fg, bg = cur_bg;
    if (g.attr & ZVNTERM::ATTR_FG_SET) fg = coltbl[g.attr & ZVNTERM::ATTR_FG_MASK];
    if (g.attr & ZVNTERM::ATTR_BG_SET) bg = coltbl[(g.attr & ZVNTERM::ATTR_BG_MASK) >> 4];
    // Swapped after both colours are resolved, so reverse also works on cells using the base
    // colours.
    if (g.attr & ZVNTERM::ATTR_REVERSE) std::swap(fg, bg);
    uint8_t flags = 0;
    if (g.attr & ZVNTERM::ATTR_BOLD) flags |= DRAW_BOLD;
    if (g.attr & ZVNTERM::ATTR_UNDERLINE) flags |= DRAW_UNDERLINE;
    if (is_cursor) flags |= DRAW_CURSOR;
    drawChar(f, x, y, g.chr, fg, bg, flags, *device);
}

void ZVNTerm_M5_Console::_draw_cells(const ZVNFONT::FontDef& f, int row, int first, int last) {
    const ZVNTERM::GBuffer& l = line(row);
    const int len = int(l.length());
    const bool show_cursor = cursor_mode != CURSOR_HIDDEN && blink_phase;
    const GChar blank{' ', clear_attr};
    int dcol = disp_width(row, first);
    for (int i = first; i < last; i++) {
        const GChar& g = i < len ? l[i] : blank;
        const int w = g.width();
        // This also ends the loop when refresh passes INT_MAX as the end.
        if (dcol + w > cols()) break;
        const bool is_cursor = show_cursor && row == _cur_row && i == _cur_col;
        _draw_cell(f, row, dcol, g, is_cursor);
        // Keeps the cursor record in step: a cell painted with the cursor sets it, and repainting
        // the recorded cell without one clears it.
        if (is_cursor) {
            _cursor_drawn = true;
            _cursor_drawn_row = uint8_t(row);
            _cursor_drawn_col = int16_t(i);
        } else if (_cursor_drawn && row == _cursor_drawn_row && i == _cursor_drawn_col) {
            _cursor_drawn = false;
        }
        dcol += w;
    }
}

void ZVNTerm_M5_Console::refresh() {
    if (!visible) return;
    if (refresh_req & REQ_SCREEN_MODE) {
        clear_screen();
        set_font(screen_mode, 0, 0);
        dirty = ALL_ROWS;
        // Replaces the request bits, so the mode change runs once and the full redraw below clears
        // the background.
        refresh_req = REQ_CLEAR;
    }
    const bool all = dirty == ALL_ROWS;
    if (all) {
        // Taken only on a full redraw; partial ones keep the earlier pair, so new rows match those
        // already on screen.
        _base_colors();
        if (refresh_req & REQ_CLEAR) {
            device->Lcd.fillRect(rect.x, rect.y, view.w, view.h, RGBA::from565(default_bg));
            _cursor_drawn = false;
        }
    }

    bool toggled = false;
    if (cursor_mode == CURSOR_SHOWN) {
        blink_phase = 1;
    } else if (cursor_mode == CURSOR_BLINK) {
        const uint16_t now = uint16_t(ZVNSYS::u32GetTick_ms());
        // The 16-bit difference survives clock wrap: from 65500 to 100 is 136 ms.
        if (uint16_t(now - last_blink) > BLINK_MS) {
            blink_phase ^= 1;
            last_blink = now;
            toggled = true;
        }
    }
    // A cursor drawn earlier is painted over when it moved or is no longer
    // shown, so it leaves no ghost behind.
    const bool show_cursor = cursor_mode != CURSOR_HIDDEN && blink_phase;
    const bool ghost = _cursor_drawn &&
        (!show_cursor || _cursor_drawn_row != _cur_row || _cursor_drawn_col != _cur_col);

    if (dirty == 0 && !toggled && !ghost) {
        refresh_req = 0;
        return;
    }

    const ZVNFONT::FontDef& f = font();
    const bool whole = all || (refresh_req & REQ_WHOLE_LINES);
    // Copied because painting the new cursor overwrites the record. If the cursor went from row 5
    // to row 2, row 2 is painted first, and row 5 must still be found.
    const int ghost_row = _cursor_drawn_row, ghost_col = _cursor_drawn_col;
    for (int r = 0; r <= _last_row; r++) {
        if (all || is_dirty(r)) {
            _draw_cells(f, r, 0, whole ? INT_MAX : int(line(r).length()) + 2);
            // The whole row was painted, old and new cursor cells included.
            if (whole) continue;
        }
        // Past the drawn part of a line too.
        if (ghost && r == ghost_row) _draw_cells(f, r, ghost_col, ghost_col + 2);
        if ((toggled || ghost) && r == _cur_row) _draw_cells(f, r, _cur_col, _cur_col + 2);
    }

    last_cur_row = uint8_t(_cur_row);
    last_cur_col = uint8_t(_cur_col);
    dirty = 0;
    refresh_req = 0;
}

} // namespace ZVNARD
