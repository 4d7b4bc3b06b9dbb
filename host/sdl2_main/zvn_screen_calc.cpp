/*
 * Turns emulated pixels into texels in one of four looks, and works out where the window and its
 * picture go, how bright a frame is and how long the main loop may sleep. The functions work on
 * plain numbers from the caller; what lasts between calls sits in Brightness, ExitFade and the
 * caller's counters. convert_row and source_rect share one texture layout, so a look changed in
 * one must be changed in the other. ExitFade::pass_end runs the countdown whose value
 * Brightness::next takes to fade the picture.
 */
#include "host/sdl2_main/zvn_screen_calc.hpp"

#include <array>
#include <cstring>

#include "core/lcd/zvn_lcd.hpp"

namespace ZVNSDL {

const Size WINDOW_SIZES[7] = {{640, 480}, {1280, 720}, {1280, 960}, {1920, 1440}, {2560, 1440}, {320, 240}, {-1, -1}};

Size window_size(int index) {
    if (index < 0 || index > WINDOW_SIZE_LAST || WINDOW_SIZES[index].w < 0) return WINDOW_SIZES[0];
    return WINDOW_SIZES[index];
}

Rect source_rect(int method) {
    switch (method) {
    // CRT writes one texel per pixel across but two rows down, hence 640 x 960.
    case RENDER_CRT: return {0, 0, 640, 960};
    case RENDER_BLURRY: return {0, 0, 640, 480};
    default: return {0, 0, 1280, 960};
    }
}

namespace {
// Calls f(x, c0, c1, c2) for each pixel of the row, the channels in the
// order's sequence from texel bit 16 down (R G B, or B G R).
template <class F>
void each_pixel_in(const ZVNARD::LcdScreen& screen, int y, bool bgr, F f) {
    auto run = [&](auto get) {
        if (y >= 0 && y < screen.height && screen.width >= LCD_W) {
            const ZVNARD::RGBA* p = screen.row(y); // the whole row lies inside
            for (int x = 0; x < LCD_W; x++) get(x, p[x]);
        } else {
            // Rows off the screen, or screens narrower than 640, go through pixel(), since a plain
            // pointer walk would leave the row.
            for (int x = 0; x < LCD_W; x++) get(x, screen.pixel(x, y));
        }
    };
    if (bgr) run([&](int x, const ZVNARD::RGBA& p) { f(x, p.b, p.g, p.r); });
    else run([&](int x, const ZVNARD::RGBA& p) { f(x, p.r, p.g, p.b); });
}
} // namespace

TexelOrder texel_order_for(const char* renderer_name) {
    // A null name counts as not software and gives TEXEL_ABGR.
    return renderer_name && std::strcmp(renderer_name, "software") == 0 ? TEXEL_ARGB : TEXEL_ABGR;
}

int convert_row(int method, const ZVNARD::LcdScreen& screen, int y, uint32_t* tex, int pitch, int* n_rows,
                TexelOrder order) {
    method = clamp_render_method(method);
    const bool single = method == RENDER_BLURRY;
    const int ty = single ? y : 2 * y;
    uint32_t* r0 = tex + size_t(ty) * size_t(pitch);
    // The blurry look writes a single row, so r1 stays null and its loop must not touch it.
    uint32_t* r1 = single ? nullptr : r0 + pitch;
    // One loop per look, so the look is not decided per pixel. The channels
    // come in the order's sequence, so the A R G B formulas below build
    // either order.
    auto each_pixel = [&](auto f) { each_pixel_in(screen, y, order == TEXEL_ABGR, f); };
    switch (method) {
    case RENDER_LCD:
        each_pixel([&](int x, uint32_t r, uint32_t g, uint32_t b) {
            // All three channels at once: 3/4 in 16-bit lanes, 1/2 in bytes.
            const uint32_t t = texel(r, g, b);
            // Red and blue sit 16 bits apart, so a product up to 765 cannot reach the neighbouring
            // channel; green is scaled alone. The masks drop the bits shifted down into the
            // channel below. A channel of 200 gives 200 at the left, 150 at the right and 100 in
            // both texels beneath.
            const uint32_t rb = t & 0x00FF00FFu, g8 = t & 0x0000FF00u;
            r0[2 * x] = t;
            r0[2 * x + 1] = 0xFF000000u | ((rb * 3) >> 2 & 0x00FF00FFu) | ((g8 * 3) >> 2 & 0x0000FF00u);
            r1[2 * x] = r1[2 * x + 1] = 0xFF000000u | (t >> 1 & 0x007F7F7Fu);
        });
        break;
    case RENDER_CRT:
        each_pixel([&](int x, uint32_t r, uint32_t g, uint32_t b) {
            r0[x] = texel(r, g, b);
            r1[x] = texel(r >> 1, g >> 1, b >> 1);
        });
        break;
    case RENDER_BLURRY:
        each_pixel([&](int x, uint32_t r, uint32_t g, uint32_t b) { r0[x] = texel(r, g, b); });
        break;
    default:
        each_pixel([&](int x, uint32_t r, uint32_t g, uint32_t b) {
            r0[2 * x] = r0[2 * x + 1] = r1[2 * x] = r1[2 * x + 1] = texel(r, g, b);
        });
        break;
    }
    if (n_rows) *n_rows = single ? 1 : 2;
    return ty;
}

Geometry compute_geometry(int fullscreen_mode, int size_index, int win_w, int win_h) {
    const Size s = window_size(size_index);
    switch (fullscreen_mode) {
    // A 1280 x 720 picture in a 1920 x 1080 window starts at (320, 180). A picture larger than the
    // window gets a negative offset and is cut equally on both sides.
    case 1: return {s.w, s.h, {(win_w - s.w) / 2, (win_h - s.h) / 2, s.w, s.h}};
    case 2: return {win_w, win_h, {0, 0, win_w, win_h}};
    default: return {s.w, s.h, {0, 0, s.w, s.h}};
    }
}

namespace {
// Only the high half is compared, because SDL may put a display number in the low 16 bits.
bool s_undefined(int v) { return (unsigned(v) & 0xFFFF0000u) == unsigned(POS_UNDEFINED); }

// The window with its frame, in 64 bits: no position overflows.
struct Outer {
    long long x0, y0, x1, y1; // x1, y1 one past the last pixel
};
bool s_covers(const Rect& d, long long x, long long y) {
    return x >= d.x && x < (long long)d.x + d.w && y >= d.y && y < (long long)d.y + d.h;
}
// v moved into [lo, hi]; lo where the range is empty (the window is larger).
long long s_into(long long v, long long lo, long long hi) { return v < lo || hi < lo ? lo : v > hi ? hi : v; }
} // namespace

Point place_window(int x, int y, int w, int h, Borders b, const std::vector<Rect>& displays) {
    const bool fx = !s_undefined(x), fy = !s_undefined(y);
    const long long ow = (long long)w + b.left + b.right, oh = (long long)h + b.top + b.bottom;
    const Outer o = {(long long)x - b.left, (long long)y - b.top, (long long)x - b.left + ow, (long long)y - b.top + oh};
    // A coordinate left to the window system is on a display whatever it is.
    auto on_some = [&](long long px, long long py) {
        for (const Rect& d : displays)
            if (s_covers(d, fx ? px : d.x, fy ? py : d.y)) return true;
        return false;
    };
    // The corners are tested one by one, so each may lie on a different display; the -1 turns the
    // end coordinates into the last pixel inside.
    if (displays.empty() ||
        (on_some(o.x0, o.y0) && on_some(o.x1 - 1, o.y0) && on_some(o.x0, o.y1 - 1) && on_some(o.x1 - 1, o.y1 - 1)))
        return {x, y};
    long long best = -1, bx = x, by = y;
    for (const Rect& d : displays) {
        const long long nx = fx ? s_into(x, (long long)d.x + b.left, (long long)d.x + d.w - ow + b.left) : x;
        // The range is for the inside of the window, so the frame is added back. On a 1080 high
        // display at 0, a 960 high window with a 32 pixel title bar may sit at y 32 to 120.
        const long long ny = fy ? s_into(y, (long long)d.y + b.top, (long long)d.y + d.h - oh + b.top) : y;
        const long long dist = (nx > x ? nx - x : x - nx) + (ny > y ? ny - y : y - ny);
        // The strict comparison keeps the earlier display in the list when two are equally near.
        if (best < 0 || dist < best) {
            best = dist;
            bx = nx;
            by = ny;
        }
    }
    return {int(bx), int(by)};
}

int Brightness::next(bool unfocused, int c, bool busy_long) {
    bool dimmed;
    if (unfocused) {
        // The counter drops before it is tested, so 4 gives three dimmed frames (3, 2, 1) and a
        // bright one at 0.
        focus_return = 4;
        dimmed = true;
    } else {
        if (focus_return > 0) focus_return--;
        dimmed = focus_return != 0;
    }
    int b = dimmed ? 160 : 255;
    if (c >= 0) {
        if (dimmed) {
            // Both fades start at the level already shown: at 32 this gives 160, the other branch
            // 255.
            b = c * 5;
            // As -1 is neither counted down nor equal to 0, the rest of the fade stays on the
            // dimmed scale even if focus returns.
            focus_return = -1;
        } else {
            b = (c * 255) >> 5;
        }
    }
    if (busy_long) b /= 2;
    return b < 0 ? 0 : b > 255 ? 255 : b;
}

const char* ExitFade::pass_end(bool quit, bool fade_on) {
    if (countdown == -1) {
        if (!quit) return "";
        // This pass only sets the countdown; the next ones lower it from 32 to 0. Without the fade
        // it is 0 at once, which done() accepts at the next pass.
        countdown = fade_on ? 32 : 0;
        return "exiting";
    }
    if (countdown > 0) countdown--;
    return ".";
}

int idle_delay_ms(uint32_t last_tick, uint32_t now) {
    if (now < last_tick) return 15; // the tick went backwards
    uint32_t el = now - last_tick;
    // With 5 ms gone the sleep is 10 ms; from 15 ms on there is none.
    return el > 14 ? 0 : int(15 - el);
}

bool should_render(bool focused, bool minimised, int& unfocused_counter) {
    if (minimised) return false;
    if (focused) return true;
    unfocused_counter++;
    // From a counter of 0 the 15th unfocused call renders first, then each 16th. Focused and
    // minimised calls leave the counter alone.
    return (unfocused_counter & 15) == 15;
}

int quiet_wait_ms(int quiet_passes, bool minimised, bool busy, bool quitting) {
    if (quiet_passes < QUIET_PASSES || busy || quitting) return 0;
    return minimised ? MINIMISED_WAIT_MS : QUIET_WAIT_MS;
}

void prepare_icon_data(uint32_t* pixels, int width, int height, const uint16_t* image) {
    for (int i = 0; i < width * height; i++) {
        const uint32_t v = image[i];
        if (v == 0) {
            // The whole texel is cleared, as the formula below would keep the colour bytes under a
            // zero alpha.
            pixels[i] = 0;
            continue;
        }
        // Averages the channels after scaling them to 8 bits: 0x8410 gives 128, 0x2104 gives 32
        // and white 249, so the sum stays within a byte.
        const uint32_t a = (8 * (v >> 11) + 4 * ((v >> 5) & 63) + 8 * (v & 31)) / 3;
        pixels[i] = 0xFAu << 24 | 0xFBu << 16 | 0xB7u << 8 | (a & 0xFF);
    }
}

const uint16_t* builtin_icon_image() {
    // A hand-held device: a rounded body, a screen and three buttons.
    static const std::array<uint16_t, ICON_SIZE * ICON_SIZE> img = [] {
    std::array<uint16_t, ICON_SIZE * ICON_SIZE> img{};
    auto in_round = [](int x, int y, int x0, int y0, int x1, int y1, int r) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        // The point is clamped to the rectangle shrunk by r; the distance to that nearest point
        // rounds the corners and leaves the sides straight.
        int cx = x < x0 + r ? x0 + r : x > x1 - r ? x1 - r : x;
        int cy = y < y0 + r ? y0 + r : y > y1 - r ? y1 - r : y;
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
    for (int y = 0; y < ICON_SIZE; y++) {
        for (int x = 0; x < ICON_SIZE; x++) {
            // Later shapes overwrite earlier ones, so the body must come first; what no shape
            // covers stays 0, which prepare_icon_data makes transparent.
            uint16_t v = 0;
            if (in_round(x, y, 8, 14, 119, 113, 14)) v = 0x8410;         // body, mid grey
            if (in_round(x, y, 20, 24, 107, 84, 4)) v = 0x2104;          // screen, dark
            for (int b = 0; b < 3; b++)
                if (in_round(x, y, 26 + b * 28, 92, 46 + b * 28, 104, 5)) v = 0xFFFF; // buttons
            img[y * ICON_SIZE + x] = v;
        }
    }
    return img;
    }();
    return img.data();
}

} // namespace ZVNSDL
