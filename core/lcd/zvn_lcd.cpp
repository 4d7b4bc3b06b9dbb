/*
 * Draws lines, shapes and text into an in-memory RGBA screen and marks each touched row in
 * row_flags. Shapes break down into horizontal spans and single pixels. Text goes through the
 * single-character drawChar, which fetches a glyph from the font, turns it into pixel rows with
 * gaps, underline or cursor colours, and writes them directly when the box fits on the screen or
 * through a pixel window when it does not. The string versions decode characters and advance by
 * char_pitch.
 */
#include "core/lcd/zvn_lcd.hpp"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/utils/zvn_utf8.hpp"

ZVNARD::M5Stack M5;

namespace ZVNARD {

// ---------------------------------------------------------------- LcdScreen

LcdScreen::LcdScreen(int w, int h)
    : width(w > 0 ? w : 0), height(h > 0 ? h : 0),
      pixels(std::make_unique<RGBA[]>(size_t(width) * size_t(height))),
      row_flags(std::make_unique<uint8_t[]>(size_t(height))) {}

void LcdScreen::clear_row_flags() { std::memset(row_flags.get(), 0, size_t(height)); }

// A flag means the row was written to since clear_row_flags, not that its colours differ.
bool LcdScreen::any_row_changed() const {
    for (int y = 0; y < height; y++)
        if (row_flags[y]) return true;
    return false;
}

// The pen starts at the top left corner, which may lie off the screen; negative sizes become 0.
void LcdScreen::setWindow(int x, int y, int w, int h) {
    win_x = int16_t(x);
    win_y = int16_t(y);
    win_w = uint16_t(w > 0 ? w : 0);
    win_h = uint16_t(h > 0 ? h : 0);
    pen_x = win_x;
    pen_y = win_y;
}

// Both ends are included. The row is rejected before its flag is touched, as row_flags has only
// height entries. On a screen 320 wide, a span from -3 to 400 is cut to 0 to 319.
void LcdScreen::_hline(int x0, int x1, int y, RGBA c) {
    if (x0 > x1) std::swap(x0, x1);
    if (y < 0 || y >= height) return;
    row_flags[y] = 1;
    if (x0 < 0) x0 = 0;
    if (x1 >= width) x1 = width - 1;
    RGBA* p = &pixels[size_t(y) * size_t(width)];
    for (int x = x0; x <= x1; x++) p[x] = c;
}

void LcdScreen::_vline(int x, int y0, int y1, RGBA c) {
    if (y0 > y1) std::swap(y0, y1);
    for (int y = y0; y <= y1; y++) writePixel(x, y, c);
}

// Ordering the ends by x leaves only y with a variable direction. Vertical, horizontal and exact
// diagonal lines are handled first; the rest use Bresenham's integer error term.
void LcdScreen::drawLine(int x0, int y0, int x1, int y1, RGBA c) {
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (x0 == x1) { _vline(x0, y0, y1, c); return; }
    if (y0 == y1) { _hline(x0, x1, y0, c); return; }
    const int dx = x1 - x0;
    const int dy = std::abs(y1 - y0);
    const int sy = y1 > y0 ? 1 : -1;
    if (dx == dy) {
        for (int i = 0; i <= dx; i++) writePixel(x0 + i, y0 + i * sy, c);
        return;
    }
    if (dx > dy) {
        // From (0,0) to (4,2), err starts at 2 * 2 - 4 = 0 and the pixels are (0,0), (1,1), (2,1),
        // (3,2), (4,2).
        int err = 2 * dy - dx;
        for (int x = x0, y = y0; x <= x1; x++) {
            writePixel(x, y, c);
            if (err >= 0) {
                y += sy;
                err -= 2 * dx;
            }
            err += 2 * dy;
        }
    } else {
        int err = 2 * dx - dy;
        // Steep lines count steps with n because y may run up or down, so it cannot serve as the
        // loop limit.
        for (int y = y0, x = x0, n = 0; n <= dy; n++, y += sy) {
            writePixel(x, y, c);
            if (err >= 0) {
                x++;
                err -= 2 * dy;
            }
            err += 2 * dx;
        }
    }
}

namespace {
// A negative extent reaches left or up from the given corner.
bool normalise(int& x, int& w) {
    if (w == 0) return false;
    if (w < 0) {
        // The given corner stays inside: x = 10 with w = -3 becomes x = 8, w = 3, covering 8 to
        // 10.
        x = x + w + 1;
        w = -w;
    }
    return true;
}
} // namespace

void LcdScreen::drawRect(int x, int y, int w, int h, RGBA c) {
    if (!normalise(x, w) || !normalise(y, h)) return;
    // The far edges are at x + w - 1 and y + h - 1, since the extent counts the starting pixel.
    _hline(x, x + w - 1, y, c);
    _hline(x, x + w - 1, y + h - 1, c);
    _vline(x, y, y + h - 1, c);
    _vline(x + w - 1, y, y + h - 1, c);
}

void LcdScreen::fillRect(int x, int y, int w, int h, RGBA c) {
    if (!normalise(x, w) || !normalise(y, h)) return;
    for (int yy = y; yy < y + h; yy++) _hline(x, x + w - 1, yy, c);
}

namespace {
// Steps of the midpoint circle of radius r: f(x, y) for each octant point
// after the four on the axes.
template <typename F>
void midpoint_circle(int r, F f) {
    // err is the midpoint test, kept up to date by adding ddx and ddy instead of squaring. For r =
    // 3 the calls are f(1,3) and f(2,2). For r = 0 the loop does not run.
    int err = 1 - r, ddx = 1, ddy = -2 * r, x = 0, y = r;
    while (x < y) {
        if (err >= 0) {
            y--;
            ddy += 2;
            err += ddy;
        }
        x++;
        ddx += 2;
        err += ddx;
        f(x, y);
    }
}
} // namespace

// Each octant point gives four spans, mirrored above and below the centre. Some rows are filled
// more than once, which has no effect because _hline overwrites.
void LcdScreen::fillCircle(int x0, int y0, int r, RGBA c) {
    if (r < 0) return;
    _hline(x0 - r, x0 + r, y0, c);
    midpoint_circle(r, [&](int x, int y) {
        _hline(x0 - x, x0 + x, y0 + y, c);
        _hline(x0 - x, x0 + x, y0 - y, c);
        _hline(x0 - y, x0 + y, y0 + x, c);
        _hline(x0 - y, x0 + y, y0 - x, c);
    });
}

void LcdScreen::drawCircle(int x0, int y0, int r, RGBA c) {
    if (r < 0) return;
    // The four axis points are drawn here because midpoint_circle starts after x = 0.
    writePixel(x0, y0 + r, c);
    writePixel(x0, y0 - r, c);
    writePixel(x0 + r, y0, c);
    writePixel(x0 - r, y0, c);
    midpoint_circle(r, [&](int x, int y) {
        for (int sx : {-1, 1}) {
            for (int sy : {-1, 1}) {
                writePixel(x0 + sx * x, y0 + sy * y, c);
                writePixel(x0 + sx * y, y0 + sy * x, c);
            }
        }
    });
}

// ---------------------------------------------------------------- M5Stack

M5Stack::M5Stack(int w, int h) : Lcd(w, h) {
    for (auto& b : buttons) b.store(0);
}

// ---------------------------------------------------------------- glyphs

uint8_t char_pitch(const ZVNFONT::FontDef& font, uint16_t code) {
    // Doubling applies to the glyph width and the gap is added once: width 6 with gap 1 gives 13
    // in double width, and 26 for a full-width code.
    uint8_t p = uint8_t(font.width * (font.is_double_width() ? 2 : 1) + font.char_gap);
    return ZVNFONT::FontDef::is_wide_code(code) ? uint8_t(p * 2) : p;
}

namespace {

// A colour to push: a pixel value, or nothing (transparent).
struct Pen {
    RGBA c;
    bool draw;
    // Only the low 16 bits count, so one 565 value is given up as a colour to mean transparent.
    explicit Pen(uint32_t c565) : c(RGBA::from565(uint16_t(c565))), draw((c565 & 0xFFFF) != COLOR_TRANSPARENT) {}
};

// Makes one call per box pixel even for a transparent pen, because the window path places pixels
// by call order.
inline void push(LcdScreen& lcd, const Pen& p) {
    if (p.draw) lcd.pushPixel(p.c);
    else lcd.skipPixel();
}

// Bit p of a glyph row held most significant bit first in 32 bits.
inline bool bit(uint32_t row, int p) { return p >= 0 && p < 32 && ((row >> (31 - p)) & 1u); }

// N glyph pixels of the bits (most significant first), both pens drawn; a
// fixed count the compiler unrolls.
template <int N>
inline void lit_pixels(RGBA* d, uint32_t lit, RGBA on, RGBA off) {
    for (int i = 0; i < N; i++) d[i] = (lit << i) & 0x80000000u ? on : off;
}

// One single-width row of a box straight into the frame buffer: the left
// gap, the glyph's pixels (lit = bits of the row, most significant first,
// bold already applied), the right gap.
inline void put_row(RGBA* d, uint32_t lit, const Pen& gap, const Pen& on, const Pen& off, int gap_left,
                    int glyph_px, int box_w) {
    auto run = [&](const Pen& p, int n) {
        if (p.draw)
            for (int i = 0; i < n; i++) d[i] = p.c;
        // The pointer moves on even when the pen is transparent, so what follows stays aligned.
        d += n;
    };
    run(gap, gap_left);
    // Capped at 32 because shifting a 32-bit value by 32 or more is undefined.
    const int n = glyph_px < 32 ? glyph_px : 32;
    // The fixed-size versions skip the per-pixel transparency test, so they need both pens to
    // draw.
    if (on.draw && off.draw && n == 8) {
        lit_pixels<8>(d, lit, on.c, off.c);
    } else if (on.draw && off.draw && n == 16) {
        lit_pixels<16>(d, lit, on.c, off.c);
    } else {
        for (int i = 0; i < n; i++) {
            const Pen& p = (lit << i) & 0x80000000u ? on : off;
            if (p.draw) d[i] = p.c;
        }
    }
    d += n;
    run(off, glyph_px - n); // pixels past 32 bits are off
    run(gap, box_w - gap_left - glyph_px);
}

} // namespace

// Returns the pitch of the character, or 0 when the font does not draw or has no glyph for the
// code. Each pixel row is produced once by each_row, and the two output paths below differ only in
// how they place it.
int drawChar(const ZVNFONT::FontDef& font, int x, int y, uint16_t code, uint32_t fg, uint32_t bg,
             uint8_t flags, M5Stack& dev) {
    if (font.no_draw) return 0;
    const bool wide = ZVNFONT::FontDef::is_wide_code(code);
    const uint8_t* glyph = wide ? font.wide_glyph(code) : font.narrow_glyph(code);
    if (!glyph) return 0;

    const bool dblw = font.is_double_width();
    const bool dblh = font.is_double_height();
    const bool dbl = dblw || dblh;
    const bool bold = flags & DRAW_BOLD;
    const bool cursor = flags & DRAW_CURSOR;
    // The underline gives way to the cursor and is left out for doubled fonts.
    const bool under = (flags & DRAW_UNDERLINE) && !dbl && !cursor;

    const int cells = wide ? 2 : 1;
    const int glyph_px = font.width * cells;       // glyph pixels of a row
    const int box_w = (font.width + font.char_gap) * cells;
    const int gap_left = font.char_gap / 2;
    // An odd gap puts the extra row below: line_gap 3 gives 1 above and 2 below.
    const int gap_top = font.line_gap / 2;
    const int gap_bottom = font.line_gap - gap_top;
    const int h = font.height;
    const int xrep = dblw ? 2 : 1;
    const int yrep = dblh ? 2 : 1;

    LcdScreen& lcd = dev.Lcd;
    const int pix_w = box_w * xrep;
    const int pix_h = gap_top + h * yrep + gap_bottom;
    const Pen pfg(fg), pbg(bg), black(COLOR_BLACK), red(COLOR_RED);
    enum Kind { NORMAL, UNDER, CURSOR };
    // Calls row(bits, gap pen, pen of set bits, pen of clear bits) for each
    // pixel row of the box, top down.
    auto each_row = [&](auto&& row) {
        auto emit = [&](uint32_t bits, Kind kind) {
            // Underline and cursor rows are filled with the foreground colour or red across the
            // gaps too, and the glyph shows through in black.
            const Pen& gap = kind == NORMAL ? pbg : kind == UNDER ? pfg : red;
            row(bits, gap, kind == NORMAL ? pfg : black, gap);
        };
        const int stored = font.glyph_height;
        for (int r = 0; r < gap_top; r++) emit(0, cursor && dbl ? CURSOR : NORMAL);
        for (int i = 0; i < h; i++) {
            uint32_t bits = 0;
            // Glyph bytes are moved to the top of the word so that bit 31 is the leftmost pixel;
            // wide bytes 0x80 and 0x01 give 0x80010000. Rows past the stored height stay empty.
            if (i < stored) {
                bits = wide ? (uint32_t(glyph[2 * i]) << 24) | (uint32_t(glyph[2 * i + 1]) << 16)
                            : uint32_t(glyph[i]) << 24;
            }
            // The cursor covers the lower half, rows 4 to 7 of a cell 8 high, and the underline
            // only the last row.
            const Kind kind = cursor && i >= h / 2 ? CURSOR : under && i == h - 1 ? UNDER : NORMAL;
            for (int k = 0; k < yrep; k++) emit(bits, kind);
        }
        for (int r = 0; r < gap_bottom; r++) emit(0, cursor ? CURSOR : under ? UNDER : NORMAL);
    };

    // Boxes wholly on the screen are written straight into the rows; others
    // go through the clipping window.
    const bool inside = x >= 0 && y >= 0 && x + pix_w <= lcd.width && y + pix_h <= lcd.height;
    // This path has no per-pixel bounds check and depends on the whole box being inside. Double
    // width takes the general path below.
    if (inside && !dblw) {
        RGBA* dst = &lcd.pixels[size_t(y) * size_t(lcd.width) + size_t(x)];
        // flag and dst advance once per emitted row, so each_row must emit exactly the pix_h rows
        // that the inside test allowed for.
        uint8_t* flag = &lcd.row_flags[size_t(y)];
        each_row([&](uint32_t bits, const Pen& gap, const Pen& on, const Pen& off) {
            *flag++ = 1;
            // Bold smears each set bit one pixel to the right: 0x80 in the top byte becomes 0xC0.
            // A smear past the glyph width is not drawn.
            put_row(dst, bold ? bits | bits >> 1 : bits, gap, on, off, gap_left, glyph_px, box_w);
            dst += lcd.width;
        });
        return char_pitch(font, code);
    }

    if (!inside) lcd.setWindow(x, y, pix_w, pix_h);
    int row_y = y;
    RGBA* dst = nullptr;
    auto put = [&](const Pen& p) {
        if (inside) {
            if (p.draw) *dst = p.c;
            dst++;
        } else {
            push(lcd, p);
        }
    };
    each_row([&](uint32_t bits, const Pen& gap, const Pen& on, const Pen& off) {
        if (inside) {
            lcd.row_flags[row_y] = 1;
            // Recomputed for each row, since put has moved dst along the previous one.
            dst = &lcd.pixels[size_t(row_y) * size_t(lcd.width) + size_t(x)];
        }
        row_y++;
        for (int p = 0; p < box_w; p++) {
            const int gp = p - gap_left;
            if (gp < 0 || gp >= glyph_px) {
                for (int k = 0; k < xrep; k++) put(gap);
                continue;
            }
            const bool b = bit(bits, gp);
            // gp - 1 is -1 at the first column; bit then answers false instead of shifting by an
            // invalid amount.
            const bool bb = b || (bold && bit(bits, gp - 1));
            // Bold widens by one screen pixel in double width: a set bit followed by a clear one
            // comes out as on, on, on, off.
            put(bb ? on : off);
            if (dblw) put(b ? on : off); // the second half does not widen
        }
    });

    return char_pitch(font, code);
}

int drawChar(const ZVNFONT::FontDef& font, int x, int y, const wchar_t* str, uint32_t fg, uint32_t bg,
             uint8_t flags, M5Stack& dev) {
    int total = 0;
    if (!str) return 0;
    for (; *str; str++) {
        // Codes are cut to 16 bits, the range the font tables are indexed by.
        const uint16_t code = uint16_t(*str);
        drawChar(font, x + total, y, code, fg, bg, flags, dev);
        // The advance comes from char_pitch and not from drawChar's result, so characters that are
        // not drawn still take up their space.
        total += char_pitch(font, code);
    }
    return total;
}

int drawChar(const ZVNFONT::FontDef& font, int x, int y, const char* str, uint32_t fg, uint32_t bg,
             uint8_t flags, M5Stack& dev) {
    int total = 0;
    if (!str) return 0;
    ZVNUTILS::Utf8Decoder d;
    wchar_t c;
    for (; *str; str++) {
        // feed returns false until a character is complete, so its earlier bytes neither draw nor
        // advance. The decoder is local, so a sequence cut off at the end of str draws nothing and
        // does not carry over to the next call.
        if (!d.feed(uint8_t(*str), c)) continue;
        const uint16_t code = uint16_t(c);
        drawChar(font, x + total, y, code, fg, bg, flags, dev);
        total += char_pitch(font, code);
    }
    return total;
}

} // namespace ZVNARD
