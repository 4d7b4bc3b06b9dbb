// The window's arithmetic: texels per look, brightness and the exit fade,
// sizes and fullscreen geometry, the window's place on the desktop, render
// pacing, the icon.
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "core/lcd/zvn_lcd.hpp"
#include "host/sdl2_main/zvn_screen_calc.hpp"

using namespace ZVNSDL;

namespace {

// Checks the window's calculations without opening a window: sizes, ticks, focus and displays go
// in as plain arguments, and the results are compared with numbers worked out by hand. The
// conversion tests draw into an LcdScreen, let convert_row turn one of its rows into a zero-filled
// texture, and look the texels up row by row with a stride of TEX_W. Brightness, ExitFade and the
// render counter keep state between calls, so in their tests the order of the calls is part of
// what is checked.
struct Texels {
    std::vector<uint32_t> t = std::vector<uint32_t>(size_t(TEX_W) * TEX_H, 0);
    uint32_t at(int x, int y) const { return t[size_t(y) * TEX_W + size_t(x)]; }
};

// A single lit pixel shows the layout of each look: doubling an axis moves column 5 to 10 and row
// 7 to 14. The dimmed values are worked out per channel, 200 * 3 / 4 = 150 and 200 / 2 = 100 for
// red.
TEST(ScreenCalc, EachLookConvertsAPixelIntoItsTexels) {
    ZVNARD::LcdScreen lcd(640, 480);
    lcd.writePixel(5, 7, ZVNARD::RGBA(200, 100, 40));
    const uint32_t v = texel(200, 100, 40);
    const uint32_t three_q = texel(150, 75, 30);
    const uint32_t half = texel(100, 50, 20);
    struct Case {
        int method;
        // The first texel row is convert_row's return value and the number of rows comes back
        // through its pointer: row 7 gives 14 and 2 where rows are doubled, 7 and 1 for
        // RENDER_BLURRY.
        int first_row, rows;
        // Expected texels: (x, y, value).
        std::vector<std::tuple<int, int, uint32_t>> want;
    } const cases[] = {
        {RENDER_LCD, 14, 2, {{10, 14, v}, {11, 14, three_q}, {10, 15, half}, {11, 15, half}, {12, 14, texel(0, 0, 0)}}},
        {RENDER_CRT, 14, 2, {{5, 14, v}, {5, 15, half}, {6, 14, texel(0, 0, 0)}}},
        {RENDER_BLURRY, 7, 1, {{5, 7, v}, {4, 7, texel(0, 0, 0)}}},
        {RENDER_BLOCK, 14, 2, {{10, 14, v}, {11, 14, v}, {10, 15, v}, {11, 15, v}}},
        {9, 14, 2, {{11, 14, three_q}}}, // an unknown method converts as LCD
    };
    for (const Case& c : cases) {
        // Each case gets its own zeroed texture. Unlit neighbours are expected as opaque black,
        // 0xFF000000, so a texel that was left unwritten, still 0, fails the comparison.
        Texels tx;
        int n = 0;
        EXPECT_EQ(c.first_row, convert_row(c.method, lcd, 7, tx.t.data(), TEX_W, &n)) << c.method;
        EXPECT_EQ(c.rows, n) << c.method;
        for (auto [x, y, val] : c.want) EXPECT_EQ(val, tx.at(x, y)) << "method " << c.method << " at " << x << "," << y;
    }
}

// Every channel value, in each channel, with neighbours of other values,
// in both texel orders: the LCD look's dimmed texels are each channel's own
// 3/4 and 1/2, and every look puts each channel in its place.
TEST(ScreenCalc, EachChannelConvertsOnItsOwnInBothOrders) {
    ZVNARD::LcdScreen lcd(640, 480);
    // The casts wrap at 256, and 640 columns take red, green and blue through all 256 values,
    // because 7 is odd and x * 7 + 3 repeats only after 256 steps. Column 10 holds 10, 245, 73.
    // Alpha varies too, and must not show in the texels, which are expected to be opaque.
    for (int x = 0; x < 640; x++)
        lcd.writePixel(x, 3, ZVNARD::RGBA(uint8_t(x), uint8_t(255 - x % 256), uint8_t(x * 7 + 3), uint8_t(x * 5)));
    for (TexelOrder o : {TEXEL_ARGB, TEXEL_ABGR}) {
        for (int method = 0; method < 4; method++) {
            Texels tx;
            // The row count is not needed here, and convert_row accepts a null pointer for it.
            const int ty = convert_row(method, lcd, 3, tx.t.data(), TEX_W, nullptr, o);
            // Horizontal texels per pixel: RENDER_LCD and RENDER_BLOCK double the columns, the
            // other two keep them.
            const int sx = method == RENDER_LCD || method == RENDER_BLOCK ? 2 : 1;
            for (int x = 0; x < 640; x++) {
                const ZVNARD::RGBA& p = lcd.pixel(x, 3);
                const uint32_t r = p.r, g = p.g, b = p.b;
                // Each channel is divided before packing. Halving the packed word instead would
                // push the low bit of one channel into the top of the next: 255, 0, 252 in column
                // 255 must become 127, 0, 126.
                const uint32_t full = texel(r, g, b, o), half = texel(r / 2, g / 2, b / 2, o);
                // ASSERT ends the test at the first wrong texel, where EXPECT could report
                // thousands.
                ASSERT_EQ(full, tx.at(sx * x, ty)) << method << " " << x;
                if (method == RENDER_LCD) {
                    // The product comes before the division: 255 * 3 / 4 is 191, while 255 / 4 * 3
                    // would give 189.
                    ASSERT_EQ(texel(r * 3 / 4, g * 3 / 4, b * 3 / 4, o), tx.at(2 * x + 1, ty)) << x;
                    ASSERT_EQ(half, tx.at(2 * x, ty + 1)) << x;
                    ASSERT_EQ(half, tx.at(2 * x + 1, ty + 1)) << x;
                }
                if (method == RENDER_CRT) {
                    ASSERT_EQ(half, tx.at(x, ty + 1)) << x;
                }
            }
        }
    }
}

TEST(ScreenCalc, TexelsAreOpaqueInEitherOrder) {
    EXPECT_EQ(0xFF112233u, texel(0x11, 0x22, 0x33));
    EXPECT_EQ(0xFF332211u, texel(0x11, 0x22, 0x33, TEXEL_ABGR));
    // Black still has its alpha byte set, which is what tells a converted black texel from an
    // untouched one.
    EXPECT_EQ(0xFF000000u, texel(0, 0, 0));
    // The software renderer takes A R G B as it is; OpenGL (and the rest)
    // takes the frame buffer's own bytes.
    EXPECT_EQ(TEXEL_ARGB, texel_order_for("software"));
    EXPECT_EQ(TEXEL_ABGR, texel_order_for("opengl"));
    EXPECT_EQ(TEXEL_ABGR, texel_order_for("opengles2"));
}

// The rectangle must match what convert_row fills for a 640 by 480 screen: both axes doubled for
// RENDER_LCD and RENDER_BLOCK, only the height for RENDER_CRT, neither for RENDER_BLURRY.
TEST(ScreenCalc, SourceRectanglePerLook) {
    EXPECT_EQ((Rect{0, 0, 1280, 960}), source_rect(RENDER_LCD));
    EXPECT_EQ((Rect{0, 0, 640, 960}), source_rect(RENDER_CRT));
    EXPECT_EQ((Rect{0, 0, 640, 480}), source_rect(RENDER_BLURRY));
    EXPECT_EQ((Rect{0, 0, 1280, 960}), source_rect(RENDER_BLOCK));
}

TEST(ScreenCalc, SizeAndMethodIndicesWrapAndClamp) {
    // Valid size indices run from 0 to 5. Stepping on from the last wraps to 0, and an index past
    // the end falls back to 0, not to the nearest valid one.
    EXPECT_EQ(0, next_size_index(5));
    EXPECT_EQ(3, next_size_index(2));
    EXPECT_EQ(0, clamp_size_index(7));
    EXPECT_EQ(0, clamp_size_index(6)); // the terminator
    EXPECT_EQ(5, clamp_size_index(5));
    // window_size is safe to call with the terminator's index: it gives the first entry, 640 wide.
    EXPECT_EQ(640, window_size(6).w);
    EXPECT_EQ(720, window_size(1).h);
    EXPECT_EQ(0, clamp_render_method(4));
    EXPECT_EQ(0, next_render_method(3));
    EXPECT_EQ(2, clamp_render_method(2));
}

TEST(ScreenCalc, GeometryOfWindowAndFullscreenModes) {
    struct Case {
        // Mode 0 is a window, 1 fullscreen at the chosen size, 2 fullscreen stretched. In the
        // fullscreen rows win_w and win_h are the whole display, so centring gives (1920 - 640) /
        // 2 = 640 and (1080 - 480) / 2 = 300. Index 9 is out of range and acts as 0.
        int mode, index, win_w, win_h;
        Geometry want;
    } const cases[] = {
        {0, 1, 1280, 720, {1280, 720, {0, 0, 1280, 720}}},
        {1, 0, 1920, 1080, {640, 480, {640, 300, 640, 480}}}, // centred with borders
        {2, 0, 1920, 1080, {1920, 1080, {0, 0, 1920, 1080}}}, // stretched
        {0, 9, 640, 480, {640, 480, {0, 0, 640, 480}}},
    };
    for (const Case& c : cases) {
        Geometry g = compute_geometry(c.mode, c.index, c.win_w, c.win_h);
        EXPECT_EQ(c.want.screen_w, g.screen_w);
        EXPECT_EQ(c.want.screen_h, g.screen_h);
        EXPECT_EQ(c.want.viewport, g.viewport) << "mode " << c.mode;
    }
}

// Positions asked for at start (the configuration, the options) and after a
// size change: the whole window, its title bar included, ends on a display.
TEST(ScreenCalc, WindowIsPlacedWhollyOnTheNearestDisplay) {
    const std::vector<Rect> wide = {{0, 0, 1920, 1080}};
    const std::vector<Rect> small = {{0, 0, 1280, 1024}};
    // A second display left of the first, not as tall.
    const std::vector<Rect> two = {{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}};
    // The only display right of the desktop's origin.
    const std::vector<Rect> aside = {{1920, 0, 1280, 1024}};
    const std::vector<Rect> none;
    // The positions are those of the window's contents, with the borders outside them. A 30 high
    // title bar and a 4 wide frame therefore put the top left limit at (4, 30), and the right
    // limit for a 640 wide window at 1920 - 640 - 4 = 1276.
    const Borders bar = BORDERS_ASSUMED, framed = {30, 4, 4, 4};
    // An axis given as POS_UNDEFINED must come back unchanged, while the other axis is still
    // brought onto the display.
    const int U = POS_UNDEFINED, T = bar.top;
    struct Case {
        const char* name;
        // Held by reference, so the display lists above have to outlive this table.
        const std::vector<Rect>& displays;
        Borders b;
        // The INT_MAX rows matter because x + w does not fit an int there. Where the window is
        // larger than the display, the top left limit wins over the bottom right one: 2560 by 1440
        // on 1280 by 1024 ends at (0, T), keeping the title bar reachable.
        int x, y, w, h;
        Point want;
    } const cases[] = {
        {"on the display", wide, bar, 100, 200, 640, 480, {100, 200}},
        {"at the bottom right corner", wide, bar, 1280, 600, 640, 480, {1280, 600}},
        {"title bar above the top", wide, bar, 100, 10, 640, 480, {100, T}},
        {"partly off to the top left", wide, bar, -100, -50, 640, 480, {0, T}},
        {"far right and above", small, bar, 99999, -5000, 640, 480, {1280 - 640, T}},
        {"right edge just over", small, bar, 641, 100, 640, 480, {640, 100}},
        {"int ends", wide, bar, INT_MAX, INT_MIN, 640, 480, {1920 - 640, T}},
        {"int ends the other way", wide, bar, INT_MIN, INT_MAX, 640, 480, {0, 1080 - 480}},
        {"below", wide, bar, 10, 5000, 640, 480, {10, 1080 - 480}},
        {"across two displays side by side", two, bar, -300, 100, 640, 480, {-300, 100}},
        {"beyond the left display", two, bar, -99999, 100, 640, 480, {-1280, 100}},
        {"below the shorter display: up onto it", two, bar, -1000, 560, 640, 480, {-1000, 1024 - 480}},
        {"only display off the origin", aside, bar, 0, 0, 640, 480, {1920, T}},
        {"frame on every side", wide, framed, 1900, 100, 640, 480, {1920 - 640 - 4, 100}},
        {"frame at the top left", wide, framed, 0, 0, 640, 480, {4, 30}},
        {"larger than the display: its title bar on it", small, bar, 300, 200, 2560, 1440, {0, T}},
        {"wider only", small, bar, 300, 200, 1920, 720, {0, 200}},
        {"a larger size from the right edge", small, bar, 640, 400, 1280, 960, {0, 1024 - 960}},
        {"x left to the window system", wide, bar, U, 99999, 640, 480, {U, 1080 - 480}},
        {"y left to the window system", small, bar, 99999, U, 640, 480, {1280 - 640, U}},
        {"both left to it", small, bar, U, U, 640, 480, {U, U}},
        {"no displays known", none, bar, INT_MAX, INT_MIN, 640, 480, {INT_MAX, INT_MIN}},
    };
    for (const Case& c : cases) {
        const Point p = place_window(c.x, c.y, c.w, c.h, c.b, c.displays);
        // Comparing pairs checks both coordinates at once and prints both when they differ.
        EXPECT_EQ(std::make_pair(c.want.x, c.want.y), std::make_pair(p.x, p.y)) << c.name;
    }
}

TEST(ScreenCalc, FocusLostDimsUntilTheFourthFrameAfterItReturns) {
    // The arguments of next are focus lost, the exit fade's counter (-1 when there is no fade) and
    // long busy. The object remembers the lost focus, so three more frames stay at 160 after it
    // returns.
    Brightness b;
    EXPECT_EQ(255, b.next(false, -1, false));
    EXPECT_EQ(160, b.next(true, -1, false));
    EXPECT_EQ(160, b.next(true, -1, false));
    std::vector<int> after;
    for (int i = 0; i < 5; i++) after.push_back(b.next(false, -1, false));
    EXPECT_EQ((std::vector<int>{160, 160, 160, 255, 255}), after);
}

TEST(ScreenCalc, ExitFadeFocusedAndUnfocused) {
    Brightness b;
    // The counter runs from 32 down to 0 and scales full brightness by c / 32, rounded down: 32
    // gives 255, 31 gives 247, 0 gives 0.
    for (int c = 32; c >= 0; c--) EXPECT_EQ((c * 255) >> 5, b.next(false, c, false)) << c;
    // Unfocused: from 160 down in steps of 5, staying dimmed when focus returns.
    Brightness d;
    EXPECT_EQ(160, d.next(true, 32, false));
    EXPECT_EQ(155, d.next(false, 31, false));
    // Focus came back in the call before, yet no countdown to full brightness has begun. One would
    // make the picture jump up in the middle of the fade.
    EXPECT_EQ(-1, d.focus_return);
    EXPECT_EQ(150, d.next(false, 30, false));
}

TEST(ScreenCalc, LongBusyHalvesTheBrightness) {
    Brightness b;
    // The halving comes after the focus dimming and rounds down: 255 becomes 127, and 160 becomes
    // 80.
    EXPECT_EQ(127, b.next(false, -1, true));
    EXPECT_EQ(80, b.next(true, -1, true));
}

TEST(ScreenCalc, ExitSequenceWithAndWithoutTheFade) {
    ExitFade on;
    EXPECT_FALSE(on.done(false));
    EXPECT_STREQ("", on.pass_end(false, true));
    // The first pass after quitting is requested returns the word, and each later one a dot until
    // the fade is done.
    EXPECT_STREQ("exiting", on.pass_end(true, true));
    int dots = 0;
    while (!on.done(true)) {
        EXPECT_STREQ(".", on.pass_end(true, true));
        // The limit makes a fade that never finishes fail the test instead of hanging it.
        ASSERT_LT(++dots, 100);
    }
    EXPECT_EQ(32, dots);

    ExitFade off;
    EXPECT_STREQ("exiting", off.pass_end(true, false));
    EXPECT_TRUE(off.done(true));
}

TEST(ScreenCalc, RenderEverySixteenthUnfocusedPassAndNeverMinimised) {
    // should_render advances the counter through a reference, so it has to live across the calls:
    // 64 unfocused passes give 64 / 16 = 4 renders.
    int counter = 0, rendered = 0;
    for (int i = 0; i < 64; i++) rendered += should_render(false, false, counter);
    EXPECT_EQ(4, rendered);
    EXPECT_TRUE(should_render(true, false, counter));
    EXPECT_FALSE(should_render(true, true, counter));
    EXPECT_FALSE(should_render(false, true, counter));
}

TEST(ScreenCalc, IdlePassesTakeAbout15Ms) {
    // The delay is what remains of 15 ms since the pass began, 15 - (104 - 100) = 11, and stays at
    // 0 once they are used up.
    EXPECT_EQ(15, idle_delay_ms(100, 100));
    EXPECT_EQ(11, idle_delay_ms(100, 104));
    EXPECT_EQ(1, idle_delay_ms(100, 114));
    EXPECT_EQ(0, idle_delay_ms(100, 115));
    EXPECT_EQ(15, idle_delay_ms(100, 90)); // the tick went backwards
}

TEST(ScreenCalc, QuietPassesWaitForEventsUnlessBusyOrQuitting) {
    struct Case {
        // The threshold is inclusive: QUIET_PASSES itself already waits, one fewer does not. Busy
        // or quitting overrides both kinds of wait.
        int quiet_passes;
        bool minimised, busy, quitting;
        int wait;
    } const cases[] = {
        {QUIET_PASSES - 1, false, false, false, 0},
        {QUIET_PASSES - 1, true, false, false, 0},
        {QUIET_PASSES, false, false, false, QUIET_WAIT_MS},
        {QUIET_PASSES, true, false, false, MINIMISED_WAIT_MS},
        {QUIET_PASSES, false, true, false, 0},
        {QUIET_PASSES, true, false, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.wait, quiet_wait_ms(c.quiet_passes, c.minimised, c.busy, c.quitting))
            << c.quiet_passes << " min " << c.minimised << " busy " << c.busy << " quit " << c.quitting;
}

TEST(ScreenCalc, IconPixelsCarryBrightnessAsAlpha) {
    // Pixels are 5-6-5 bit colours. The channels are scaled by 8, 4 and 8 and averaged into the
    // low byte: 0x0841 holds 1, 2, 1, so (8 + 8 + 8) / 3 = 8. The upper 24 bits are the same for
    // every non-zero pixel, while 0x0000 gives a word of 0.
    const uint16_t img[4] = {0x0000, 0xFFFF, 0xF800, 0x0841};
    uint32_t px[4];
    prepare_icon_data(px, 2, 2, img);
    EXPECT_EQ(0u, px[0]);
    EXPECT_EQ(0xFAFBB700u | ((8 * 31 + 4 * 63 + 8 * 31) / 3), px[1]);
    EXPECT_EQ(0xFAFBB700u | (8 * 31 / 3), px[2]);
    EXPECT_EQ(0xFAFBB700u | ((8 + 4 * 2 + 8) / 3), px[3]);
    // The built-in image is not empty and not fully opaque.
    const uint16_t* b = builtin_icon_image();
    int set = 0;
    for (int i = 0; i < ICON_SIZE * ICON_SIZE; i++) set += b[i] != 0;
    EXPECT_GT(set, 1000);
    EXPECT_LT(set, ICON_SIZE * ICON_SIZE);
}

} // namespace
