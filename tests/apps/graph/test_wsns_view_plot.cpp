// The graph view's drawing, probed on the frame buffer: scales per data
// type, digital-input levels, joined and extended series, the thumb, time
// labels, legends per value mask, the pointer marker, the picked-sample box
// at both edges, and the empty and preview looks. Screenshots of a day go
// to <build>/screens to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "apps/graph/scr_wsns_view.hpp"
#include "host/process/zvn_busy.hpp"
#include "tests/apps/graph/wsns_view_fixture.hpp"

using SD = WSnsDb::SENSOR_DATA;
using ZVNARD::RGBA;
using graphtest::T0;
using graphtest::rec;

namespace {

// Red and blue are multiples of 8 and green is a multiple of 4, so RGB565 can hold these colours
// without rounding. FRAME is what the word 0x4A69 unpacks to: 9 * 8, 19 * 4 and 9 * 8.
constexpr RGBA BG(0xF8, 0xF8, 0xF8), BG_PREVIEW(0xE0, 0xE4, 0xE0), GRID(0xC8, 0xCC, 0xC8), FRAME(0x48, 0x4C, 0x48);
constexpr RGBA MAGENTA(0xF8, 0x00, 0xF8), TRACK(0x50, 0x50, 0x50), THUMB(0xA0, 0xA0, 0xA0);
constexpr uint8_t BOX_FONT = 1;
using graphtest::GRAPH_FONT;
// Kept as raw RGB565 words, the form shows() and the case tables take. Pixels read with px() are
// compared after RGBA::from565.
constexpr uint16_t GREY = 0x4A69, RED = 0xF800, BLUE = 0x001F, GREEN = 0x2D05;

// Adds plot geometry to the shared view fixture. The tests write view fields such as _offset,
// _pick_bin and _ptr_x directly, call plot_graph(false) and read the pixels back, so they depend
// on those fields being read at draw time.
class Plot : public graphtest::ViewScreen {
protected:
    // Taken from the view by reference, so the probes follow its layout. In y_of() height 0 is the
    // row r.y + r.h - 3 and the full height r.h - 5 is the row r.y + 2, which leaves two spare
    // rows inside each edge.
    const ZVNARD::Rect& up() { return view()._area_upper; }
    const ZVNARD::Rect& lo() { return view()._area_lower; }
    // Row of a value of pixel height p in a plot.
    static int y_of(const ZVNARD::Rect& r, int p) { return r.y + 2 + (r.h - 5) - p; }
};

// Builds on rec() and changes the packet type, which decides what the value fields mean: value is
// a temperature for type 6 but the digital inputs for type 257.
SD typed(int64_t ts, int type, double value) {
    SD d = rec(ts, value);
    d.pkt_type = type;
    return d;
}

// Draws one sample per case and checks the row it lands on. Temperature spans -10 to 40 over 239
// rows, so 20 gives 30 * 239 / 50 = 143; supply spans 2000 to 3600 mV over 99 rows, so 3000 gives
// 1000 * 99 / 1600 = 61. Fractions are cut, and values off the scale stay on its nearest edge.
TEST_F(Plot, SeriesScalePerDataType) {
    struct Case {
        const char* name;
        int type;
        // Some setters also fill a companion value whose series lands well away from the probed
        // row: with lux 1000 expected at 119, temperature 35 lies at 45 * 239 / 50 = 215.
        void (*set)(SD&);
        bool lower;
        int p; // pixel height
        uint16_t point, line;
    } cases[] = {
        {"temperature 20", 6, [](SD& d) { d.value = 20; }, false, 143, 0xF800, 0xFD14},
        {"temperature -10 on the bottom line", 2, [](SD& d) { d.value = -10; }, false, 0, 0xF800, 0xFD14},
        {"temperature below the scale", 6, [](SD& d) { d.value = -40; }, false, 0, 0xF800, 0xFD14},
        {"humidity 100 on the top line", 6, [](SD& d) { d.value = 5, d.value1 = 100; }, false, 239, 0x001F, 0xA51F},
        {"humidity above the scale", 6, [](SD& d) { d.value = 5, d.value1 = 150; }, false, 239, 0x001F, 0xA51F},
        {"lux 1000", 6, [](SD& d) { d.value = 35, d.value2 = 1000; }, false, 119, 0x2D05, 0xA7F4},
        {"inputs 0101", 257, [](SD& d) { d.value = 5; }, false, 5 * 239 / 20, 0xF800, 0xFD14},
        {"volts 2.5", 257, [](SD& d) { d.value = 15, d.value1 = 2.5; }, false, 119, 0x001F, 0xA51F},
        {"X -2.5 G", 3, [](SD& d) { d.value = -2.5, d.value1 = 2.5; }, false, 0, 0xF800, 0xFD14},
        {"Y 0 G", 5, [](SD& d) { d.value = 2, d.value1 = 0; }, false, 119, 0x2D05, 0xA7F4},
        {"Z 2.5 G", 3, [](SD& d) { d.value2 = 2.5; }, false, 239, 0x001F, 0xA51F},
        {"event 10", 3, [](SD& d) { d.value = 2, d.value1 = 2, d.value2 = 2, d.ev_id = 10; }, false, 119, 0x4A69, 0xCE79},
        {"magnet S", 1, [](SD& d) { d.val_dio = 0x12000000; }, false, 215, 0x2D05, 0xA7F4},
        {"magnet none", 1, [](SD& d) { d.val_dio = 0x10000000; }, false, 23, 0x2D05, 0xA7F4},
        {"supply 3000 mV", 6, [](SD& d) { d.val_vcc_mv = 3000; }, true, 61, 0xF800, 0xFD14},
        {"supply below 2000 mV", 6, [](SD& d) { d.val_vcc_mv = 1500; }, true, 0, 0xF800, 0xFD14},
        {"lqi 100", 6, [](SD& d) { d.lqi = 100; }, true, 49, 0x4A69, 0xCE79},
        {"lqi far past the scale", 6, [](SD& d) { d.lqi = INT32_MAX; }, true, 99, 0x4A69, 0xCE79},
        {"magnet N below", 6, [](SD& d) { d.val_dio = 0x11000000; }, true, 49, 0x2D05, 0xA7F4},
    };
    for (const Case& c : cases) {
        // At zoom 1 a column covers 86400 / 450 = 192 s, so this time falls on column 100.
        SD d = typed(T0 + 192 * 100, c.type, 0);
        // typed() has put a 0 into value, which would count as a reading. It is emptied before the
        // setter runs, so that cases about supply, LQI or the magnet carry no main value.
        d.value.reset();
        c.set(d);
        show_day({d});
        view().plot_graph(false);
        const ZVNARD::Rect& r = c.lower ? lo() : up();
        const int x = r.x + 100, y = y_of(r, c.p);
        // A point is drawn in its own colour with the paler line colour directly above and below.
        // The spare rows at the plot's edges keep these marks inside even at heights 0 and 239.
        EXPECT_EQ(px(x, y), RGBA::from565(c.point)) << c.name;
        EXPECT_EQ(px(x, y - 1), RGBA::from565(c.line)) << c.name;
        EXPECT_EQ(px(x, y + 1), RGBA::from565(c.line)) << c.name;
        // Flat to the right edge, nothing to the left.
        EXPECT_EQ(px(r.x + 449, y), RGBA::from565(c.line)) << c.name;
        EXPECT_EQ(px(r.x + 99, y), px(r.x + 98, y)) << c.name; // background or a grid line
    }
}

// The expected level is 15 minus the four input bits read in reverse order. For 1, binary 0001
// turns into 1000, and 15 - 8 = 7; for 2 it turns into 0100, and 15 - 4 = 11.
TEST_F(Plot, DigitalInputLevelsFollowTheReversedBits) {
    // The odd inputs fix the conversion: 6.9 is cut to 6 (0110, the same reversed, so 15 - 6 = 9),
    // 20 is limited to 15 instead of masked to its low bits, and -3 is limited to 0.
    struct Case { double value; int level; } cases[] = {
        {0, 15}, {1, 7}, {2, 11}, {4, 13}, {8, 14}, {15, 0}, {6.9, 9}, {20, 0}, {-3, 15},
    };
    for (const Case& c : cases) {
        show_day({typed(T0 + 192 * 10, 257, c.value)});
        view().plot_graph(false);
        // Levels share a scale of 20 steps, so the highest, 15, lies at 15 * 239 / 20 = 179 and
        // stays clear of the top of the plot.
        EXPECT_EQ(px(up().x + 10, y_of(up(), c.level * 239 / 20)), RGBA::from565(RED)) << c.value;
    }
}

TEST_F(Plot, PointsAreJoinedAcrossColumnsWithoutData) {
    // The rows are given out of time order on purpose to the eye of the reader: by time the series
    // runs 40, 15, 15, 40 at columns 0, 100, 200 and 449.
    show_day({rec(T0 + 192 * 100, 15), rec(T0 + 192 * 200, 15), rec(T0, 40), rec(T0 + 192 * 449, 40)});
    view().plot_graph(false);
    // 15 degrees is 25 above the bottom of the scale, so the joined stretch lies at 25 * 239 / 50
    // = 119. The readings of 40 lie on the top line, 239.
    const int y = y_of(up(), 25 * 239 / 50);
    EXPECT_EQ(px(up().x + 150, y), RGBA::from565(0xFD14)) << "the gap is bridged";
    EXPECT_EQ(px(up().x + 100, y), RGBA::from565(RED));
    EXPECT_EQ(px(up().x + 200, y), RGBA::from565(RED)) << "set back to the point colour by the next line";
    EXPECT_EQ(px(up().x + 449, y_of(up(), 239)), RGBA::from565(RED)) << "the last column's point";
    EXPECT_EQ(px(up().x + 449, y_of(up(), 239) + 1), RGBA::from565(0xFD14)) << "marked below like any other";
    EXPECT_EQ(px(up().x + 0, y_of(up(), 239)), RGBA::from565(RED)) << "column 0's point, not only the line's start";
}

// A reading in the first or the last shown column is marked as anywhere
// else: its point, the line colour just above and below, in both plots.
TEST_F(Plot, FirstAndLastShownBinsAreMarkedLikeAnyOther) {
    // The seconds sit on the limits of their bins. 86399 / 192 is cut to 449, the last column. At
    // zoom 2 a bin is 96 s, so offset 225 shows bins 225 to 674, and second 675 * 96 - 1 is the
    // last one of bin 674, drawn in column 449.
    struct Case {
        const char* name;
        uint8_t zoom;
        int32_t offset;
        std::vector<int> secs; // of the day, a reading each
        std::vector<int> cols; // marked
    } cases[] = {
        {"the day's first bin alone", 1, 0, {120}, {0}},
        {"the day's first second", 1, 0, {0}, {0}},
        {"the day's last bin alone", 1, 0, {86399}, {449}},
        {"zoomed in: the first and the last shown", 2, 225, {225 * 96, 675 * 96 - 1}, {0, 449}},
        {"the first and the last bin, joined", 1, 0, {100, 86300}, {0, 449}},
    };
    for (const Case& c : cases) {
        std::vector<SD> rows;
        for (int s : c.secs) {
            SD d = rec(int64_t(T0) + s, 20);
            // Gives the lower plot a series to check as well: LQI 100 on a scale of 200 lies at
            // 100 * 99 / 200 = 49.
            d.lqi = 100;
            rows.push_back(d);
        }
        show_day(rows, c.zoom);
        // Set after show_day(), which takes the zoom but no offset. The offset counts bins of the
        // current zoom, not seconds.
        view()._offset = c.offset;
        view().plot_graph(false);
        // The same checks run on both plots. Temperature 20 gives the height 30 * 239 / 50 = 143
        // in the upper one.
        for (auto [r, p, point, line] : {std::tuple{up(), 30 * 239 / 50, RED, uint16_t(0xFD14)},
                                         std::tuple{lo(), 100 * 99 / 200, GREY, uint16_t(0xCE79)}}) {
            const int y = y_of(r, p);
            for (int col : c.cols) {
                EXPECT_EQ(px(r.x + col, y), RGBA::from565(point)) << c.name << ", column " << col;
                EXPECT_EQ(px(r.x + col, y - 1), RGBA::from565(line)) << c.name << ", column " << col;
                EXPECT_EQ(px(r.x + col, y + 1), RGBA::from565(line)) << c.name << ", column " << col;
            }
            // The columns just outside the plot belong to the frame. A mark or joining line that
            // ran one pixel too far at column 0 or 449 would overwrite them.
            EXPECT_EQ(px(r.x - 1, y), FRAME) << c.name;
            EXPECT_EQ(px(r.x + r.w, y), FRAME) << c.name;
        }
    }
    save_screen("graph_view_first_and_last_bins");
}

TEST_F(Plot, ThumbShowsTheVisiblePartOfTheDay) {
    // The thumb starts at offset / zoom rounded down and is 450 / zoom wide rounded up. Zoom 4 at
    // offset 675 gives 168.75 and 112.5, so 168 and 113. Offset 85950 is the largest at zoom 192,
    // and 447 + 3 ends exactly at the bar's end.
    struct Case { uint8_t zoom; int32_t offset; int x, w; } cases[] = {
        {2, 0, 0, 225}, {2, 450, 225, 225}, {4, 675, 168, 113}, {192, 85950, 447, 3}, {24, 5000, 208, 19},
    };
    const ZVNARD::Rect bar = view()._area_scroll_bar;
    for (const Case& c : cases) {
        show_day({rec(T0 + 40000, 20)}, c.zoom);
        view()._offset = c.offset;
        view().plot_graph(false);
        const ZVNARD::Rect& t = view()._area_scroll_thumb;
        EXPECT_EQ(t.x, bar.x + c.x) << int(c.zoom);
        EXPECT_EQ(t.w, c.w) << int(c.zoom);
        EXPECT_EQ(px(bar.x + c.x, bar.y), THUMB) << int(c.zoom);
        EXPECT_EQ(px(bar.x + c.x + c.w - 1, bar.y + bar.h - 1), THUMB) << int(c.zoom);
        // A thumb at either end of the bar has no track beside it there, so the neighbouring pixel
        // is probed only where it still lies on the bar.
        if (c.x > 0) {
            EXPECT_EQ(px(bar.x + c.x - 1, bar.y), TRACK) << int(c.zoom);
        }
        if (c.x + c.w < 450) {
            EXPECT_EQ(px(bar.x + c.x + c.w, bar.y), TRACK) << int(c.zoom);
        }
        // _scroll[1] holds the number of bins in the whole day and _scroll[3] the bin just past
        // the visible part, so both grow with the zoom or the offset.
        EXPECT_EQ(view()._scroll[1], 450 * c.zoom);
        EXPECT_EQ(view()._scroll[3], c.offset + 450);
    }
    show_day({rec(T0 + 40000, 20)}, 1);
    view().plot_graph(false);
    EXPECT_EQ(px(bar.x + 10, bar.y + 2), BG) << "no scroll bar at zoom 1";
}

TEST_F(Plot, TimeLabelsShowTheFirstMiddleAndLastSecondShown) {
    // The first label is offset * bin length, and the last is one second before the end of the
    // window. At zoom 8 a bin is 24 s: 3150 * 24 = 75600 s is 21:00:00, the middle 3375 * 24 is
    // 22:30:00, and 3600 * 24 - 1 is 23:59:59.
    struct Case { uint8_t zoom; int32_t offset; const wchar_t *first, *middle, *last; } cases[] = {
        {1, 0, L"00:00:00", L"12:00:00", L"23:59:59"},
        {2, 225, L"06:00:00", L"12:00:00", L"17:59:59"},
        {192, 3600, L"01:00:00", L"01:03:45", L"01:07:29"},
        {8, 3150, L"21:00:00", L"22:30:00", L"23:59:59"},
    };
    for (const Case& c : cases) {
        show_day({rec(T0 + 40000, 20)}, c.zoom);
        view()._offset = c.offset;
        view().plot_graph(false);
        const int y = lo().y + lo().h + 1;
        EXPECT_TRUE(shows(up().x, y, c.first, GREY)) << int(c.zoom);
        // A label has 8 characters, so starting 4 character widths left of the middle centres it.
        EXPECT_TRUE(shows(up().x + up().w / 2 - 4 * cw(), y, c.middle, GREY)) << int(c.zoom);
        EXPECT_TRUE(shows(up().x + up().w - 8 * cw(), y, c.last, GREY)) << int(c.zoom);
        EXPECT_FALSE(shows(up().x, y, L"99:99:99", GREY)) << "the probe tells texts apart";
    }
}

// Legends appear for the values a sample carries, not for all that its type could have: the
// "standard" case sets value1 and value3, and no legend for the input between them is expected.
TEST_F(Plot, LegendsFollowTheValueMask) {
    struct Entry { const wchar_t* text; uint16_t color; };
    struct Case {
        const char* name;
        int type;
        void (*set)(SD&);
        std::vector<Entry> upper, lower; // right to left
    } cases[] = {
        {"temperature only", 6, [](SD&) {}, {{L"Temp[℃]", RED}}, {{L"LQI", GREY}}},
        {"all three", 6, [](SD& d) { d.value1 = 50, d.value2 = 100, d.val_vcc_mv = 3000; },
         {{L"Lumi[lx]", GREEN}, {L"Humi[％]", BLUE}, {L"Temp[℃]", RED}}, {{L"LQI", GREY}, {L"VCC[V]", RED}}},
        {"standard", 257, [](SD& d) { d.value1 = 1, d.value3 = 1; }, {{L"ADC3[V]", GREY}, {L"ADC1[V]", BLUE}, {L"DIO", RED}},
         {{L"LQI", GREY}}},
        {"motion", 3, [](SD& d) { d.value1 = 1, d.value2 = 1, d.ev_id = 2; },
         {{L"EVENT", GREY}, {L"Z[G]", BLUE}, {L"Y[G]", GREEN}, {L"X[G]", RED}}, {{L"LQI", GREY}}},
        {"magnet", 1, [](SD& d) { d.val_dio = 0x11000000; },
         {{L"2:S  ", BLUE}, {L"1:N  ", RED}, {L"0:None", GREY}, {L"MAG ", GREEN}},
         {{L"MAG", GREEN}, {L"LQI", GREY}}},
    };
    for (const Case& c : cases) {
        SD d = typed(T0 + 3000, c.type, 1);
        c.set(d);
        show_day({d});
        view().plot_graph(false);
        for (auto [r, entries] : {std::pair{up(), c.upper}, std::pair{lo(), c.lower}}) {
            // Walks the legends from the plot's right edge to the left. shows() takes the left
            // edge of a text, so the width is subtracted before the probe, and one character width
            // of space after it.
            int x = r.x + r.w - 1;
            for (const Entry& e : entries) {
                x -= width(e.text);
                EXPECT_TRUE(shows(x, r.y - ch() - 1, e.text, e.color)) << c.name;
                x -= cw();
            }
            // Nothing further left.
            EXPECT_FALSE(shows(x - width(L"Temp[℃]"), r.y - ch() - 1, L"Temp[℃]", RED)) << c.name;
        }
    }
}

TEST_F(Plot, AxisLabelsSitBesideTheirGridLines) {
    SD d = typed(T0 + 3000, 6, 20);
    d.value1 = 50;
    show_day({d});
    view().plot_graph(false);
    // Row of grid line k out of n, counted from the top with the division cut. The middle of the
    // upper plot is 2 + 5 * 239 / 10 = 121 rows down.
    auto line_y = [](const ZVNARD::Rect& r, int k, int n) { return r.y + 2 + k * (r.h - 5) / n; };
    EXPECT_TRUE(shows(up().x - 2 - width(L"30℃"), line_y(up(), 2, 10) - ch() / 2, L"30℃", RED));
    EXPECT_TRUE(shows(up().x - 2 - width(L"90%"), line_y(up(), 1, 10) - ch() / 2, L"90%", BLUE));
    EXPECT_FALSE(shows(up().x - 2 - width(L"2000"), line_y(up(), 0, 10) - ch() / 2, L"2000", GREEN)) << "no lux";
    EXPECT_TRUE(shows(lo().x - 2 - width(L"3.6V"), line_y(lo(), 0, 4) - ch() / 2, L"3.6V", RED));
    EXPECT_EQ(px(up().x + 10, line_y(up(), 5, 10)), GRID);
    EXPECT_EQ(px(up().x + 225, up().y + 7), GRID);
    EXPECT_EQ(px(up().x - 1, up().y + 7), FRAME);
}

TEST_F(Plot, PointerMarkerOrTheSystemCursor) {
    show_day({rec(T0 + 3000, 20)});
    View& v = view();
    const int x = up().x + 100, y = up().y + 30;
    v._ptr_x = x;
    v._ptr_y = y;
    // Discards a request left over from opening the screen, which would otherwise be read as the
    // result of the first plot below.
    _take_cursor_request();
    v.plot_graph(false);
    // The marker is probed at its centre and at 12 and 14 pixels out, where the expected colours
    // differ, so both its size and its shading are fixed.
    EXPECT_EQ(px(x, y), RGBA(0xF8, 0xF0, 0xF0));
    EXPECT_EQ(px(x + 12, y), RGBA(0xF8, 0xE0, 0xE0));
    EXPECT_EQ(px(x + 14, y), RGBA(0xF8, 0xC0, 0xC0));
    EXPECT_FALSE(v._cursor_shown);
    EXPECT_EQ(_take_cursor_request(), 0);
    // The request to hide the system cursor (-1) is seen after the second plot, not after the
    // first, although _cursor_shown is false from the first on.
    v.plot_graph(false);
    EXPECT_EQ(_take_cursor_request(), -1) << "asked once";

    const ZVNARD::Rect& a = v._area_graph;
    v._ptr_x = a.x + 16; // within 16 pixels of the edge
    v.plot_graph(false);
    EXPECT_TRUE(v._cursor_shown);
    EXPECT_EQ(_take_cursor_request(), 1);
    // Near the edge the system cursor takes over, so the marker must be gone from the pointer's
    // place.
    EXPECT_EQ(px(a.x + 16, y), BG);
}

TEST_F(Plot, PickedSampleBoxFlipsAtTheEdges) {
    SD d = rec(T0 + 192 * 100, 21.5);
    d.value1 = 55.3;
    d.lqi = 120;
    d.val_vcc_mv = 3045;
    const ZVNARD::Rect& a = view()._area_graph;
    // The widest line of the box is the time, "<01:02:03>", with 10 characters; the 4 pixels are a
    // margin of 2 on each side.
    const int W = 10 * cw(BOX_FONT) + 4;
    struct Case {
        const char* name;
        int col;  // picked column
        bool lower; // pointer in the lower plot
        int dy;   // pointer below the plot's top
        bool left, above;
    } cases[] = {
        {"right and below", 100, false, 30, false, false},
        {"flipped left at the right edge", 440, false, 30, true, false},
        {"lower plot lines", 100, true, 20, false, false},
        {"flipped above at the bottom", 100, true, 90, false, true},
        {"flipped both ways", 445, true, 95, true, true},
    };
    for (const Case& c : cases) {
        show_day({d}, 1);
        View& v = view();
        v._offset = 0;
        // The pick is written straight into the view, bypassing the mouse. With zoom 1 and offset
        // 0 the picked bin is also the column, which is why the pointer below uses c.col.
        v._pick_bin = c.col;
        v._pick_rec = d;
        v._pick_time.hour = 1, v._pick_time.minute = 2, v._pick_time.second = 3;
        const bool lower = c.lower;
        v._ptr_x = up().x + c.col;
        v._ptr_y = (lower ? lo().y : up().y) + c.dy;
        v.plot_graph(false);
        // Both plots list two values for this sample, temperature and humidity above, supply and
        // LQI below. The time adds one more line to the height.
        const int lines = 2;
        const int H = (lines + 1) * ch(BOX_FONT) + 4;
        const int cx = up().x + c.col;
        const int bx = c.left ? cx - W - 10 : cx + 10, by = c.above ? v._ptr_y - H - 10 : v._ptr_y + 10;
        // Checks the case table itself against the flip limits, which depend on the font size. If
        // the font or layout changes, this tells a stale case from a wrongly placed box.
        EXPECT_EQ(c.left, cx >= a.x + a.w - W - 10) << c.name;
        EXPECT_EQ(c.above, v._ptr_y >= a.y + a.h - H - 10) << c.name;
        EXPECT_EQ(px(bx + W / 2, by), MAGENTA) << c.name;
        EXPECT_EQ(px(bx + W / 2, by + H - 1), MAGENTA) << c.name;
        EXPECT_EQ(px(bx + W - 1, by + H / 2), MAGENTA) << c.name;
        if (lower) {
            EXPECT_TRUE(shows(bx + 2, by + 2, L"V:3.045V", RED, BOX_FONT)) << c.name;
            EXPECT_TRUE(shows(bx + 2, by + 2 + ch(BOX_FONT), L"L:120", GREY, BOX_FONT)) << c.name;
        } else {
            EXPECT_TRUE(shows(bx + 2, by + 2, L"Te:21.50", RED, BOX_FONT)) << c.name;
            EXPECT_TRUE(shows(bx + 2, by + 2 + ch(BOX_FONT), L"Hm:55.3", BLUE, BOX_FONT)) << c.name;
        }
        EXPECT_TRUE(shows(bx + 2, by + 2 + 2 * ch(BOX_FONT), L"<01:02:03>", GREY, BOX_FONT)) << c.name;
    }
}

TEST_F(Plot, NoBoxWithoutAPickOrAwayFromThePlots) {
    SD d = rec(T0 + 192 * 100, 21.5);
    // The first case has no picked bin (-1) with the pointer inside the plot; the second has a
    // pick, but the pointer is 8 pixels above the plot.
    struct Case { int32_t pick; int ptr_dy; } cases[] = {{-1, 30}, {100, -8}};
    for (const Case& c : cases) {
        show_day({d});
        View& v = view();
        v._pick_bin = c.pick;
        v._pick_rec = d;
        v._ptr_x = up().x + 100;
        v._ptr_y = up().y + c.ptr_dy;
        v.plot_graph(false);
        // This would be a pixel of the box's top border, as an unflipped box starts 10 pixels
        // right of and below the pointer.
        EXPECT_NE(px(up().x + 110 + 10, v._ptr_y + 10), MAGENTA) << c.pick;
    }
}

TEST_F(Plot, EmptyGraphShowsOnlyItsText) {
    show_day({});
    view().plot_graph(false);
    const ZVNARD::Rect& a = view()._area_graph;
    EXPECT_EQ(px(a.x, a.y), BG);
    EXPECT_EQ(px(up().x - 1, up().y + 5), BG) << "no frame";
    EXPECT_EQ(px(up().x + 225, up().y + 5), BG) << "no grid";
    EXPECT_TRUE(shows(up().x + 2 * cw(), up().y + up().h / 2 - ch() / 2,
                      L"No display data exists or no display is performed on this screen.", GREY));
    save_screen("graph_view_empty");
}

TEST_F(Plot, PreviewLooksLighterWithoutGridOrLabels) {
    // Readings 400 s apart are about two columns apart and end at 199 * 400 = 79600 s, column 414,
    // so column 300, probed below, lies within the series.
    for (int i = 0; i < 200; i++) {
        SD d = rec(int64_t(T0) + i * 400, 20 + 5 * std::sin(i / 20.0));
        d.lqi = 100;
        store(d);
    }
    view().plot_day_preview(0x81000001u, 2026, 3, 1);
    const ZVNARD::Rect& a = view()._area_graph;
    EXPECT_EQ(px(a.x, a.y), BG_PREVIEW);
    EXPECT_EQ(px(up().x - 1, up().y + 5), FRAME);
    EXPECT_EQ(px(up().x + 75, up().y + 5), BG_PREVIEW) << "no grid";
    EXPECT_FALSE(shows(up().x, lo().y + lo().h + 1, L"00:00:00", GREY)) << "no time labels";
    EXPECT_FALSE(shows(up().x + up().w - 1 - width(L"Temp[℃]"), up().y - ch() - 1, L"Temp[℃]", RED)) << "no legend";
    EXPECT_TRUE(shows(a.x + a.w / 2 - width(L"--- PREVIEW ---") / 2, a.y + a.h / 2 - ch() / 2, L"--- PREVIEW ---", GREY));
    EXPECT_TRUE(shows(up().x + up().w / 2 - cw() * 10 / 2, up().y + up().h / 2, L"2026/03/01", GREEN));
    // LQI is a constant 100, so its line is at height 49 in any column between the first and the
    // last reading, whether or not a reading falls there.
    EXPECT_EQ(px(lo().x + 300, y_of(lo(), 49)), RGBA::from565(0x4A69)) << "the series are drawn";
    save_screen("graph_view_preview");

    // No rows were stored for this node, so the preview has to give its message instead of plots.
    view().plot_day_preview(0x81000077u, 2026, 3, 2);
    EXPECT_EQ(px(a.x, a.y), BG_PREVIEW);
    EXPECT_TRUE(shows(up().x + 10, up().y + up().h / 2 - 2 * ch(), L"2026/03/02 has no sensor data.", RED));
    save_screen("graph_view_preview_no_data");
}

// A day of a temperature and humidity tag to look at: zoom 1, and zoom 8
// with a picked sample.
TEST_F(Plot, DayScreenshots) {
    std::vector<SD> rows;
    for (int m = 0; m < 1440; m++) {
        if (m > 600 && m < 660) continue; // an hour without rows
        SD d = rec(int64_t(T0) + m * 60, 18 + 8 * std::sin(m / 229.0));
        d.value1 = 55 + 20 * std::cos(m / 300.0);
        d.value2 = 800 + 700 * std::sin(m / 229.0);
        d.val_vcc_mv = 3100 - m / 10;
        d.lqi = 90 + m % 40;
        rows.push_back(d);
    }
    show_day(rows);
    View& v = view();
    v.plot_graph(false);
    graph().refresh_terms();
    save_screen("graph_view_day_z1");

    // _raw is indexed by the second of the day, so 720 * 60 is noon. rows has a reading for minute
    // 720, outside the hour left out above.
    v._pick_slot = 720 * 60;
    v._pick_rec = v._raw[720 * 60];
    v._pick_time.set_epoch(uint64_t(*v._pick_rec.ts));
    // Three steps double the zoom from 1 to 8. _pick_sample_adjust_view() must follow them,
    // because the pointer is then placed from _pick_bin and _offset, which count bins of the new
    // zoom.
    v.pseudo_scale_up(View::NO_ANCHOR);
    v.pseudo_scale_up(View::NO_ANCHOR);
    v.pseudo_scale_up(View::NO_ANCHOR);
    v._pick_sample_adjust_view();
    v._ptr_x = up().x + (v._pick_bin - v._offset);
    v._ptr_y = up().y + 80;
    v.plot_graph(false);
    v._pick_sample_show_info(*scr()._trm_main);
    graph().refresh_terms();
    EXPECT_EQ(v._zoom, 8);
    // This pixel lies in the picked column itself. The box keeps 10 pixels away from it, so the
    // magenta comes from the line marking the pick.
    EXPECT_EQ(px(up().x + (v._pick_bin - v._offset), up().y + 200), MAGENTA);
    save_screen("graph_view_day_z8_picked");
}

} // namespace
