/*
 * Checks the in-memory screen, the character drawing on top of it and the button flags of the
 * device. Shapes and glyphs are drawn on very small screens and compared with pictures that use
 * one letter per pixel, where a dot is an untouched pixel. Row flags are checked along with the
 * pixels, because they tell which rows were written. The last part passes button presses between
 * two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/lcd/zvn_lcd.hpp"
#include "tests/core/lcd/tiny_font.hpp"

using Pic = std::vector<std::string>;
using ZVNARD::M5Stack;
using ZVNARD::RGBA;

namespace {

const RGBA GREEN = RGBA::from565(0x07E0);

TEST(Rgba, From565) {
    // The 5 or 6 bits of a channel are shifted up and the low bits stay zero, so full red is 0xF8
    // and not 0xFF. In 0x1DE3 the fields are 3, 47 and 3, which give 0x18, 0xBC and 0x18.
    EXPECT_EQ(RGBA::from565(0xFFDF), RGBA(0xF8, 0xF8, 0xF8, 255));
    EXPECT_EQ(RGBA::from565(0x7BFF), RGBA(0x78, 0x7C, 0xF8, 255));
    EXPECT_EQ(RGBA::from565(0xF811), RGBA(0xF8, 0x00, 0x88, 255));
    EXPECT_EQ(RGBA::from565(0x1DE3), RGBA(0x18, 0xBC, 0x18, 255));
    EXPECT_EQ(RGBA::from565(0x0000), RGBA(0, 0, 0, 255));
}

// ---------------------------------------------------------------- frame buffer

TEST(LcdScreen, StartsClearAndSized) {
    M5Stack dev;
    EXPECT_EQ(dev.Lcd.width, 640);
    EXPECT_EQ(dev.Lcd.height, 480);
    EXPECT_FALSE(dev.Lcd.is_row_changed(0));
    EXPECT_EQ(dev.Lcd.pixel(639, 479), RGBA());
    for (int b = 0; b < M5Stack::BTN_COUNT; b++) EXPECT_FALSE(dev.is_button(M5Stack::Button(b)));
}

// Clearing each flag before the next row is drawn means that one row alone must be enough for a
// positive answer, including row 3, the last one. The write at y = 4 must not count as a change.
TEST(LcdScreen, AnyRowChangedSeesEachRowUpToTheLastAndNotTheSink) {
    M5Stack dev(8, 4);
    auto& s = dev.Lcd;
    s.clear_row_flags();
    s.drawPixel(3, 4, 0x07E0); // below the screen: the sink
    EXPECT_FALSE(s.any_row_changed());
    for (int y = 0; y < 4; y++) {
        s.drawPixel(7, y, 0x07E0);
        EXPECT_TRUE(s.any_row_changed()) << y;
        s.clear_row_flag(y);
        EXPECT_FALSE(s.any_row_changed()) << y;
    }
}

// Out-of-range writes are absorbed by a spare pixel, so callers need not clip. The row flag
// depends on y alone: a flagged row may hold no changed pixel, but a changed row is not missed.
TEST(LcdScreen, WritesOutsideGoToTheSink) {
    M5Stack dev(8, 4);
    auto& s = dev.Lcd;
    s.drawPixel(-1, 1, 0x07E0);
    s.drawPixel(8, 2, 0x07E0);
    s.drawPixel(3, -1, 0x07E0);
    s.drawPixel(3, 4, 0x07E0);
    EXPECT_EQ(s.sink, GREEN);
    EXPECT_EQ(tiny::picture(s), (Pic{"........", "........", "........", "........"}));
    // Rows inside the screen are flagged even when x is outside.
    EXPECT_TRUE(s.is_row_changed(1));
    EXPECT_TRUE(s.is_row_changed(2));
    EXPECT_FALSE(s.is_row_changed(0));
    EXPECT_FALSE(s.is_row_changed(3));
    s.drawPixel(0, 0, 0xFFFF); // a colour here, not transparent
    EXPECT_EQ(tiny::picture(s, 0, 0, 1, 1), Pic{"W"});
}

TEST(LcdScreen, RectanglesWithNegativeAndZeroExtents) {
    // A negative extent includes the starting pixel and runs left or up: x = 2 with width -3
    // covers 0, 1 and 2. A zero extent draws nothing, even for an outline, and parts beyond the
    // edge are cut off.
    struct { int x, y, w, h; bool fill; Pic pic; } cases[] = {
        {2, 1, -3, 1, true, {"........", "GGG.....", "........", "........"}},
        {1, 0, 3, 3, false, {".GGG....", ".G.G....", ".GGG....", "........"}},
        {4, 2, -3, -2, true, {"........", "..GGG...", "..GGG...", "........"}},
        {4, 2, -2, -2, false, {"........", "...GG...", "...GG...", "........"}},
        {1, 1, 0, 3, true, {"........", "........", "........", "........"}},
        {1, 1, 3, 0, false, {"........", "........", "........", "........"}},
        {6, 2, 5, 5, true, {"........", "........", "......GG", "......GG"}},
    };
    for (const auto& c : cases) {
        M5Stack dev(8, 4);
        if (c.fill) dev.Lcd.fillRect(c.x, c.y, c.w, c.h, GREEN);
        else dev.Lcd.drawRect(c.x, c.y, c.w, c.h, GREEN);
        EXPECT_EQ(tiny::picture(dev.Lcd), c.pic) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST(LcdScreen, FillRectReachesLeftWithNegativeWidth) {
    M5Stack dev(16, 1);
    dev.Lcd.fillRect(10, 0, -3, 1, GREEN);
    EXPECT_EQ(tiny::picture(dev.Lcd), Pic{"........GGG....."});
}

TEST(LcdScreen, Lines) {
    // The shallow line to (4, 2) passes halfway between rows at x = 1 and x = 3, and both ties go
    // down to rows 1 and 2.
    struct { int x0, y0, x1, y1; Pic pic; } cases[] = {
        {0, 1, 4, 1, {".....", "GGGGG", ".....", "....."}},
        {2, 3, 2, 0, {"..G..", "..G..", "..G..", "..G.."}},
        {0, 0, 3, 3, {"G....", ".G...", "..G..", "...G."}},
        {0, 3, 3, 0, {"...G.", "..G..", ".G...", "G...."}},
        {0, 0, 4, 2, {"G....", ".GG..", "...GG", "....."}},
        {0, 0, 1, 3, {"G....", "G....", ".G...", ".G..."}},
    };
    for (const auto& c : cases) {
        M5Stack a(5, 4), b(5, 4);
        a.Lcd.drawLine(c.x0, c.y0, c.x1, c.y1, GREEN);
        // Those ties could round the other way if the direction mattered, so swapping the ends
        // must give the same picture.
        b.Lcd.drawLine(c.x1, c.y1, c.x0, c.y0, GREEN); // drawn from the left end either way
        EXPECT_EQ(tiny::picture(a.Lcd), c.pic) << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1;
        EXPECT_EQ(tiny::picture(b.Lcd), c.pic);
    }
}

TEST(LcdScreen, Circles) {
    M5Stack a(7, 7), b(7, 7);
    a.Lcd.fillCircle(3, 3, 2, GREEN);
    b.Lcd.drawCircle(3, 3, 2, GREEN);
    EXPECT_EQ(tiny::picture(a.Lcd), (Pic{".......", "..GGG..", ".GGGGG.", ".GGGGG.", ".GGGGG.", "..GGG..", "......."}));
    EXPECT_EQ(tiny::picture(b.Lcd), (Pic{".......", "..GGG..", ".G...G.", ".G...G.", ".G...G.", "..GGG..", "......."}));
    // Radius 0 still paints the centre pixel. The second circle reaches only to x = y = -10, so no
    // part of it may show up in the corner.
    M5Stack c(3, 3);
    c.Lcd.fillCircle(1, 1, 0, GREEN);
    c.Lcd.fillCircle(-50, -50, 40, GREEN); // entirely outside
    EXPECT_EQ(tiny::picture(c.Lcd), (Pic{"...", ".G.", "..."}));
}

TEST(LcdScreen, WindowPenWrapsAtItsWidth) {
    M5Stack dev(6, 3);
    // Four pushes fill the 2 x 2 window row by row: (1, 1), (2, 1), (1, 2), (2, 2). No position is
    // passed, since the window keeps the pen.
    dev.Lcd.setWindow(1, 1, 2, 2);
    for (int i = 0; i < 4; i++) dev.Lcd.pushPixel(GREEN);
    EXPECT_EQ(tiny::picture(dev.Lcd), (Pic{"......", ".GG...", ".GG..."}));
}

// ---------------------------------------------------------------- glyphs

struct GlyphCase {
    // Becomes the test's name through the generator at the end of the case list, so it must be
    // unique and use only letters, digits and underscores.
    const char* name;
    tiny::Opts opts;
    uint16_t code;
    uint8_t flags;
    uint16_t bg;
    int advance;
    Pic pic; // the box drawn at (1, 1) and a one-pixel frame around it
};

// Found by the test framework through argument lookup; it makes a failure show the case name
// instead of the raw bytes of the struct.
void PrintTo(const GlyphCase& c, std::ostream* os) { *os << c.name; }

class Glyph : public ::testing::TestWithParam<GlyphCase> {};

// Each picture also gives the expected size: the frame is part of it, so a picture of 7 x 7
// describes a box of 5 x 5 drawn at (1, 1). The dots of the frame prove that the glyph did not
// spill over.
TEST_P(Glyph, Pixels) {
    const GlyphCase& c = GetParam();
    const auto font = tiny::make(c.opts);
    M5Stack dev(16, 16);
    const int adv = ZVNARD::drawChar(font, 1, 1, c.code, tiny::FG, c.bg, c.flags, dev);
    EXPECT_EQ(adv, c.advance);
    const int w = int(c.pic[0].size()), h = int(c.pic.size());
    EXPECT_EQ(tiny::picture(dev.Lcd, 0, 0, w, h), c.pic);
    // Nothing outside the box, and exactly its rows flagged.
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            if (x >= w || y >= h) {
                ASSERT_EQ(tiny::pixel_char(dev.Lcd.pixel(x, y)), '.') << x << "," << y;
            }
        }
        // Flags follow the box and not the painted pixels: with gaps and a transparent background
        // the top and bottom rows stay untouched but are flagged. An advance of 0 means nothing
        // was drawn, so no row may be flagged.
        const bool in_box = y >= 1 && y < h - 1;
        EXPECT_EQ(dev.Lcd.is_row_changed(y), in_box && c.advance != 0) << "row " << y;
    }
}

const tiny::Opts PLAIN{};
// The gap is split around the glyph: 2 and 2 add one column on each side and one row above and
// below, which turns 5 x 5 into 7 x 7.
const tiny::Opts GAPS{2, 2, 0};
const tiny::Opts DW{0, 0, 0x200};
const tiny::Opts DH_GAP{0, 2, 0x100};

// The flag bits are 1 for bold, 2 for underline and 0x80 for the cursor. Bold repeats each set
// pixel one to the right, so BFFBB becomes BFFFB; at double width the shift is still one screen
// pixel. Without doubling, the cursor starts at half the box height: row 2 of 5, row 3 of 7. It
// replaces an underline, so flags 0x82 give the same picture as 0x80. A missing narrow glyph falls
// back to glyph 0, a missing wide one to a mark of its own, and a font with no wide glyphs draws
// nothing.
INSTANTIATE_TEST_SUITE_P(Cases, Glyph, ::testing::Values(
    GlyphCase{"plain", PLAIN, 'A', 0, tiny::BG, 5,
              {".......", ".BFFBB.", ".FBBFB.", ".FFFFB.", ".FBBFB.", ".FBBFB.", "......."}},
    GlyphCase{"gaps", GAPS, 'A', 0, tiny::BG, 7,
              {".........", ".BBBBBBB.", ".BBFFBBB.", ".BFBBFBB.", ".BFFFFBB.", ".BFBBFBB.", ".BFBBFBB.",
               ".BBBBBBB.", "........."}},
    GlyphCase{"underline", PLAIN, 'A', 2, tiny::BG, 5,
              {".......", ".BFFBB.", ".FBBFB.", ".FFFFB.", ".FBBFB.", ".kFFkF.", "......."}},
    GlyphCase{"underline_gaps", GAPS, 'A', 2, tiny::BG, 7,
              {".........", ".BBBBBBB.", ".BBFFBBB.", ".BFBBFBB.", ".BFFFFBB.", ".BFBBFBB.", ".FkFFkFF.",
               ".FFFFFFF.", "........."}},
    GlyphCase{"cursor", PLAIN, 'A', 0x80, tiny::BG, 5,
              {".......", ".BFFBB.", ".FBBFB.", ".kkkkR.", ".kRRkR.", ".kRRkR.", "......."}},
    GlyphCase{"cursor_gaps", GAPS, 'A', 0x80, tiny::BG, 7,
              {".........", ".BBBBBBB.", ".BBFFBBB.", ".BFBBFBB.", ".RkkkkRR.", ".RkRRkRR.", ".RkRRkRR.",
               ".RRRRRRR.", "........."}},
    GlyphCase{"cursor_over_underline", GAPS, 'A', 0x82, tiny::BG, 7,
              {".........", ".BBBBBBB.", ".BBFFBBB.", ".BFBBFBB.", ".RkkkkRR.", ".RkRRkRR.", ".RkRRkRR.",
               ".RRRRRRR.", "........."}},
    GlyphCase{"bold", PLAIN, 'A', 1, tiny::BG, 5,
              {".......", ".BFFFB.", ".FFBFF.", ".FFFFF.", ".FFBFF.", ".FFBFF.", "......."}},
    GlyphCase{"bold_cursor", PLAIN, 'A', 0x81, tiny::BG, 5,
              {".......", ".BFFFB.", ".FFBFF.", ".kkkkk.", ".kkRkk.", ".kkRkk.", "......."}},
    GlyphCase{"double_width", DW, 'A', 0, tiny::BG, 10,
              {"............", ".BBFFFFBBBB.", ".FFBBBBFFBB.", ".FFFFFFFFBB.", ".FFBBBBFFBB.", ".FFBBBBFFBB.",
               "............"}},
    GlyphCase{"double_width_bold", DW, 'A', 1, tiny::BG, 10,
              {"............", ".BBFFFFFBBB.", ".FFFBBBFFFB.", ".FFFFFFFFFB.", ".FFFBBBFFFB.", ".FFFBBBFFFB.",
               "............"}},
    GlyphCase{"double_width_ignores_underline", DW, 'A', 2, tiny::BG, 10,
              {"............", ".BBFFFFBBBB.", ".FFBBBBFFBB.", ".FFFFFFFFBB.", ".FFBBBBFFBB.", ".FFBBBBFFBB.",
               "............"}},
    GlyphCase{"double_height_cursor", DH_GAP, 'A', 0x80, tiny::BG, 5,
              {".......", ".RRRRR.", ".BFFBB.", ".BFFBB.", ".FBBFB.", ".FBBFB.", ".kkkkR.", ".kkkkR.",
               ".kRRkR.", ".kRRkR.", ".kRRkR.", ".kRRkR.", ".RRRRR.", "......."}},
    GlyphCase{"transparent_background", PLAIN, 'A', 0, 0xFFFF, 5,
              {".......", "..FF...", ".F..F..", ".FFFF..", ".F..F..", ".F..F..", "......."}},
    GlyphCase{"wide_uses_both_bytes", PLAIN, 0x3042, 0, tiny::BG, 10,
              {"............", ".FFFFFFFFFF.", ".FBBBBBBBBF.", ".FBBBBBBBBF.", ".FBBBBBBBBF.", ".FFFFFFFFFF.",
               "............"}},
    GlyphCase{"wide_missing_shows_unsupported", PLAIN, 0x4E00, 0, tiny::BG, 10,
              {"............", ".FBBBBBBBBF.", ".BFBBBBBBFB.", ".BBBBFFBBBB.", ".BFBBBBBBFB.", ".FBBBBBBBBF.",
               "............"}},
    GlyphCase{"wide_with_gap_advances_two_pitches", GAPS, 0x3042, 0, 0xFFFF, 14,
              {"................", "................", "..FFFFFFFFFF....", "..F........F....", "..F........F....",
               "..F........F....", "..FFFFFFFFFF....", "................", "................"}},
    GlyphCase{"font_without_wide_glyphs", tiny::Opts{0, 0, 0, false}, 0x3042, 0, tiny::BG, 0,
              {"...", "...", "..."}},
    GlyphCase{"c1_control_uses_glyph_0", PLAIN, 0x85, 0, tiny::BG, 5,
              {".......", ".FFFFB.", ".FBBFB.", ".FBBFB.", ".FBBFB.", ".FFFFB.", "......."}},
    GlyphCase{"latin1", PLAIN, 0xE9, 0, tiny::BG, 5,
              {".......", ".BBFBB.", ".BFBBB.", ".FFFFB.", ".FBBBB.", ".BFFFB.", "......."}},
    GlyphCase{"latin1_missing_uses_glyph_0", tiny::Opts{0, 0, 0, true, false}, 0xE9, 0, tiny::BG, 5,
              {".......", ".FFFFB.", ".FBBFB.", ".FBBFB.", ".FBBFB.", ".FFFFB.", "......."}},
    GlyphCase{"half_width_kana", PLAIN, 0xFF71, 0, tiny::BG, 5,
              {".......", ".FFFFB.", ".BBBFB.", ".BFFBB.", ".BFBBB.", ".FBBBB.", "......."}},
    GlyphCase{"half_width_kana_missing_uses_glyph_0", tiny::Opts{0, 0, 0, true, true, false}, 0xFF71, 0, tiny::BG, 5,
              {".......", ".FFFFB.", ".FBBFB.", ".FBBFB.", ".FBBFB.", ".FFFFB.", "......."}}),
    [](const auto& i) { return std::string(i.param.name); });

// The following character starts at x = 12, inside this box, and paints over its last two columns.
// Code that measures text by advance must not take it for the painted width.
TEST(Glyph, DoubleWidthAdvanceIsShorterThanItsBox) {
    // Two pitches of (2 x 5 + 2): the box of 14 pixels reaches past it.
    const auto font = tiny::make(tiny::Opts{2, 0, 0x200});
    M5Stack dev(40, 6);
    EXPECT_EQ(ZVNARD::drawChar(font, 0, 0, 'A', tiny::FG, tiny::BG, 0, dev), 12);
    EXPECT_EQ(tiny::pixel_char(dev.Lcd.pixel(13, 0)), 'B');
    EXPECT_EQ(tiny::pixel_char(dev.Lcd.pixel(14, 0)), '.');
}

TEST(Glyph, NoDrawFontDrawsNothing) {
    ZVNFONT::FontDef f = tiny::make();
    f.no_draw = 1;
    M5Stack dev(8, 8);
    EXPECT_EQ(ZVNARD::drawChar(f, 0, 0, 'A', tiny::FG, tiny::BG, 0, dev), 0);
    // Font 0 behaves the same without the flag being set here: a single character reports no
    // advance.
    EXPECT_EQ(ZVNARD::drawChar(ZVNFONT::queryFont(0), 0, 0, 'A', tiny::FG, tiny::BG, 0, dev), 0);
    EXPECT_FALSE(dev.Lcd.is_row_changed(0));
}

TEST(Glyph, ClippedAtTheScreenEdges) {
    const auto font = tiny::make();
    M5Stack dev(4, 3);
    // Two pixels are lost at the left and top, so the picture starts with the third column of the
    // third glyph row: FFFFB leaves FFB. The second glyph has just its top left pixel on the
    // screen.
    ZVNARD::drawChar(font, -2, -2, 'A', tiny::FG, tiny::BG, 0, dev);
    ZVNARD::drawChar(font, 3, 2, 'A', tiny::FG, tiny::BG, 0, dev);
    EXPECT_EQ(tiny::picture(dev.Lcd), (Pic{"FFB.", "BFB.", "BFBB"}));
}

TEST(Glyph, Strings) {
    const auto font = tiny::make(tiny::Opts{1, 0, 0});
    M5Stack a(40, 5), b(40, 5), c(40, 5);
    // The literal is split because a hex escape takes in all hex digits that follow, and 'A' is
    // one. The wide character advances by two pitches of 6, hence the 12.
    EXPECT_EQ(ZVNARD::drawChar(font, 0, 0, L"A\x3042" L"A", tiny::FG, tiny::BG, 0, a), 6 + 12 + 6);
    EXPECT_EQ(ZVNARD::drawChar(font, 0, 0, "A\xE3\x81\x82" "A", tiny::FG, tiny::BG, 0, b), 24);
    // Drawing the characters one by one, each at the sum of the earlier advances, is the reference
    // for both string forms, wide and UTF-8.
    int x = 0;
    for (uint16_t code : {uint16_t('A'), uint16_t(0x3042), uint16_t('A')})
        x += ZVNARD::drawChar(font, x, 0, code, tiny::FG, tiny::BG, 0, c);
    EXPECT_EQ(tiny::picture(a.Lcd), tiny::picture(c.Lcd));
    EXPECT_EQ(tiny::picture(b.Lcd), tiny::picture(c.Lcd));
    // The default font draws nothing but still advances.
    EXPECT_EQ(ZVNARD::drawChar(ZVNFONT::queryFont(0), 0, 0, "ab", 0, 0, 0, a), 12);
}

// A box wholly on the screen is written straight into the rows, one cut by
// the edge goes through the clipping window: with the real fonts, both give
// the same pixels for every style.
TEST(Glyph, WholeAndClippedBoxesAgree) {
    using Make = ZVNFONT::FontDef* (*)(uint8_t, uint8_t, uint8_t, uint32_t);
    struct FontCase {
        Make make;
        // The order is the one the create functions take, line gap first; tiny::Opts has the
        // horizontal gap first.
        uint8_t line_gap, char_gap;
        uint32_t options;
    };
    const FontCase fonts[] = {{ZVNFONT::createFontShinonome16_std, 0, 0, 0},
                              {ZVNFONT::createFontMP12_std, 2, 2, 0},
                              {ZVNFONT::createFontLcd8x6, 1, 3, 0},
                              {ZVNFONT::createFontShinonome12_std, 2, 1, ZVNFONT::OPT_DOUBLE_HEIGHT}};
    const uint8_t styles[] = {0, ZVNARD::DRAW_BOLD, ZVNARD::DRAW_UNDERLINE, ZVNARD::DRAW_CURSOR,
                              ZVNARD::DRAW_BOLD | ZVNARD::DRAW_UNDERLINE};
    std::vector<uint16_t> codes;
    for (uint16_t c = 0x20; c < 0x7F; c++) codes.push_back(c);
    // Codes beyond ASCII: an accented Latin letter, a half-width kana and three full-width
    // characters, so that both glyph widths go through both paths.
    for (uint16_t c : {0xE9, 0xFF71, 0x3042, 0x6E29, 0x4E00}) codes.push_back(c);
    for (const FontCase& fc : fonts) {
        // Each pass registers its font under the same id 20, so f is used only within its own
        // pass.
        const ZVNFONT::FontDef& f = *fc.make(20, fc.line_gap, fc.char_gap, fc.options);
        const int w = ZVNARD::char_pitch(f, 0x3042) + 2, h = f.pitch_height() + 2;
        for (uint8_t style : styles)
            for (uint16_t bg : {tiny::BG, uint16_t(0xFFFF)})
                for (uint16_t code : codes) {
                    // The box at (1, 1): on a roomy screen, and on one that
                    // ends a pixel inside it on the right and at the bottom.
                    const int bw = ZVNARD::char_pitch(f, code), bh = f.pitch_height();
                    // The second screen has exactly the size of the box, but the box starts at (1,
                    // 1), so its last column and row fall outside. For a 5 x 5 box that leaves 4 x
                    // 4 visible pixels, and the comparison covers the area both screens have.
                    M5Stack whole(w + 2, h + 2), cut(bw, bh);
                    ZVNARD::drawChar(f, 1, 1, code, tiny::FG, bg, style, whole);
                    ZVNARD::drawChar(f, 1, 1, code, tiny::FG, bg, style, cut);
                    ASSERT_EQ(tiny::picture(whole.Lcd, 0, 0, bw, bh), tiny::picture(cut.Lcd))
                        << f.name << " code " << code << " style " << int(style) << " bg " << bg;
                }
    }
}

// ---------------------------------------------------------------- buttons

TEST(M5Buttons, TakenOnceAcrossThreads) {
    // The screen plays no part here, so it is as small as possible.
    M5Stack dev(1, 1);
    constexpr int N = 2000;
    std::atomic<int> taken{0};
    std::thread setter([&] {
        for (int i = 0; i < N; i++) {
            while (dev.is_button(M5Stack::BTN_B_LONG)) std::this_thread::yield();
            dev.set_button(M5Stack::BTN_B_LONG);
        }
    });
    // The main thread is the only taker. A lost press shows up as a loop that never ends, because
    // the count stays below N, and not as a failed check.
    while (taken.load() < N)
        if (dev.take_button(M5Stack::BTN_B_LONG)) taken++;
    setter.join();
    EXPECT_EQ(taken.load(), N);
    // The last take must have cleared the flag. The other button was never set and must not be
    // affected by its neighbour.
    EXPECT_FALSE(dev.take_button(M5Stack::BTN_B_LONG));
    EXPECT_FALSE(dev.is_button(M5Stack::BTN_A_CLICK));
}

} // namespace
