#pragma once
// The window's arithmetic, free of SDL: sizes, fullscreen geometry, the four
// looks of the emulated screen, brightness and the exit fade, the icon.
#include <cstdint>
#include <vector>

namespace ZVNARD { struct RGBA; class LcdScreen; }

namespace ZVNSDL {

// The main texture (and the window's copy of it): twice the emulated screen.
constexpr int TEX_W = 1280;
constexpr int TEX_H = 960;
constexpr int LCD_W = 640;
constexpr int LCD_H = 480;

struct Size {
    int w, h;
};
// Window sizes by index, ended by (-1, -1).
extern const Size WINDOW_SIZES[7];
constexpr int WINDOW_SIZE_LAST = 5;
// The size of an index; the terminator and anything out of range give 640 x 480.
Size window_size(int index);
// An index asked for by a window event: above 5 (or negative) counts as 0.
inline int clamp_size_index(int n) { return n < 0 || n > WINDOW_SIZE_LAST ? 0 : n; }
inline int next_size_index(int n) { return n >= WINDOW_SIZE_LAST ? 0 : n + 1; }

// Render methods.
enum : int { RENDER_LCD = 0, RENDER_CRT = 1, RENDER_BLURRY = 2, RENDER_BLOCK = 3 };
inline int clamp_render_method(int m) { return m < 0 || m > 3 ? 0 : m; }
inline int next_render_method(int m) { return m >= 3 ? 0 : m + 1; }

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
};
// The part of the main texture that holds the picture in a method.
Rect source_rect(int method);

// Texel orders of the main texture, from the high byte down: A R G B (what
// SDL's software renderer takes without converting), or A B G R (the bytes
// R G B A in memory: what OpenGL takes as it is).
enum TexelOrder : uint8_t { TEXEL_ARGB, TEXEL_ABGR };
// The order a renderer (by its SDL name) uploads fastest.
TexelOrder texel_order_for(const char* renderer_name);

// One opaque texel.
constexpr uint32_t texel(uint32_t r, uint32_t g, uint32_t b, TexelOrder o = TEXEL_ARGB) {
    return o == TEXEL_ABGR ? 0xFF000000u | b << 16 | g << 8 | r : 0xFF000000u | r << 16 | g << 8 | b;
}

// Converts source row y of the screen (positions outside it read its sink
// pixel) into the texture rows of the method; pitch in texels. Returns the
// first texture row written; *n_rows receives how many.
int convert_row(int method, const ZVNARD::LcdScreen& screen, int y, uint32_t* tex, int pitch, int* n_rows,
                TexelOrder order = TEXEL_ARGB);

// The window's place on the desktop. A position is that of the window's
// inside (where SDL puts it); the frame the window system draws around it,
// the title bar above, belongs to the window too.
struct Borders {
    int top, left, bottom, right;
};
// The frame assumed while the window system has not said: a title bar.
constexpr Borders BORDERS_ASSUMED = {32, 0, 0, 0};
// SDL's value for a coordinate left to the window system.
constexpr int POS_UNDEFINED = 0x1FFF0000;
struct Point {
    int x, y;
    bool operator==(const Point&) const = default;
};
// Where a w x h window asked for at (x, y) goes: where it is when the
// whole window, frame included, lies on the displays (also across two side
// by side); else on the nearest display, moved by the least that puts it
// wholly there, its top left corner (the title bar) on it where the
// display is too small. A coordinate left to the window system stays so;
// without displays nothing moves. Any int position is taken.
Point place_window(int x, int y, int w, int h, Borders b, const std::vector<Rect>& displays);

// Screen area and viewport for a fullscreen mode (0 window, 1 centred at
// the chosen size, 2 stretched) and a window of w x h.
struct Geometry {
    int screen_w, screen_h;
    Rect viewport;
};
Geometry compute_geometry(int fullscreen_mode, int size_index, int win_w, int win_h);

// Brightness of each rendered frame (0..255): dimmed while unfocused and
// for three frames after focus returns, faded out over the exit countdown,
// halved while the app has been busy for more than 1 s.
class Brightness {
public:
    int focus_return = 0; // frames still dimmed; -1 during a dimmed exit fade
    int next(bool unfocused, int exit_countdown, bool busy_long);
};

// The main loop's exit state: the countdown (-1 until the quit flag is
// seen) and what each pass writes to the console.
struct ExitFade {
    int countdown = -1;
    // Called at the end of a pass; returns the text for the console mirror:
    // "exiting" (after a line end) when the quit flag is first seen, then a
    // dot on every pass of the countdown.
    const char* pass_end(bool quit, bool fade_on);
    // True when the loop must return at the start of a pass: the countdown
    // has run out (a quit flag set between passes still gets its "exiting"
    // and fade).
    bool done(bool quit) const { return quit && countdown == 0; }
};

// Idle pacing: ms to sleep so that a pass takes about 15 ms, given the tick
// of the last present (or idle delay) and now.
int idle_delay_ms(uint32_t last_tick, uint32_t now);
// Renders every pass when focused, every 16th when not, never minimised.
bool should_render(bool focused, bool minimised, int& unfocused_counter);

// The main loop once nothing changes: after QUIET_PASSES passes in a row
// that presented nothing and handled no event, a pass ends by waiting for
// an event, at most QUIET_WAIT_MS (the pump wakes it when a pass marks
// rows), or MINIMISED_WAIT_MS while minimised; never while the app is busy
// (its picture dims on time) or quitting. 0: the ~15 ms pace.
constexpr int QUIET_PASSES = 16;
constexpr int QUIET_WAIT_MS = 100;
constexpr int MINIMISED_WAIT_MS = 250;
int quiet_wait_ms(int quiet_passes, bool minimised, bool busy, bool quitting);

// The icon: RGB565 pixels to 32-bit pixels (R 0xFA, G 0xFB, B 0xB7 with the
// pixel's brightness as alpha; 0 fully transparent).
void prepare_icon_data(uint32_t* pixels, int width, int height, const uint16_t* image);
// The built-in 128 x 128 RGB565 icon image.
constexpr int ICON_SIZE = 128;
const uint16_t* builtin_icon_image();

} // namespace ZVNSDL
