// The graph view's model: zoom steps with their anchors and clamps, bins
// and averaging, rejected rows, keeping the pick in view, the pick's text,
// node names, and the day preview's day and texts.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "apps/graph/scr_wsns_view.hpp"
#include "core/term/zvn_term_null.hpp"
#include "tests/apps/graph/dst_days.hpp"
#include "tests/apps/graph/wsns_view_fixture.hpp"

using View = App_Graph::SCR_WSNS_DB::_VIEW;
using SD = WSnsDb::SENSOR_DATA;
using graphtest::T0;
using graphtest::rec;

namespace {

// A view without a screen over the day from T0, at zoom 1.
struct Model : ::testing::Test {
    View v{nullptr};
    void SetUp() override {
        v._t0 = T0;
        v._t1 = T0 + 86400;
        // There is one raw slot for each second of the window, so a slot's index is the reading's
        // time minus _t0.
        v._raw.resize(86400);
    }
    // The record must carry a time from T0 up to T0 + 86399, since its distance from T0 is the
    // slot index. Only the raw slot changes here. The bins follow when preudo_reload or _rebuild
    // runs.
    void put(const SD& d) { v._raw[int(*d.ts - T0)] = d; }
};

// The columns cover 450 bins at zoom 1, and 86400 / 450 = 192 seconds per bin. Each zoom step
// divides 192 without a remainder, so 450 * z bins of 192 / z seconds still span the day exactly.
TEST_F(Model, EveryZoomLevelHasItsBinsOfItsSeconds) {
    put(rec(T0 + 1000, 1.0));
    v.preudo_reload();
    for (uint8_t z : View::ZOOMS) {
        v._rebuild(z);
        EXPECT_EQ(v._n_bins, 450 * z) << int(z);
        EXPECT_EQ(v._secs_per_bin, 192 / z) << int(z);
        EXPECT_EQ(v._secs_per_raw_slot, 1);
        ASSERT_EQ(v._bins.length(), uint32_t(450 * z));
        // A bin without rows still carries its own start time. At zoom 1 the last one starts at T0
        // + 449 * 192 = T0 + 86208.
        EXPECT_EQ(*v._bins[450 * z - 1].ts, int64_t(T0) + (450 * z - 1) * (192 / z)) << int(z);
        EXPECT_EQ(v._bins_with_data, 1) << int(z);
        // Second 1000 falls into bin 5 at zoom 1 (1000 / 192) and into bin 125 at zoom 24 (1000 /
        // 8). With a single row the average is the row's own value.
        EXPECT_EQ(v._bins[1000 / (192 / z)].value, 1.0) << int(z);
    }
}

// The slots cover both ends of the day and the middle. Slot 5 holds a time but no serial, so a
// clear that looked only for slots with a serial would leave it behind.
TEST_F(Model, ClearingTheRawSlotsEmptiesEveryFilledSlot) {
    for (int64_t s : {0, 1, 43200, 86399}) put(rec(int64_t(T0) + s, 1.0));
    v._raw[5].ts = 7; // a time alone
    v._clear_raw();
    ASSERT_EQ(v._raw.length(), 86400u);
    for (int s : {0, 1, 5, 43200, 86399}) {
        EXPECT_FALSE(v._raw[s].sid || v._raw[s].ts || v._raw[s].value) << s;
        EXPECT_EQ(v._raw[s].year, 1970) << s;
    }
    // The clear takes its length from the window _t0 to _t1, not from the buffer's present size,
    // so 10 slots grow back to 86400.
    v._raw.resize(10);
    v._clear_raw(); // from a shorter buffer
    EXPECT_EQ(v._raw.length(), 86400u);
    v.preudo_reload();
    EXPECT_EQ(v._bins_with_data, 0);
}

// A step scales the bin under the anchor column and puts it back under that column: (offset +
// anchor) * new zoom / old zoom - anchor, clamped to 0 up to bins - 450. Zoom 8 to 24 with offset
// 1000 and anchor 100 gives 1100 * 3 - 100 = 3200. Without an anchor or a pick, column 225 is
// used.
TEST_F(Model, ZoomStepsKeepTheAnchorColumnAndClampAtTheEnds) {
    struct Case {
        const char* name;
        uint8_t zoom;
        int32_t offset, pick_slot, anchor;
        bool up;
        // The scale calls return 1 when a step was taken and 0 at either end of the zoom list,
        // where the offset stays as it was.
        int result;
        uint8_t zoom_after;
        int32_t offset_after, pick_bin_after;
    } cases[] = {
        {"middle column stays in the middle", 1, 0, -1, View::NO_ANCHOR, true, 1, 2, 225, -1},
        {"out to 1 gives offset 0", 2, 300, -1, View::NO_ANCHOR, false, 1, 1, 0, -1},
        {"no step in past 192", 192, 1000, -1, View::NO_ANCHOR, true, 0, 192, 1000, -1},
        {"no step out past 1", 1, 0, -1, View::NO_ANCHOR, false, 0, 1, 0, -1},
        {"noon picked: bin 450 under its column", 1, 0, 43200, View::NO_ANCHOR, true, 1, 2, 225, 450},
        {"picked sample keeps its column", 4, 400, 30000, View::NO_ANCHOR, true, 1, 8, 1025, 1250},
        {"left column anchor", 1, 0, -1, 0, true, 1, 2, 0, -1},
        {"right column anchor", 1, 0, -1, 449, true, 1, 2, 449, -1},
        {"anchor with an offset", 8, 1000, -1, 100, true, 1, 24, 3200, -1},
        {"clamped at the left", 24, 0, -1, 10, false, 1, 8, 0, -1},
        {"clamped at the right", 4, 1350, -1, View::NO_ANCHOR, false, 1, 2, 450, -1},
        {"thirds truncate", 24, 100, -1, 0, false, 1, 8, 33, -1},
    };
    // This is the sample picked in the zoom 4 case. The noon case picks slot 43200, which holds no
    // row, so following a pick needs just the slot number.
    put(rec(T0 + 30000, 2.0));
    for (const Case& c : cases) {
        // The rebuild sets the zoom, and the offset and pick are then written by hand, so that no
        // case depends on the one before it.
        v._rebuild(c.zoom);
        v._offset = c.offset;
        v._pick_slot = c.pick_slot;
        // A slot's bin is its second divided by the bin width: slot 30000 at zoom 4 is 30000 / 48
        // = bin 625, which offset 400 shows in column 225.
        v._pick_bin = c.pick_slot < 0 ? -1 : c.pick_slot / (192 / c.zoom);
        const int r = c.up ? v.pseudo_scale_up(c.anchor) : v.pseudo_scale_down(c.anchor);
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(v._zoom, c.zoom_after) << c.name;
        EXPECT_EQ(v._offset, c.offset_after) << c.name;
        EXPECT_EQ(v._pick_bin, c.pick_bin_after) << c.name;
        EXPECT_EQ(v._n_bins, 450 * c.zoom_after) << c.name;
        if (c.pick_bin_after >= 0) {
            // The picked slot must stay in the same screen column: 625 - 400 before the step and
            // 1250 - 1025 after it are both 225.
            EXPECT_EQ(v._pick_bin - v._offset, c.pick_slot / (192 / c.zoom) - c.offset) << c.name;
        }
    }
}

TEST_F(Model, ZoomingAllTheWayInAndOutWalksTheSteps) {
    // The zoom is noted after each successful step, so the starting zoom is in neither list: 1 is
    // missing from the way in and 192 from the way out.
    std::vector<int> in, out;
    while (v.pseudo_scale_up(View::NO_ANCHOR)) in.push_back(v._zoom);
    while (v.pseudo_scale_down(View::NO_ANCHOR)) out.push_back(v._zoom);
    EXPECT_EQ(in, (std::vector<int>{2, 4, 8, 24, 48, 96, 192}));
    EXPECT_EQ(out, (std::vector<int>{96, 48, 24, 8, 4, 2, 1}));
    // At zoom 1 the 450 bins fill the 450 columns, which leaves 0 as the only valid offset.
    EXPECT_EQ(v._offset, 0);
}

TEST_F(Model, RowsOfOneBinAreAveraged) {
    // Bin 7 covers seconds 1344 to 1535. The rows lie at 1345, 1444 and 1535, the last of these
    // being the bin's final second, and the row at 1536 below opens bin 8.
    SD a = rec(T0 + 192 * 7 + 1, 20.0), b = rec(T0 + 192 * 7 + 100, 21.0), c = rec(T0 + 192 * 7 + 191, 23.0);
    a.value1 = 40.0;
    b.value1 = 50.0;
    c.value1 = 60.0;
    a.val_vcc_mv = 3001, b.val_vcc_mv = 3002, c.val_vcc_mv = 3002;
    a.lqi = 100, b.lqi = 101, c.lqi = 101;
    a.pkt_seq = 1, b.pkt_seq = 2, c.pkt_seq = 3;
    b.value2 = 900.0; // only the second row has it: it is set, then divided as the others
    for (const SD& d : {a, b, c}) put(d);
    put(rec(T0 + 192 * 8, 30.0)); // the next bin
    v.preudo_reload();
    EXPECT_EQ(v._bins_with_data, 2);
    EXPECT_EQ(v._counts[7], 3u);
    const SD& m = v._bins[7];
    EXPECT_DOUBLE_EQ(*m.value, 64.0 / 3);
    EXPECT_DOUBLE_EQ(*m.value1, 50.0);
    EXPECT_DOUBLE_EQ(*m.value2, 300.0);
    EXPECT_EQ(m.val_vcc_mv, 3001); // 9005 / 3, integer division
    EXPECT_EQ(m.lqi, 100);         // 302 / 3
    EXPECT_EQ(m.pkt_seq, 1);       // the first row's
    // The bin takes the time of its first row, 1345, in place of its own start, 1344. Times are
    // not averaged.
    EXPECT_EQ(m.ts, int64_t(T0 + 192 * 7 + 1));
    EXPECT_EQ(v._bins[8].value, 30.0);
    // A field sets its bit if any row in the window has it, so the single value2 among four rows
    // is enough.
    EXPECT_EQ(v._value_mask, View::MASK_VALUE | View::MASK_VALUE1 | View::MASK_VALUE2 | View::MASK_VCC);
    // At zoom 192 every row has its own bin again.
    v._rebuild(192);
    // At zoom 192 a bin is one second wide, so the four rows no longer share bins and nothing is
    // averaged.
    EXPECT_EQ(v._bins_with_data, 4);
    EXPECT_EQ(v._bins[192 * 7 + 100].value, 21.0);
}

// The window includes _t0 and excludes _t1. add_entry returns the bin it filled, or -1 when it
// leaves the row out.
TEST_F(Model, RowsOutsideTheWindowAreRejected) {
    // No raw slot is filled, so this just lays out empty bins for the direct add_entry calls.
    v.preudo_reload();
    struct Case { int64_t ts; int32_t bin; } cases[] = {
        {int64_t(T0) - 1, -1}, {int64_t(T0) + 86400, -1}, {int64_t(T0) + 86399, 449}, {int64_t(T0), 0}, {0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(v.add_entry(rec(c.ts, 1.0)), c.bin) << c.ts;
    SD no_ts = rec(T0, 1.0);
    no_ts.ts.reset();
    EXPECT_EQ(v.add_entry(no_ts), -1);
    // After direct add_entry calls this has to run before the bins are read, as it counts the
    // filled bins and turns sums into averages.
    v.finalize_entry();
    EXPECT_EQ(v._bins_with_data, 2);
    // Bin 0 holds only the row at T0. A rejected row that was wrongly clamped into the first bin
    // would show up in this count.
    EXPECT_EQ(v._counts[0], 1u);
}

TEST_F(Model, ValueMaskAndDataTypeFollowTheRows) {
    // Each function changes one field of a plain row that already has a value and type 6, which is
    // why every expected mask contains 0x01. For the magnet bit 0x20, bit 28 of val_dio has to be
    // set: 0x11000000 has it, 0x01000000 does not. Type 255 stands for no type found.
    struct Case { const char* name; void (*set)(SD&); uint32_t mask; uint16_t type; } cases[] = {
        {"value only", [](SD&) {}, View::MASK_VALUE, 6},
        {"humidity", [](SD& d) { d.value1 = 1; }, 0x03, 6},
        {"lux", [](SD& d) { d.value2 = 1; }, 0x05, 6},
        {"fourth value", [](SD& d) { d.value3 = 1; }, 0x09, 6},
        {"supply", [](SD& d) { d.val_vcc_mv = 3000; }, 0x11, 6},
        {"event", [](SD& d) { d.ev_id = 3; }, 0x41, 6},
        {"magnet with its valid bit", [](SD& d) { d.val_dio = 0x11000000; }, 0x21, 6},
        {"inputs without the magnet bit", [](SD& d) { d.val_dio = 0x01000000; }, 0x01, 6},
        {"unknown type 255 is skipped", [](SD& d) { d.pkt_type = 255; }, 0x01, 255},
        {"no type", [](SD& d) { d.pkt_type.reset(); }, 0x01, 255},
    };
    for (const Case& c : cases) {
        for (auto& d : v._raw) d = SD{};
        SD d = rec(T0 + 10, 1.0);
        c.set(d);
        put(d);
        // The reload has to start the mask and type afresh. A bit left over from the case before
        // would make the next comparison fail.
        v.preudo_reload();
        EXPECT_EQ(v._value_mask, c.mask) << c.name;
        EXPECT_EQ(v._data_type, c.type) << c.name;
    }
}

// Whether a row opens a bin or adds to it depends on the bin's row count, not on its serial.
// has_data is false for a record of serial 0, so using it for that choice would let the second row
// overwrite the first.
TEST_F(Model, RowsOfSerialZeroAreAveragedAsOthers) {
    v.preudo_reload();
    SD a = rec(T0, 10.0), b = rec(T0 + 1, 20.0);
    a.sid = b.sid = 0;
    v.add_entry(a);
    v.add_entry(b);
    v.finalize_entry();
    EXPECT_DOUBLE_EQ(*v._bins[0].value, 15.0);
    EXPECT_FALSE(View::has_data(v._bins[0]));
}

TEST_F(Model, PickedSampleIsBroughtBetweenColumns75And374) {
    // A pick left of column 75 moves the view so that it lands in column 75: 520 - 75 = 445. One
    // right of column 374 lands in column 375: 875 - 375 = 500. The last case wants 86399 - 375 =
    // 86024 and is held at the last window, 86400 - 450 = 85950.
    struct Case { uint8_t zoom; int32_t offset, slot, offset_after; } cases[] = {
        {1, 0, 192 * 10, 0},          // left of column 75 at the left end
        {2, 500, 96 * 520, 445},      // left of column 75: to column 75
        {2, 500, 96 * 574, 499},      // column 74: to column 75
        {2, 500, 96 * 575, 500},      // column 75: stays
        {2, 500, 96 * 874, 500},      // column 374: stays
        {4, 400, 48 * 875, 500},      // right of 374: to column 375
        {2, 0, 96 * 899, 450},        // never past the last window
        {192, 0, 86399, 85950},
    };
    for (const Case& c : cases) {
        v._rebuild(c.zoom);
        v._offset = c.offset;
        // Only the slot is given. The call works out _pick_bin from it at the current zoom before
        // it moves the view.
        v._pick_slot = c.slot;
        v._pick_sample_adjust_view();
        const int32_t bin = c.slot / (192 / c.zoom);
        EXPECT_EQ(v._pick_bin, bin) << c.slot;
        EXPECT_EQ(v._offset, c.offset_after) << c.slot;
    }
    v._pick_slot = -1;
    v._pick_bin = -1;
    v._offset = 7;
    v._pick_sample_adjust_view(); // nothing picked: nothing moves
    EXPECT_EQ(v._pick_bin, -1);
    EXPECT_EQ(v._offset, 7);
}

// A window of 23 or 25 hours over the same columns: at every zoom each
// reading is in a bin, and the last one, picked, is brought on screen.
TEST(ViewLocalDay, EveryZoomKeepsEachReadingOfADayOf23Or25Hours) {
    const zvntest::TzGuard berlin(graphtest::BERLIN);
    for (const graphtest::LocalDay& day : graphtest::LOCAL_DAYS) {
        View v{nullptr};
        v._t0 = uint64_t(graphtest::local_epoch(day.y, day.m, day.d));
        // The end is the next local midnight and not the start plus 86400, so the window is 82800
        // or 90000 seconds long on the days of 23 or 25 hours.
        v._t1 = uint64_t(graphtest::local_epoch(day.y, day.m, day.d + 1));
        v._clear_raw();
        EXPECT_EQ(v._raw.length(), uint32_t(day.hours * 3600)) << day.name;
        const std::vector<int64_t> ts = graphtest::edge_readings(day);
        for (int64_t t : ts) v._raw[int(t - int64_t(v._t0))] = rec(t, 1.0);
        const int32_t last = int32_t(ts.back() - int64_t(v._t0));
        for (uint8_t z : View::ZOOMS) {
            // These days do not divide evenly into the bins at every zoom. At zoom 192 there are
            // 86400 bins: whole one-second bins would leave the last 3600 seconds of a 25-hour day
            // without a bin, and 82800 / 86400 would round down to a width of 0.
            v._rebuild(z);
            uint32_t rows = 0;
            int32_t last_bin = -1;
            for (int32_t b = 0; b < v._n_bins; b++) {
                rows += v._counts[b];
                // The last filled bin is found from the counts, which gives a check on the pick's
                // bin that does not rely on the view's own slot-to-bin arithmetic.
                if (v._counts[b] > 0) last_bin = b;
            }
            // The counts must add up to the number of readings, so a reading that was dropped or
            // put into two bins is noticed.
            EXPECT_EQ(rows, ts.size()) << day.name << " zoom " << int(z);
            v._pick_slot = last;
            v._pick_sample_adjust_view();
            EXPECT_EQ(v._pick_bin, last_bin) << day.name << " zoom " << int(z);
            EXPECT_GE(v._pick_bin - v._offset, 75) << day.name << " zoom " << int(z);
            // The upper limit is the screen's edge and not column 375, because near the end of the
            // day the offset is clamped and the pick may sit further right.
            EXPECT_LT(v._pick_bin - v._offset, 450) << day.name << " zoom " << int(z);
            v._pick_slot = -1;
        }
    }
}

// Zooming all the way in and out again keeps a picked reading on screen:
// at the column it had, or nearer the edge where the day's end holds the
// view back.
TEST(ViewLocalDay, ZoomKeepsThePickedReadingAtItsColumn) {
    const zvntest::TzGuard berlin(graphtest::BERLIN);
    for (const graphtest::LocalDay& day : graphtest::LOCAL_DAYS) {
        const int64_t t0 = graphtest::local_epoch(day.y, day.m, day.d);
        const int32_t len = day.hours * 3600;
        // The picks sit at both ends of the day, where the offset clamps matter, and in the
        // middle, where the view can move freely.
        const struct {
            const char* name;
            int32_t slot;
        } picks[] = {{"first_second", 0}, {"middle", len / 2}, {"half_a_minute_before_the_end", len - 30},
                     {"last_second", len - 1}};
        for (const auto& p : picks) {
            View v{nullptr};
            v._t0 = uint64_t(t0);
            v._t1 = uint64_t(t0 + len);
            v._clear_raw();
            v._raw[p.slot] = rec(t0 + p.slot, 1.0);
            v._rebuild(1);
            v._pick_slot = p.slot;
            v._pick_bin = v.bin_of(p.slot);
            // This is the column at zoom 1, which every later step in and out is measured against.
            const int32_t col = v._pick_bin - v._offset;
            for (const bool in : {true, false}) {
                while (in ? v.pseudo_scale_up(View::NO_ANCHOR) : v.pseudo_scale_down(View::NO_ANCHOR)) {
                    const std::string at = std::string(day.name) + " " + p.name + " zoom " + std::to_string(v._zoom);
                    const int32_t c = v._pick_bin - v._offset;
                    EXPECT_EQ(v._pick_bin, v.bin_of(p.slot)) << at;
                    EXPECT_GT(v._counts[v._pick_bin], 0u) << at;
                    // An offset held at 0 is larger than the pick's column would need, so the pick
                    // can only appear further left. At the other end the offset is held too small
                    // and the pick appears further right. At zoom 1 both ends are offset 0, and
                    // this first branch handles it.
                    if (v._offset == 0) {
                        EXPECT_LE(c, col) << at;
                    } else if (v._offset == v._n_bins - 450) {
                        EXPECT_GE(c, col) << at;
                    } else {
                        EXPECT_EQ(c, col) << at;
                    }
                    EXPECT_GE(c, 0) << at;
                    EXPECT_LT(c, 450) << at;
                }
            }
        }
    }
}

TEST(ViewArea, IsInAreaIsHalfOpen) {
    // The rectangle is x, y, width and height, so it covers x from 10 to 39 and y from 20 to 59.
    const ZVNARD::Rect r{10, 20, 30, 40};
    struct Case { int x, y; bool in; } cases[] = {
        {10, 20, true}, {39, 59, true}, {40, 20, false}, {10, 60, false}, {9, 30, false}, {20, 19, false},
    };
    for (const Case& c : cases) EXPECT_EQ(View::is_in_area(r, c.x, c.y), c.in) << c.x << "," << c.y;
}

// Each cell is narrowed to char, so this suits ASCII text only. Unwritten cells read as spaces,
// and trailing spaces are cut, which makes a cleared row compare equal to an empty string.
std::string row(const ZVNTERM::ITermNull& t, int r) {
    std::string s;
    for (wchar_t c : t.row_text(r)) s.push_back(c ? char(c) : ' ');
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST(ViewInfo, PickInfoShowsPresentFieldsAndDashesForAbsentOnes) {
    ZVN::g_lang = 1;
    View v{nullptr};
    ZVNTERM::ITermNull t(24, 32);
    // Old text on every row shows which rows the info block clears. Rows 27 to 29 must come out
    // blank although nothing is printed there, while rows 17 and 30 around the block keep their
    // text.
    for (int r = 0; r < 32; r++) {
        t.move_cursor(0, uint8_t(r));
        t << "old text on this row";
    }
    SD& d = v._pick_rec;
    d = rec(T0 + 3723, 21.5);
    d.ts_msec = 45;
    d.pkt_seq = 12;
    d.lqi = 150;
    d.lid = 7;
    d.val_vcc_mv = 3012;
    // The sign has a fixed place ahead of the padded digits, so -3.25 is shown as "-  3.250".
    d.value1 = -3.25;
    d.val_dio = 0x1A;
    d.ev_id = 5;
    // The clock text is taken from _pick_time, not from the record's time. That is why the emptied
    // record below still shows 01:02:03, with just the milliseconds falling back to 000.
    v._pick_time.hour = 1, v._pick_time.minute = 2, v._pick_time.second = 3;
    v._pick_sample_show_info(t);
    const std::vector<std::string> full = {
        " [    Sensor Info     ]", "   TS:01:02:03.045", "  SEQ:    12 LQI: 150", "  LID:   7 TYP: 6",
        "  VCC: 3012",              "  (  21.500, -  3.250", "    ---.---,  ---.---)", "  DIO: 1A",
        "  EV: 005",
    };
    for (int r = 18; r <= 26; r++) EXPECT_EQ(row(t, r), full[r - 18]) << r;
    for (int r = 27; r <= 29; r++) EXPECT_EQ(row(t, r), "") << r;
    EXPECT_EQ(row(t, 17), "old text on this row");
    EXPECT_EQ(row(t, 30), "old text on this row");

    d = SD{};
    v._pick_sample_show_info(t);
    const std::vector<std::string> empty = {
        " [    Sensor Info     ]", "   TS:01:02:03.000", "  SEQ: ----- LQI: ---", "  LID: --- TYP: -",
        "  VCC: ----",              "  ( ---.---,  ---.---", "    ---.---,  ---.---)", "  DIO: ----",
        "  EV: ---",
    };
    for (int r = 18; r <= 26; r++) EXPECT_EQ(row(t, r), empty[r - 18]) << r;
}

} // namespace

namespace {

using graphtest::ViewScreen;

class ViewOnScreen : public ViewScreen {
protected:
    void TearDown() override {
        // The test clock is static, so a time set by one test would otherwise carry over into the
        // next.
        ZVNSYS::TestClock::set_wall_ns(0);
        ViewScreen::TearDown();
    }
    void name(uint32_t sid, const char* utf8) {
        // The serial is passed as int32_t, the type the records use, so 0x81000010 becomes a
        // negative number with the same bits.
        scr()._db->sql_statement(WSnsDb::SQL::NODE_RENAME, int32_t(sid), "hex", utf8).exec();
    }
    std::string status() { return shelltest::screen_text(graph()._trm_log); }
};

TEST_F(ViewOnScreen, NodeNamesAreCentredOrCutAtTheirEnd) {
    ZVNTERM::ITerm& m = *scr()._trm_main;
    ASSERT_EQ(m.cols(), 24);
    // Widths count screen columns, with full-width characters taking two. "Kitchen" is 7 wide and
    // gets (24 - 7) / 2 = 8 spaces, while the seven full-width characters of the next name take 14
    // and get 5. A longer name is cut at 24 columns, which is 12 full-width characters.
    struct Case { const char* name; const char* shown; } cases[] = {
        {"Kitchen", "        Kitchen"},
        {"台所のセンサー", "     台所のセンサー"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"温度湿度センサー一号機二階東", "温度湿度センサー一号機二"},
        {"ｶﾅのなまえ", "       ｶﾅのなまえ"},
        {"", ""},
    };
    uint32_t sid = 0x81000010u;
    for (const Case& c : cases) {
        name(sid, c.name);
        m.move_cursor(0, 2);
        // The row is filled first, so leftovers would show beside a short name or in place of an
        // empty one.
        m << "an old line of text....";
        view().disp_sid_text(sid, 2);
        EXPECT_EQ(shelltest::row_text(m, 2), c.shown) << c.name;
        EXPECT_EQ(m.attr, m.clear_attr) << "attributes are reset after the name";
        sid++;
    }
    view().disp_sid_text(0x8100FFFFu, 3); // no node row: a blank row
    EXPECT_EQ(shelltest::row_text(m, 3), "");
}

TEST_F(ViewOnScreen, PreviewShowsTheNewestDayWhenAskedForALaterOne) {
    for (int64_t ts : {int64_t(T0) + 3600, int64_t(T0) + 7200, int64_t(T0) + 86399}) store(graphtest::rec(ts, 20.0));
    // This row is newer than all of the first node's. A search for the newest row that ignored the
    // serial would choose the wrong day.
    store(graphtest::rec(int64_t(T0) + 86400, 99.0, 0x81000002u)); // another node's day
    ZVNSYS::TestClock::set_wall_ns(int64_t(T0 + 5 * 86400 + 3600) * 1000000000);
    struct Case {
        const char* name;
        uint32_t sid;
        int year, month, day;
        // This is the expected start of the window. A date of 0, 0, 0 asks for now, and for a node
        // without rows the window then starts at the current second, not at midnight.
        uint64_t want_t;
        int rows;
    } cases[] = {
        {"a later day: the newest row's day", 0x81000001u, 2026, 3, 9, T0, 3},
        {"now: the newest row's day", 0x81000001u, 0, 0, 0, T0, 3},
        {"an earlier day stays", 0x81000001u, 2026, 2, 28, T0 - 86400, 0},
        {"the newest row's own day", 0x81000001u, 2026, 3, 1, T0, 3},
        {"no rows: the day asked for", 0x81000009u, 2026, 3, 4, T0 + 3 * 86400, 0},
        {"no rows and now: now itself", 0x81000009u, 0, 0, 0, T0 + 5 * 86400 + 3600, 0},
    };
    for (const Case& c : cases) {
        // The log is emptied so that the status line found below comes from this call and not from
        // an earlier case.
        graph()._trm_log.clear_screen();
        view().plot_day_preview(c.sid, c.year, c.month, c.day);
        const View& v = view();
        EXPECT_EQ(uint64_t(v._preview_t), c.want_t) << c.name;
        EXPECT_EQ(v._t0, c.want_t) << c.name;
        EXPECT_EQ(v._t1, c.want_t + 86400) << c.name;
        EXPECT_EQ(v._preview_sid, c.sid) << c.name;
        ZVNSYS::ZvnLocalTime lt;
        lt.set_epoch(c.want_t);
        EXPECT_EQ(v._preview_date.day, lt.day) << c.name;
        EXPECT_EQ(v._preview_date.month, lt.month) << c.name;
        // The three rows lie in bins 18, 37 and 449, so the number of filled bins equals the
        // number of rows.
        EXPECT_EQ(v._bins_with_data, c.rows == 3 ? 3 : 0) << c.name;
        EXPECT_EQ(v._zoom, 1);
        EXPECT_EQ(v._n_bins, 450);
        char want[64];
        // Q_day repeats the day asked for, not the one shown: the first case prints 9 while the
        // view holds the 1st. The tick is part of the text, so a match needs the clock to read the
        // same here as during the call.
        std::snprintf(want, sizeof want, "<%u:Q_day=%d ct=%d t=0>", unsigned(ZVNSYS::u32GetTick_ms()), c.day, c.rows);
        EXPECT_NE(status().find(want), std::string::npos) << c.name << ": " << status();
    }
}

} // namespace

namespace {

// The view as it was: every one of the day's 86400 raw slots and every bin
// a whole record, each rebuild walking all of them in slot order.
struct DenseWalk {
    uint64_t t0 = T0, t1 = T0 + 86400;
    std::vector<SD> raw = std::vector<SD>(86400), bins;
    std::vector<uint32_t> counts;
    int32_t secs_per_bin = 192, bins_with_data = 0;
    uint32_t mask = 0;
    uint16_t type = 255;

    void add(const SD& d) {
        if (!d.ts || uint64_t(*d.ts) < t0 || uint64_t(*d.ts) >= t1) return;
        const int32_t bin = int32_t(uint64_t(*d.ts) - t0) / secs_per_bin;
        if (bin < 0 || bin >= int32_t(bins.size())) return;
        SD& b = bins[size_t(bin)];
        // The first row of a bin is copied whole and later ones add only to the six summed fields.
        // The sequence number, time, inputs and event therefore stay those of the first row.
        if (counts[size_t(bin)] > 0) {
            auto sum = [](auto& to, const auto& from) {
                // A field missing from the earlier rows starts at its first value instead of being
                // added to nothing.
                if (from) to = to ? *to + *from : *from;
            };
            sum(b.value, d.value);
            sum(b.value1, d.value1);
            sum(b.value2, d.value2);
            sum(b.value3, d.value3);
            sum(b.val_vcc_mv, d.val_vcc_mv);
            sum(b.lqi, d.lqi);
        } else {
            b = d;
        }
        if (d.value) mask |= 0x01;
        if (d.value1) mask |= 0x02;
        if (d.value2) mask |= 0x04;
        if (d.value3) mask |= 0x08;
        if (d.val_vcc_mv) mask |= 0x10;
        if (d.ev_id) mask |= 0x40;
        // The valid bit is read from the bin, whose inputs come from its first row. A later row
        // with the bit set does not count if that first row had no inputs or lacked the bit.
        if (d.val_dio && b.val_dio && (uint32_t(*b.val_dio) & (1u << 28))) mask |= 0x20;
        if (type == 255 && d.pkt_type && *d.pkt_type != 255) type = uint16_t(*d.pkt_type);
        counts[size_t(bin)]++;
    }
    void rebuild(uint8_t z) {
        const size_t n = size_t(450 * z);
        secs_per_bin = int32_t((t1 - t0) / n);
        bins.assign(n, SD{});
        for (size_t i = 0; i < n; i++) bins[i].ts = int64_t(t0) + int64_t(i) * secs_per_bin;
        counts.assign(n, 0);
        mask = 0;
        type = 255;
        // The test is whether a serial is present, not whether it is nonzero, so rows of serial 0
        // are walked too. Going by slot makes the earliest row the first of its bin, whatever
        // order the rows were written in.
        for (const SD& d : raw)
            if (d.sid) add(d);
        bins_with_data = 0;
        for (size_t i = 0; i < n; i++) {
            const uint32_t c = counts[i];
            if (c == 0) continue;
            bins_with_data++;
            SD& b = bins[i];
            for (auto* v : {&b.value, &b.value1, &b.value2, &b.value3})
                if (*v) **v /= double(c);
            for (auto* v : {&b.val_vcc_mv, &b.lqi})
                if (*v) **v = int32_t(int64_t(**v) / int64_t(c));
        }
    }
};

// The tuple holds references into d and is good only while the record lives, so both sides are
// compared within one expression. Optional fields compare as such: an absent value differs from a
// present 0.
auto fields(const SD& d) {
    return std::tie(d.sid, d.ts, d.ts_msec, d.year, d.month, d.day, d.hour, d.lid, d.lqi, d.pkt_seq, d.pkt_type,
                    d.value, d.value1, d.value2, d.value3, d.val_vcc_mv, d.val_dio, d.val_adc1_mv, d.val_adc2_mv,
                    d.val_aux, d.ev_src, d.ev_id, d.ev_param);
}

// A row of second s of the day, its fields varying with s.
SD row_at(int32_t s, uint32_t sid = 0x81000001u) {
    SD d = rec(int64_t(T0) + s, 20.0 + s % 17);
    d.sid = int32_t(sid);
    d.pkt_seq = s & 0xFFFF;
    // The optional fields appear at intervals of 3, 5, 7, 11 and 13 seconds, so rows carry many
    // different mixes of them. Second 15 has value1 and a supply voltage, second 21 has value1 and
    // lqi.
    if (s % 3 == 0) d.value1 = 40.0 + s % 11;
    if (s % 5 == 0) d.val_vcc_mv = 2900 + s % 300;
    if (s % 7 == 0) d.lqi = s % 200;
    if (s % 11 == 0) d.val_dio = int32_t(0x11000000u | uint32_t(s % 2) << 24);
    if (s % 13 == 0) d.ev_id = s % 9;
    return d;
}

TEST(ViewWalk, BinsAndSlotsMatchTheDenseWalkAtEveryZoom) {
    struct Day {
        const char* name;
        std::vector<int32_t> seconds; // written in this order
        uint32_t sid = 0x81000001u;
    };
    std::vector<int32_t> full(86400);
    for (int32_t s = 0; s < 86400; s++) full[size_t(s)] = s;
    // Seconds 960 to 1151 are exactly bin 5 at zoom 1. They are written starting with 1000, yet
    // the bin must take its first-row fields from second 960. The list at one a minute runs from
    // 59 to 86399, 1440 rows.
    const Day days[] = {
        {"empty", {}},
        {"one row", {43200}},
        {"full", full},
        {"rows at 23:59:59 and 00:00:00", {86399, 0, 86398}},
        {"one bin's rows written out of time order", {1000, 991, 1100, 960, 1151}},
        {"one a minute", [] {
             std::vector<int32_t> m;
             for (int32_t s = 59; s < 86400; s += 60) m.push_back(s);
             return m;
         }()},
        {"serial 0", {5, 6, 300}, 0},
    };
    for (const Day& day : days) {
        View v{nullptr};
        v._t0 = T0;
        v._t1 = T0 + 86400;
        v._raw[17] = row_at(17); // the day before's row, gone with the clear
        v._clear_raw();
        DenseWalk old;
        bool by_put = false; // the two ways the screens write a slot, in turn
        for (int32_t s : day.seconds) {
            if (by_put) v._raw.put(s, row_at(s, day.sid));
            else v._raw[s] = row_at(s, day.sid);
            by_put = !by_put;
            old.raw[size_t(s)] = row_at(s, day.sid);
        }
        ASSERT_EQ(v._raw.length(), 86400u) << day.name;
        // Empty slots are compared as well, so a slot that was never written must read as a
        // default record.
        for (int32_t s = 0; s < 86400; s++)
            ASSERT_TRUE(fields(v._raw.at(s)) == fields(old.raw[size_t(s)])) << day.name << " slot " << s;
        for (uint8_t z : View::ZOOMS) {
            v._rebuild(z);
            old.rebuild(z);
            // This must stop the test on a mismatch, because the loop below indexes the view's
            // bins by the reference's length.
            ASSERT_EQ(v._bins.length(), old.bins.size()) << day.name << " zoom " << int(z);
            EXPECT_EQ(v._bins_with_data, old.bins_with_data) << day.name << " zoom " << int(z);
            EXPECT_EQ(v._value_mask, old.mask) << day.name << " zoom " << int(z);
            EXPECT_EQ(v._data_type, old.type) << day.name << " zoom " << int(z);
            for (size_t b = 0; b < old.bins.size(); b++) {
                // Stopping at the first differing bin keeps one error from printing up to 86400
                // messages.
                ASSERT_EQ(v._counts[int(b)], old.counts[b]) << day.name << " zoom " << int(z) << " bin " << b;
                ASSERT_TRUE(fields(v._bins.at(int(b))) == fields(old.bins[b]))
                    << day.name << " zoom " << int(z) << " bin " << b;
            }
        }
    }
}

} // namespace
