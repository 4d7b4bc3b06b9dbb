/*
 * Streams text and escape sequences into a terminal console, refreshes it, and checks the pixels
 * that reach an in-memory screen. Text changes the cell buffer and the dirty state, a refresh
 * paints from them through the current font, and the tests read pixels back as letters: F and B
 * for the test colours, R for the cursor, G for green, k for black. The fixture registers
 * synthetic fonts under fixed ids and freezes the clock before each test, since fonts and clock
 * are state outside the console. A font has to be chosen before text is written, because choosing
 * one empties the grid.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lcd/zvn_m5console.hpp"
#include "core/utils/zvn_sys.hpp"
#include "tests/core/lcd/tiny_font.hpp"

using Pic = std::vector<std::string>;
using ZVNARD::M5Stack;
using ZVNARD::Rect;
using ZVNARD::RGBA;
using ZVNARD::ZVNTerm_M5_Console;
using ZVNTERM::ITerm;

namespace {

// Font ids of the synthetic font in several shapes.
constexpr uint8_t PLAIN = 200;     // pitch 5 x 5
// The id is also the mode number in the escape sequences of ScreenModeSequenceSwitchesFont, so
// changing it here means changing the sequences there.
constexpr uint8_t GAPPED = 201;    // pitch 6 x 8
constexpr uint8_t TALL = 202;      // pitch 5 x 10
constexpr uint8_t WIDE = 203;      // pitch 12 x 5
// The console still lays out cells for such an id, at a pitch of 6 x 8, but paints no glyphs in
// them.
constexpr uint8_t UNKNOWN = 250;   // never registered

const RGBA GREEN = RGBA::from565(0x07E0);

// A device and a console on it in the test colours and font.
struct Rig {
    // Declared before the console, which receives its address: members are built in this order and
    // destroyed in reverse, so the device outlives its user.
    M5Stack dev;
    ZVNTerm_M5_Console t;
    Rig(int w, int h, uint8_t cols, uint8_t rows, Rect r, uint8_t font = PLAIN)
        : dev(w, h), t(cols, rows, r, &dev) {
        t.set_color(tiny::FG, tiny::BG);
        // Recomputes columns, rows and margins and empties the grid, so it must run before a test
        // writes text.
        t.set_font(font);
    }
};

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        tiny::install(PLAIN);
        // The first two options widen and heighten the 5 x 5 cell: 5 + 1 by 5 + 3 gives 6 x 8. The
        // third holds option bits, 0x100 for double height and 0x200 for double width.
        tiny::install(GAPPED, tiny::Opts{1, 3, 0});
        tiny::install(TALL, tiny::Opts{0, 0, 0x100});
        tiny::install(WIDE, tiny::Opts{2, 0, 0x200});
        // With a clock that moves on request, cursor blinking depends on the advances a test makes
        // and not on how fast it runs.
        ZVNSYS::TestClock::enable(10000);
    }
    void TearDown() override { ZVNSYS::TestClock::disable(); }

    static char at(const M5Stack& dev, int x, int y) { return tiny::pixel_char(dev.Lcd.pixel(x, y)); }
    // Counts pixel rows, not text rows: repainting one text row of the PLAIN font gives 5.
    static int flagged_rows(const M5Stack& dev) {
        int n = 0;
        for (int y = 0; y < dev.Lcd.height; y++) n += dev.Lcd.is_row_changed(y);
        return n;
    }
    // Red pixels outside the 5 x 5 cell at (cx, cy) (all of them when cx < 0).
    static int red_pixels(const M5Stack& dev, int cx = -100, int cy = -100) {
        // With the default corner of -100 the skipped cell spans -100 to -96, which no screen
        // pixel falls into, so nothing is left out of the count.
        int n = 0;
        for (int y = 0; y < dev.Lcd.height; y++)
            for (int x = 0; x < dev.Lcd.width; x++)
                if (x < cx || x >= cx + 5 || y < cy || y >= cy + 5) n += at(dev, x, y) == 'R';
        return n;
    }
};

// Three cells inside a one-pixel frame: a normal 'A', an inverse one, and the cursor on a blank
// cell. The cursor covers the lower three of the five pixel rows, and the dots show that the frame
// was not painted.
TEST_F(Console, FullRefreshPicture) {
    Rig rig(17, 7, 3, 1, Rect{1, 1, 15, 5});
    auto& dev = rig.dev;
    auto& t = rig.t;
    t.cursor_mode = ITerm::CURSOR_SHOWN;
    t << "A\x1b[7mA";
    t.refresh_full();
    EXPECT_EQ(tiny::picture(dev.Lcd), (Pic{
        ".................",
        ".BFFBBFBBFFBBBBB.",
        ".FBBFBBFFBFBBBBB.",
        ".FFFFBBBBBFRRRRR.",
        ".FBBFBBFFBFRRRRR.",
        ".FBBFBBFFBFRRRRR.",
        ".................",
    }));
    EXPECT_EQ(t.dirty, 0u);
    EXPECT_EQ(t.refresh_req, 0);
    EXPECT_EQ(t.last_cur_row, 0);
    EXPECT_EQ(t.last_cur_col, 2);
}

// Colours of the first cell: a set pixel of 'A' and an unset one.
TEST_F(Console, CellColours) {
    // Entry 1 is green here, so a cell written after ESC[31m must come out as G with this table
    // and as R without it.
    static const uint16_t TBL[8] = {0x0000, 0x07E0, 0xF800, 0, 0, 0, 0, 0xFFDF};
    struct { const char* input; const uint16_t* table; char fg, bg; } cases[] = {
        {"A", nullptr, 'F', 'B'},
        {"\x1b[31mA", nullptr, 'R', 'B'},
        {"\x1b[42mA", nullptr, 'F', 'G'},
        {"\x1b[7mA", nullptr, 'B', 'F'},
        {"\x1b[31;42;7mA", nullptr, 'G', 'R'},
        {"\x1b[31mA", TBL, 'G', 'B'},
        // Cells without colours of their own take the base colours, which
        // follow the terminal's attribute at a full refresh.
        {"A\x1b[42m", nullptr, 'F', 'G'},
        {"A\x1b[30;47m", nullptr, 'k', 'F'},
    };
    for (const auto& c : cases) {
        Rig rig(10, 5, 2, 1, Rect{0, 0, 10, 5});
        auto& dev = rig.dev;
        auto& t = rig.t;
        if (c.table) t.set_color_table(c.table);
        t << c.input;
        t.refresh_full();
        // The third pixel row of 'A' is FFFFB, so x = 0 shows the foreground and x = 4 the
        // background.
        EXPECT_EQ(at(dev, 0, 2), c.fg) << c.input;
        EXPECT_EQ(at(dev, 4, 2), c.bg) << c.input;
    }
}

// The reset attribute is not enough to change the base colours: repainting a single dirty row
// still uses the green taken at the last full refresh. Once all rows are dirty, even a plain
// refresh() picks up the new ones.
TEST_F(Console, BaseColoursStayUntilTheNextFullRefresh) {
    Rig rig(10, 5, 2, 1, Rect{0, 0, 10, 5});
    auto& dev = rig.dev;
    auto& t = rig.t;
    t << "A\x1b[42m";
    t.refresh_full();
    ASSERT_EQ(at(dev, 4, 2), 'G');
    t << "\x1b[0m";
    t.set_dirty(0);
    t.refresh();
    EXPECT_EQ(at(dev, 4, 2), 'G');
    t.set_dirty_all();
    t.refresh();
    EXPECT_EQ(at(dev, 4, 2), 'B');
}

TEST_F(Console, PartialAndFullRefresh) {
    // 6 x 2 cells of 5 x 5 centred in 32 x 11: one pixel of margin.
    Rig rig(32, 11, 8, 4, Rect{0, 0, 32, 11});
    auto& dev = rig.dev;
    auto& t = rig.t;
    ASSERT_EQ(t.cols(), 6);
    ASSERT_EQ(t.rows(), 2);
    ASSERT_EQ(t.text_x, 1);
    ASSERT_EQ(t.text_y, 1);
    t << "AB\r\nCD";
    t.refresh_full();

    auto repaint = [&](auto mark) {
        // Green stands for "not painted by this refresh". The fill flags rows itself, so the flags
        // are cleared after it and before the mark.
        dev.Lcd.fillRect(0, 0, 32, 11, GREEN);
        dev.Lcd.clear_row_flags();
        mark();
        t.refresh();
    };
    // One dirty row: its cells and two blanks after them.
    repaint([&] { t.set_dirty(0); });
    // Text starts at x = 1, so 'A', 'B' and two blanks of 5 pixels cover x = 1 to 20. The pixel at
    // y = 8 belongs to the second text row, which was not dirty.
    EXPECT_EQ(at(dev, 20, 3), 'B');
    EXPECT_EQ(at(dev, 21, 3), 'G');
    EXPECT_EQ(at(dev, 10, 8), 'G');
    EXPECT_EQ(flagged_rows(dev), 5);
    // Whole lines when asked.
    repaint([&] { t.set_dirty(0); t.refresh_req |= ITerm::REQ_WHOLE_LINES; });
    // Six cells of 5 pixels from x = 1 end at x = 30, and x = 31 is the right margin.
    EXPECT_EQ(at(dev, 30, 3), 'B');
    EXPECT_EQ(at(dev, 31, 3), 'G');
    // Every row, without the fill: the margins keep their pixels.
    repaint([&] { t.set_dirty_all(); });
    EXPECT_EQ(at(dev, 30, 8), 'B');
    EXPECT_EQ(at(dev, 31, 3), 'G');
    EXPECT_EQ(at(dev, 0, 0), 'G');
    // The fill paints the whole viewport.
    repaint([&] { t.set_dirty_all(); t.refresh_req |= ITerm::REQ_CLEAR; });
    EXPECT_EQ(at(dev, 31, 3), 'B');
    EXPECT_EQ(at(dev, 0, 0), 'B');
    EXPECT_EQ(at(dev, 31, 10), 'B');
    // Nothing dirty: nothing drawn, requests dropped.
    repaint([&] { t.refresh_req |= ITerm::REQ_WHOLE_LINES; });
    EXPECT_EQ(flagged_rows(dev), 0);
    EXPECT_EQ(t.refresh_req, 0);
}

TEST_F(Console, HiddenConsoleDrawsNothing) {
    // Built without Rig so that the console keeps its default colours, which the last check relies
    // on.
    M5Stack dev(10, 5);
    ZVNTerm_M5_Console t(2, 1, Rect{0, 0, 10, 5}, &dev);
    t.set_font(PLAIN);
    t.set_visible(false);
    t << "A";
    t.refresh_full();
    EXPECT_EQ(flagged_rows(dev), 0);
    // A refresh that is skipped must not mark the rows as done, or the text written while hidden
    // would be forgotten.
    EXPECT_TRUE(t.is_all_dirty());
    t.set_visible(true);
    t.refresh();
    EXPECT_EQ(at(dev, 0, 2), 'F'); // drawn once visible, default 0xFFDF
}

TEST_F(Console, NoDrawFontOnlyFills) {
    Rig rig(12, 8, 2, 1, Rect{0, 0, 12, 8}, UNKNOWN);
    auto& dev = rig.dev;
    auto& t = rig.t;
    // The fallback pitch of 6 pixels gives 12 / 6 = 2 columns.
    EXPECT_EQ(t.cols(), 2);
    t << "AA";
    t.refresh_full();
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 12; x++) ASSERT_EQ(at(dev, x, y), 'B');
}

TEST_F(Console, CursorBlinksOnTheTestClock) {
    for (uint32_t start : {10000u, 65000u}) { // the second crosses the 16-bit wrap
        ZVNSYS::TestClock::set(start);
        Rig rig(30, 10, 6, 2, Rect{0, 0, 30, 10});
        auto& dev = rig.dev;
        auto& t = rig.t;
        t.cursor_mode = ITerm::CURSOR_BLINK;
        t << "A";
        // The blink phase flips when more than 500 ms have passed, so 501 makes the first refresh
        // flip it and show the cursor. The cast matches the 16-bit time stamp.
        t.last_blink = uint16_t(start - 501);
        t.refresh_full();
        ASSERT_EQ(at(dev, 5, 4), 'R');
        // Elapsed times since the last flip are 400, 500 and 501, then 500 and 501 again: exactly
        // 500 does not flip yet. From 65000 the count passes 65536 between the two flips, so the
        // difference has to be taken in 16 bits.
        struct { uint32_t advance; bool redraw; char cursor; } steps[] = {
            {400, false, 'R'}, {100, false, 'R'}, {1, true, 'B'}, {500, false, 'B'}, {1, true, 'R'},
        };
        for (const auto& s : steps) {
            ZVNSYS::TestClock::advance(s.advance);
            dev.Lcd.clear_row_flags();
            t.refresh();
            EXPECT_EQ(flagged_rows(dev), s.redraw ? 5 : 0) << start << " +" << s.advance;
            EXPECT_EQ(at(dev, 5, 4), s.cursor) << start << " +" << s.advance;
            EXPECT_FALSE(dev.Lcd.is_row_changed(5)); // only the cursor row
        }
    }
}

TEST_F(Console, CursorLeavesNoGhost) {
    Rig rig(30, 10, 6, 2, Rect{0, 0, 30, 10});
    auto& dev = rig.dev;
    auto& t = rig.t;
    t.cursor_mode = ITerm::CURSOR_SHOWN;
    t << "AB";
    t.refresh_full();
    ASSERT_EQ(at(dev, 10, 4), 'R');
    // The cursor sits on a blank cell here and after the next move, so both positions must give
    // the same number of red pixels.
    const int one_cursor = red_pixels(dev);

    t << "\x1b[2;1H"; // down to the next row
    t.refresh();
    EXPECT_EQ(at(dev, 10, 4), 'B');
    EXPECT_EQ(at(dev, 0, 9), 'R');
    EXPECT_EQ(red_pixels(dev), one_cursor);

    // Column 5 starts at x = 25, while a partial repaint of "AB" and two blanks ends at x = 19.
    // The old cursor cell therefore has to be erased separately.
    t.move_cursor(5, 0); // far past the end of "AB"
    t.refresh();
    ASSERT_EQ(at(dev, 25, 4), 'R');
    t << "\r"; // redraws only "AB" and two blanks
    t.refresh();
    EXPECT_EQ(at(dev, 25, 4), 'B');
    EXPECT_EQ(at(dev, 4, 4), 'R'); // the cursor over the 'A'
    EXPECT_EQ(red_pixels(dev, 0, 0), 0);

    t.cursor_mode = ITerm::CURSOR_HIDDEN; // nothing dirty, yet the cursor goes
    t.refresh();
    EXPECT_EQ(red_pixels(dev), 0);
}

TEST_F(Console, SetFontGeometry) {
    // Columns are the rectangle's width over the pitch, capped by the maximum: 640 / 6 = 106, but
    // 640 / 5 = 128 becomes 120. Nonzero cols and rows ask for a smaller grid. The spare space is
    // split in two: 640 - 106 x 6 = 4 gives text_x 2, and 40 columns leave 400, giving 200. A
    // rectangle lower than one cell still gets one row.
    struct { uint8_t max_cols, max_rows; uint16_t w, h; uint8_t id, cols, rows;
             int want_cols, want_rows, text_x, text_y, pitch_w, pitch_h; } cases[] = {
        {120, 64, 640, 480, GAPPED, 0, 0, 106, 60, 2, 0, 6, 8},
        {80, 48, 640, 480, GAPPED, 0, 0, 80, 48, 80, 48, 6, 8},
        {120, 64, 640, 480, GAPPED, 40, 10, 40, 10, 200, 200, 6, 8},
        {120, 64, 640, 480, UNKNOWN, 0, 0, 106, 60, 2, 0, 6, 8},
        {120, 64, 640, 480, TALL, 0, 0, 120, 48, 20, 0, 5, 10},
        {120, 64, 640, 480, WIDE, 0, 0, 53, 64, 2, 80, 12, 5},
        {20, 4, 30, 4, GAPPED, 0, 0, 5, 1, 0, 32766, 6, 8},
    };
    for (const auto& c : cases) {
        // The screen is smaller than the rectangles on purpose: the layout follows the rectangle
        // and nothing is drawn here.
        M5Stack dev(8, 8);
        ZVNTerm_M5_Console t(c.max_cols, c.max_rows, Rect{0, 0, c.w, c.h}, &dev);
        t << "text";
        t.set_font(c.id, c.cols, c.rows);
        EXPECT_EQ(t.font_id, c.id);
        EXPECT_EQ(t.cols(), c.want_cols) << int(c.id);
        EXPECT_EQ(t.rows(), c.want_rows) << int(c.id);
        EXPECT_EQ(t.text_x, c.text_x) << int(c.id);
        EXPECT_EQ(t.text_y, c.text_y) << int(c.id);
        EXPECT_EQ(t.pitch_w, c.pitch_w);
        EXPECT_EQ(t.pitch_h, c.pitch_h);
        EXPECT_EQ(t.line(0).length(), 0u); // emptied
    }
}

TEST_F(Console, ScreenCoordinates) {
    M5Stack dev(8, 8);
    ZVNTerm_M5_Console t(20, 10, Rect{100, 50, 64, 40}, &dev);
    t.set_font(GAPPED); // 10 x 5 cells, text x offset 2
    ASSERT_EQ(t.text_x, 2);
    // A column is (x - 100 + scroll_x - 2) / 6 and a row (y - 50 + scroll_y) / 8: with scroll 12,
    // 16 the corner gives 10 / 6 = 1 and 16 / 8 = 2. The right and bottom edges still count as
    // inside, so a valid result can be column 10, row 5, one past the last cell; callers must
    // check the range before indexing.
    struct { short x, y; int16_t scroll_x, scroll_y; int col, row; bool valid; } cases[] = {
        {100, 50, 0, 0, 0, 0, true},
        {108, 58, 0, 0, 1, 1, true},
        {99, 60, 0, 0, 0, 1, false},
        {164, 90, 0, 0, 10, 5, true},
        {165, 60, 0, 0, 10, 1, false},
        {120, 91, 0, 0, 3, 5, false},
        {120, 49, 0, 0, 3, 0, false},
        {100, 50, 12, 16, 1, 2, true},
    };
    for (const auto& c : cases) {
        t.set_view_origin(c.scroll_x, c.scroll_y);
        auto p = t.get_term_coord_from_screen(c.x, c.y);
        EXPECT_EQ(p.col, c.col) << c.x << "," << c.y;
        EXPECT_EQ(p.row, c.row) << c.x << "," << c.y;
        EXPECT_EQ(p.valid, c.valid) << c.x << "," << c.y;
    }
}

TEST_F(Console, ScreenModeSequenceSwitchesFont) {
    Rig rig(60, 40, 20, 10, Rect{0, 0, 60, 40});
    auto& dev = rig.dev;
    auto& t = rig.t;
    t << "AB";
    t.set_visible(false);
    t << "\x1b[=201h"; // applied at the next visible refresh
    // The switch waits because the console is hidden, so the old font must still be in place.
    EXPECT_EQ(t.font_id, PLAIN);
    t.set_visible(true);
    t.refresh();
    EXPECT_EQ(t.font_id, GAPPED);
    EXPECT_EQ(t.cols(), 10);
    EXPECT_EQ(t.rows(), 5);
    EXPECT_EQ(t.line(0).length(), 0u);
    EXPECT_EQ(t.refresh_req, 0);
    EXPECT_EQ(at(dev, 59, 39), 'B'); // the viewport was filled
    t << "\x1b[202h"; // the plain form works too, at once when visible
    EXPECT_EQ(t.font_id, TALL);
}

TEST_F(Console, RectanglePastTheScreenEdge) {
    // The rectangle spans x = 10 to 29 on a screen 20 wide, so two of its four cells are beyond
    // the right edge.
    Rig rig(20, 5, 8, 1, Rect{10, 0, 20, 5});
    auto& dev = rig.dev;
    auto& t = rig.t;
    t << "AAAA";
    t.refresh_full();
    EXPECT_EQ(tiny::picture(dev.Lcd, 10, 0, 10, 1), Pic{"BFFBBBFFBB"});
    EXPECT_EQ(dev.Lcd.sink.a, 255); // the rest went to the sink
}

TEST_F(Console, ViewportSkipsPartlyVisibleCells) {
    struct { int16_t scroll_x; Pic row2; } cases[] = {
        {0, {"FFFFBFFFFBBB.."}},  // cells 0 and 1; cell 2 would cross the edge
        {5, {"FFFFBBBBBBBB.."}},  // cell 0 scrolled out, cell 1 at 0, cell 2 blank
    };
    for (const auto& c : cases) {
        Rig rig(14, 5, 6, 1, Rect{0, 0, 30, 5});
        auto& dev = rig.dev;
        auto& t = rig.t;
        // The view is 12 pixels wide, so a third cell at x = 10 to 14 is left out whole instead of
        // being cut. Pixels 10 and 11 show the fill, and 12 and 13 lie outside the view.
        t.set_view(c.scroll_x, 0, 12, 5);
        t << (c.scroll_x ? "AA" : "AAAA");
        t.refresh_full();
        EXPECT_EQ(tiny::picture(dev.Lcd, 0, 2, 14, 1), c.row2) << c.scroll_x;
    }
}

TEST_F(Console, WideCellsTakeTwoColumnsAndStopAtTheMargin) {
    Rig rig(30, 5, 6, 1, Rect{0, 0, 30, 5});
    auto& dev = rig.dev;
    auto& t = rig.t;
    // Buffer cells and screen columns part ways after a wide cell: it fills columns 0 and 1, and
    // the next three cells land in columns 2 to 4. The second wide cell would need columns 5 and 6
    // of a six-column grid, so drawing stops and column 5 stays blank.
    const ZVNTERM::GChar cells[6] = {{0x3042, 0}, {'A', 0}, {'A', 0}, {'A', 0}, {0x3042, 0}, {'A', 0}};
    t.set_screen_buf(cells, 6, 1); // the second wide cell would cross the margin
    t.refresh_full();
    EXPECT_EQ(tiny::picture(dev.Lcd, 0, 1, 30, 1),
              Pic{"FBBBBBBBBFFBBFBFBBFBFBBFBBBBBB"});
}

TEST_F(Console, RealFontDrawsJapanese) {
    ZVNFONT::createFontShinonome16_std(1, 0, 0, 0);
    M5Stack dev(64, 16);
    ZVNTerm_M5_Console t(8, 1, Rect{0, 0, 64, 16}, &dev);
    EXPECT_EQ(t.cols(), 8);
    t << "\xE8\xA8\xAD\xE5\xAE\x9A"; // two kanji of the system's texts
    t.refresh_full();
    // Two characters of 16 pixels fill x = 0 to 31. Counting pixels in the default foreground
    // proves that glyphs were drawn without tying the test to their exact shape.
    int lit = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) lit += dev.Lcd.pixel(x, y) == RGBA::from565(0xFFDF);
    EXPECT_GT(lit, 40);
}

} // namespace
