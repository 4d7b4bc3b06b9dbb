// The 24-hour and live sub-screens on a started graph app: day boundaries
// and the day search, button visibility, drags, picking, record steps, the
// name entry, following midnight and the live graph's node filter.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <string>
#include <vector>

#include "apps/graph/scr_wsns_graphs.hpp"
#include "tests/apps/graph/dst_days.hpp"
#include "tests/apps/graph/wsns_view_fixture.hpp"

using namespace graphtest;
using Scr = App_Graph::SCR_WSNS_DB;

namespace {

constexpr uint32_t SID = 0x81000001u;
constexpr int64_t DAY = 86400;
constexpr int64_t NS = 1000000000;

class GraphScreens : public ViewScreen {
protected:
    void SetUp() override {
        ViewScreen::SetUp();
        // Noon of 2026-03-05 JST.
        ZVNSYS::TestClock::set_wall_ns(int64_t(T0 + 4 * DAY + 12 * 3600) * NS);
        scr()._now.now();
    }
    void TearDown() override {
        ZVNSYS::TestClock::set_wall_ns(0);
        ViewScreen::TearDown();
    }
    // The node's range known to the selection, as the node list leaves it.
    void select(int y = 0, int m = 0, int d = 0, uint32_t sid = SID) {
        Scr::SELECTION& s = scr()._sel;
        s.sid = sid;
        s.year = int16_t(y);
        s.month = int16_t(m);
        s.day = int16_t(d);
        scr()._db->query_oldest_and_newest(sid, s.oldest, s.newest);
    }
    // The 24-hour screen shows the selection's day (opened, or queried
    // again when it is open).
    void show_selected_day() {
        if (scr()._current == Scr::SUB_24HRS) day().query_sensor_data_and_plot();
        else open(Scr::SUB_24HRS);
    }

    void open(int code) {
        scr()._requested = code;
        pass();
        ASSERT_EQ(scr()._current, code);
    }
    Scr::subscr_24hrs& day() { return static_cast<Scr::subscr_24hrs&>(*scr()._hndlr_dc); }
    Scr::subscr_live_view& live() { return static_cast<Scr::subscr_live_view&>(*scr()._hndlr_dc); }
    std::string shown_date() {
        const Scr::SELECTION& s = scr()._sel;
        char b[32];
        std::snprintf(b, sizeof b, "%04d/%02d/%02d", s.year, s.month, s.day);
        return b;
    }
    // Visibility of "<<", ">>" and "[Ltst]" as "<> L" with '-' for hidden.
    std::string arrows() {
        Scr::subscr_24hrs& d = day();
        std::string r;
        r += d._btns[d._i_prev]._b_visible ? '<' : '-';
        r += d._btns[d._i_next]._b_visible ? '>' : '-';
        r += d._btns[d._i_ltst]._b_visible ? 'L' : '-';
        return r;
    }
    int filled_slots() {
        int n = 0;
        for (const WSnsDb::SENSOR_DATA& d : view()._raw) n += d.sid.has_value();
        return n;
    }
    static int mouse(uint8_t kind, int x, int y) { return ZVNCUI::mouse_code(kind, x, y); }
    // The row of the upper plot where a temperature of 20 is drawn.
    int y_of_20() {
        const ZVNARD::Rect& up = view()._area_upper;
        return up.y + 2 + (up.h - 5) - 143;
    }
    // The local times the record steps ("right", up to `most` of them)
    // show, until none is later.
    std::vector<std::string> stepped_times(int most) {
        std::vector<std::string> times;
        for (int i = 0; i < most; i++) {
            const int32_t before = view()._pick_slot;
            keys({ZVNCUI::KEY_RIGHT});
            pass();
            if (view()._pick_slot == before) break;
            const std::string row = shelltest::row_text(graph()._trm_main, 19);
            times.push_back(row.substr(row.find("TS:") + 3, 8));
        }
        return times;
    }
    // A pixel on a row of the main terminal, left of its buttons' ends.
    int main_row_y(int row) {
        const ZVNARD::ZVNTerm_M5_Console& t = graph()._trm_main;
        return t.rect.y + t.text_y + row * t.pitch_h + t.pitch_h / 2;
    }
    std::string stored_name() {
        SQLite::Database other(log.string() + "/zvnkestra_WSns.sqlite", SQLite::OPEN_READONLY);
        SQLite::Statement q(other, "SELECT desc FROM sensor_node WHERE sid = ?");
        q.bind(1, int32_t(SID));
        return q.executeStep() ? q.getColumn(0).getString() : "(none)";
    }
};

TEST_F(GraphScreens, DaySearchCrossesMidnightAndButtonsFollowTheData) {
    // Rows: 03-01 23:59:59, 03-02 12:00:00, 03-03 00:00:00 (nothing on 03-04).
    store(rec(int64_t(T0) + DAY - 1, 1.0, SID));
    store(rec(int64_t(T0) + DAY + 12 * 3600, 2.0, SID));
    store(rec(int64_t(T0) + 2 * DAY, 3.0, SID));
    store(rec(int64_t(T0) + 3 * DAY + 5, 9.0, 0x81000002u)); // another node
    select();
    open(Scr::SUB_24HRS);
    EXPECT_EQ(shown_date(), "2026/03/03") << "no date chosen: the newest row's day";
    EXPECT_EQ(arrows(), "<--");
    EXPECT_EQ(filled_slots(), 1);
    EXPECT_TRUE(view()._raw[0].sid) << "00:00:00 is slot 0";

    struct Step {
        bool next;
        const char* date;
        const char* arrows;
        int slot; // the filled slot of the day
    };
    const Step steps[] = {
        {false, "2026/03/02", "<>L", 12 * 3600},
        {false, "2026/03/01", "->L", 86399},
        {false, "2026/03/01", "->L", 86399}, // nothing earlier: nothing changes
        {true, "2026/03/02", "<>L", 12 * 3600},
        {true, "2026/03/03", "<--", 0},
        {true, "2026/03/03", "<--", 0},
    };
    for (const Step& s : steps) {
        day().day_with_data(s.next);
        EXPECT_EQ(shown_date(), s.date) << s.next;
        EXPECT_EQ(arrows(), s.arrows) << s.date;
        EXPECT_EQ(filled_slots(), 1) << s.date;
        EXPECT_TRUE(view()._raw[s.slot].sid) << s.date;
    }
    graph().refresh_terms();
    save_screen("graph_24h_day");
    EXPECT_EQ(shelltest::row_text(graph()._trm_main, 3), "  SID: 81000001");
    EXPECT_EQ(shelltest::row_text(graph()._trm_main, 5).substr(10), "2026/03/03");
}

// The days of the table in Central Europe's time, on 2026-12-20 at noon
// (every one of them in the past).
class LocalDays : public GraphScreens {
protected:
    zvntest::TzGuard berlin{BERLIN};
    uint32_t last_sid = SID;

    void SetUp() override {
        GraphScreens::SetUp();
        ZVNSYS::TestClock::set_wall_ns(local_epoch(2026, 12, 20, 12) * NS);
        scr()._now.now();
    }
    // A node of its own with readings of the day and of the days beside it.
    uint32_t store_day(const LocalDay& day) {
        const uint32_t sid = ++last_sid;
        store(rec(noon_before(day), 20.0, sid));
        for (int64_t t : edge_readings(day)) store(rec(t, 20.0, sid));
        store(rec(half_past_after(day), 20.0, sid));
        return sid;
    }
};

// A local day runs from its midnight to the next, 23, 24 or 25 hours, over
// the same 450 columns: its readings at both ends are drawn at both edges,
// the time labels are the local times of the columns, and stepping through
// the records shows each reading with its own time.
TEST_F(LocalDays, TheGraphShowsEveryReadingAtItsOwnTime) {
    for (const LocalDay& d : LOCAL_DAYS) {
        select(d.y, d.m, d.d, store_day(d));
        show_selected_day();
        View& v = view();
        const ZVNARD::Rect &up = v._area_upper, &lo = v._area_lower;
        EXPECT_EQ(int64_t(v._t1 - v._t0), d.hours * 3600) << d.name;
        EXPECT_EQ(filled_slots(), 43) << d.name;

        std::vector<int> columns; // holding readings, at zoom 1
        for (int b = 0; b < 450; b++)
            if (v._counts[b] > 0) columns.push_back(b);
        EXPECT_EQ(columns, (std::vector<int>{0, 448, 449})) << d.name;
        EXPECT_EQ(px(up.x + 449, y_of_20()), ZVNARD::RGBA::from565(0xF800)) << d.name << ": a point in the last column";

        const int ty = lo.y + lo.h + 1;
        ZVNUTILS::SmplBuf_WChar middle;
        middle << d.middle;
        EXPECT_TRUE(shows(up.x, ty, L"00:00:00", 0x4A69)) << d.name;
        EXPECT_TRUE(shows(up.x + up.w / 2 - 4 * cw(), ty, middle.c_str(), 0x4A69)) << d.name;
        EXPECT_TRUE(shows(up.x + up.w - 8 * cw(), ty, L"23:59:59", 0x4A69)) << d.name;
        if (d.hours == 25) {
            graph().refresh_terms();
            save_screen("graph_24h_day_of_25_hours");
        }
        EXPECT_EQ(stepped_times(45), edge_times()) << d.name;
    }
}

// "<<" and ">>" go from a day of 23 or 25 hours to the days beside it, and
// ">>" and "[Ltst]" stand while a later reading exists.
TEST_F(LocalDays, DaySearchReachesTheDaysBeside) {
    for (const LocalDay& d : LOCAL_DAYS) {
        const uint32_t sid = store_day(d);
        const std::string before = local_date(noon_before(d)), after = local_date(half_past_after(d));
        const std::string date = local_date(local_epoch(d.y, d.m, d.d));
        select(d.y, d.m, d.d - 1, sid);
        show_selected_day();
        EXPECT_EQ(arrows(), "->L") << d.name;
        struct Step {
            bool next;
            std::string date;
            const char* arrows;
        };
        const Step steps[] = {
            {true, date, "<>L"}, {true, after, "<--"}, {false, date, "<>L"}, {false, before, "->L"}};
        for (const Step& s : steps) {
            day().day_with_data(s.next);
            EXPECT_EQ(shown_date(), s.date) << d.name << (s.next ? " >>" : " <<");
            EXPECT_EQ(arrows(), s.arrows) << d.name << " " << s.date;
        }
    }
}

// Days of zones whose clocks change at or over midnight, seen on
// 2027-01-01 at noon UTC, the same date in each zone.
class ZoneDays : public GraphScreens {
protected:
    uint32_t last_sid = SID;

    void SetUp() override {
        GraphScreens::SetUp();
        ZVNSYS::TestClock::set_wall_ns(int64_t(1798804800) * NS);
    }
    // A node of its own with the day's readings and one at noon of each day
    // beside it.
    uint32_t store_day(const ZoneDay& z) {
        const uint32_t sid = ++last_sid;
        store(rec(z.start - 12 * 3600, 20.0, sid));
        for (const ZoneDay::Reading& r : z.readings) store(rec(z.start + r.at, 20.0, sid));
        store(rec(z.end + 12 * 3600, 20.0, sid));
        return sid;
    }
};

// The day is the same whether it is opened or reached by ">>" or "<<": it
// starts at its first midnight (or its first second where the clock skips
// midnight), keeps every second up to the next day's start however long,
// and draws each reading in its column with its own time.
TEST_F(ZoneDays, EveryReadingIsDrawnWhicheverWayTheDayIsReached) {
    for (const ZoneDay& z : ZONE_DAYS) {
        const zvntest::TzGuard tz(z.tz);
        scr()._now.now();
        const uint32_t sid = store_day(z);
        struct Way {
            const char* name;
            int from_day; // of the month, the day shown first
            int search;   // 1 ">>", -1 "<<", 0 none
        } const ways[] = {{"opened", z.d, 0}, {">>", z.d - 1, 1}, {"<<", z.d + 1, -1}};
        for (const Way& w : ways) {
            select(z.y, z.m, w.from_day, sid);
            show_selected_day();
            if (w.search) day().day_with_data(w.search > 0);
            const std::string at = std::string(z.name) + " " + w.name;
            View& v = view();
            EXPECT_EQ(int64_t(v._t0), z.start) << at;
            EXPECT_EQ(int64_t(v._t1), z.end) << at;
            EXPECT_EQ(filled_slots(), 3) << at;

            std::vector<int> columns, want;
            for (int b = 0; b < 450; b++)
                if (v._counts[b] > 0) columns.push_back(b);
            for (const ZoneDay::Reading& r : z.readings) {
                const int c = int(int64_t(r.at) * 450 / (z.end - z.start));
                if (want.empty() || want.back() != c) want.push_back(c);
            }
            EXPECT_EQ(columns, want) << at;
            EXPECT_EQ(px(v._area_upper.x + want.back(), y_of_20()), ZVNARD::RGBA::from565(0xF800))
                << at << ": the last reading";
            if (w.search == 0 && z.end - z.start == 26 * 3600) {
                graph().refresh_terms();
                save_screen("graph_24h_day_of_26_hours");
            }

            std::vector<std::string> want_times;
            for (const ZoneDay::Reading& r : z.readings) want_times.push_back(r.time);
            EXPECT_EQ(stepped_times(4), want_times) << at;
        }
    }
}

struct DragCase {
    const char* name;
    uint8_t zoom;
    int32_t offset;
    bool on_bar;
    int dx; // pointer movement after the press
    int32_t expect;
};

TEST_F(GraphScreens, DragsMoveTheOffsetWithinTheBins) {
    select(2026, 3, 1);
    open(Scr::SUB_24HRS);
    const DragCase cases[] = {
        {"zoom_1_no_drag", 1, 0, false, -10, 0},
        {"zoom_2_left", 2, 100, false, -10, 110},
        {"zoom_2_right", 2, 100, false, 10, 90},
        {"zoom_2_bar_left", 2, 100, true, -10, 80},
        {"zoom_2_right_end", 2, 445, false, -10, 450},
        {"zoom_2_bar_left_end", 2, 5, true, -10, 0},
        {"zoom_2_left_end", 2, 5, false, 10, 0},
    };
    View& v = view();
    for (const DragCase& c : cases) {
        v._rebuild(c.zoom);
        v._offset = c.offset;
        const int x = v._area_upper.x + 200;
        const int y = c.on_bar ? v._area_time_bar.y + 5 : v._area_upper.y + 50;
        keys({mouse(ZVNCUI::MOUSE_L_DOWN, x, y), mouse(ZVNCUI::MOUSE_MOVE, x + c.dx, y)});
        pass();
        EXPECT_EQ(v._offset, c.expect) << c.name;
        keys({mouse(ZVNCUI::MOUSE_L_UP, x + c.dx, y), mouse(ZVNCUI::MOUSE_MOVE, x + 3 * c.dx, y)});
        pass();
        EXPECT_EQ(v._offset, c.expect) << c.name << ": the release ends the drag";
    }
}

struct PickCase {
    const char* name;
    std::vector<int32_t> slots; // filled, relative to the pointer's second
    int32_t expect;             // picked slot relative to it, or NONE
};
constexpr int32_t NONE = 1 << 30;

TEST_F(GraphScreens, PickTakesTheNearestRowWithinFiveBinsLowerSideFirst) {
    select(2026, 3, 1);
    open(Scr::SUB_24HRS);
    // Zoom 1: 192 s a column, so the reach is 5 * 192 - 1 seconds.
    const int col = 200, s = col * 192;
    const PickCase cases[] = {
        {"on_the_second", {0, -1, 1}, 0},
        {"equal_distance", {-5, 5}, -5},
        {"nearer_above", {-7, 6}, 6},
        {"lower_edge", {-959}, -959},
        {"upper_edge", {959}, 959},
        {"beyond", {-960, 960}, NONE},
    };
    View& v = view();
    for (const PickCase& c : cases) {
        v._raw.resize(0);
        v._raw.resize(86400);
        for (int32_t d : c.slots) v._raw[s + d] = rec(int64_t(T0) + s + d, 1.0, SID);
        v._pick_slot = v._pick_bin = -1;
        keys({mouse(ZVNCUI::MOUSE_MOVE, v._area_upper.x + col, v._area_upper.y + 100)});
        pass();
        if (c.expect == NONE) {
            EXPECT_EQ(v._pick_slot, -1) << c.name;
        } else {
            EXPECT_EQ(v._pick_slot, s + c.expect) << c.name;
            EXPECT_EQ(v._pick_bin, (s + c.expect) / 192) << c.name;
            EXPECT_EQ(*v._pick_rec.ts, int64_t(T0) + s + c.expect) << c.name;
        }
    }
    // The lower plot picks too.
    v._raw[s + 3] = rec(int64_t(T0) + s + 3, 1.0, SID);
    keys({mouse(ZVNCUI::MOUSE_MOVE, v._area_lower.x + col, v._area_lower.y + 10)});
    pass();
    EXPECT_EQ(v._pick_slot, s + 3);
}

TEST_F(GraphScreens, RecordStepsStartAtTheShownWindowAndBringTheRowIntoView) {
    select(2026, 3, 1);
    open(Scr::SUB_24HRS);
    View& v = view();
    keys({ZVNCUI::KEY_RIGHT, ZVNCUI::KEY_LEFT});
    pass();
    EXPECT_EQ(v._pick_slot, -1) << "a day without rows";

    v._raw[100] = rec(int64_t(T0) + 100, 1.0, SID);
    v._raw[50000] = rec(int64_t(T0) + 50000, 2.0, SID);
    v._raw[80000] = rec(int64_t(T0) + 80000, 3.0, SID);
    v._rebuild(8); // 24 s a bin
    v._offset = 2000; // seconds 48000 ... 58799 shown
    keys({ZVNCUI::KEY_RIGHT});
    pass();
    EXPECT_EQ(v._pick_slot, 50000);
    keys({ZVNCUI::KEY_RIGHT});
    pass();
    EXPECT_EQ(v._pick_slot, 80000);
    EXPECT_GE(80000 / 24, v._offset + 75) << "brought into view";
    EXPECT_LE(80000 / 24, v._offset + 375);
    keys({ZVNCUI::KEY_RIGHT});
    pass();
    EXPECT_EQ(v._pick_slot, 80000) << "nothing later";
    keys({ZVNCUI::KEY_LEFT, ZVNCUI::KEY_LEFT});
    pass();
    EXPECT_EQ(v._pick_slot, 100);
    EXPECT_EQ(v._offset, 0);

    v._pick_slot = v._pick_bin = -1;
    v._offset = 2000;
    keys({ZVNCUI::KEY_LEFT});
    pass();
    EXPECT_EQ(v._pick_slot, 50000) << "back from the end of the shown window";
}

// The reading picked at 23:59:30 stays on screen through Up seven times and
// Down seven times: its column marked, its point drawn.
TEST_F(GraphScreens, ZoomKeysKeepThePickedReadingOnScreen) {
    store(rec(int64_t(T0) + 43200, 20.0, SID));
    store(rec(int64_t(T0) + DAY - 30, 20.0, SID));
    select(2026, 3, 1);
    open(Scr::SUB_24HRS);
    View& v = view();
    keys({ZVNCUI::KEY_LEFT}); // the last record
    pass();
    ASSERT_EQ(v._pick_slot, DAY - 30);
    const ZVNARD::Rect& up = v._area_upper;
    for (const int key : {ZVNCUI::KEY_UP, ZVNCUI::KEY_DOWN}) {
        for (int i = 0; i < 7; i++) {
            keys({key});
            pass();
            const std::string at = "zoom " + std::to_string(v._zoom);
            const int c = v._pick_bin - v._offset;
            ASSERT_GE(c, 0) << at;
            ASSERT_LT(c, 450) << at;
            EXPECT_EQ(px(up.x + c, up.y + 1), ZVNARD::RGBA(0xF8, 0x00, 0xF8)) << at << ": the picked column";
            EXPECT_EQ(px(up.x + c, y_of_20()), ZVNARD::RGBA::from565(0xF800)) << at << ": its point";
        }
    }
    EXPECT_EQ(v._zoom, 1);
}

struct NameCase {
    const char* name;
    std::vector<int> keys;
    const char* stored; // the name in the database afterwards
};

TEST_F(GraphScreens, NameEntryStoresTheTypedUtf8Name) {
    store(rec(int64_t(T0) + 100, 1.0, SID));
    select(2026, 3, 1);
    open(Scr::SUB_24HRS);
    const int x = graph()._trm_main.rect.x + 20, y = main_row_y(2);
    std::vector<int> long_name(70, 'n');
    long_name.push_back(ZVNCUI::KEY_ENTER);
    const NameCase cases[] = {
        {"esc_ends_like_enter", {'A', 'b', ZVNCUI::KEY_ESC}, "Ab"},
        {"bs_on_empty", {ZVNCUI::KEY_BS, 'x', ZVNCUI::KEY_BS, ZVNCUI::KEY_BS, 'y', ZVNCUI::KEY_ENTER}, "y"},
        {"two_byte_letter", {0xC3, 0x84, 'r', ZVNCUI::KEY_ENTER}, "\xC3\x84r"},
        {"three_byte_letter", {0xE6, 0xB8, 0xA9, ZVNCUI::KEY_ENTER}, "\xE6\xB8\xA9"},
        {"four_byte_dropped", {0xF0, 0x9F, 0x98, 0x80, 'z', ZVNCUI::KEY_ENTER}, "z"},
        {"quote_is_text", {'\'', ')', ';', ' ', '-', '-', ZVNCUI::KEY_ENTER}, "'); --"},
        {"empty_stores_nothing", {ZVNCUI::KEY_ENTER}, "'); --"},
        {"bound", long_name, nullptr},
    };
    for (const NameCase& c : cases) {
        keys({mouse(ZVNCUI::MOUSE_L_DOWN, x, y)});
        pass();
        ASSERT_TRUE(day()._b_name_entry) << c.name;
        EXPECT_EQ(graph()._trm_main.cursor_mode, 2) << c.name;
        for (int k : c.keys) keys({k});
        pass();
        EXPECT_FALSE(day()._b_name_entry) << c.name;
        EXPECT_EQ(graph()._trm_main.cursor_mode, 0) << c.name;
        const std::string want = c.stored ? c.stored : std::string(Scr::subscr_24hrs::NAME_CHARS, 'n');
        EXPECT_EQ(stored_name(), want) << c.name;
    }
    EXPECT_EQ(shelltest::row_text(graph()._trm_main, 2).find(std::string(10, 'n')) != std::string::npos, true)
        << "row 2 shows the stored name: " << shelltest::row_text(graph()._trm_main, 2);

    // While the entry runs, pointer codes and keys above 255 do nothing.
    ZVNSYS::TestClock::advance(600); // past the frame's double-ESC time
    keys({mouse(ZVNCUI::MOUSE_L_DOWN, x, y)});
    pass();
    keys({ZVNCUI::KEY_BTN_B, mouse(ZVNCUI::MOUSE_R_UP, 10, 100), 'q'});
    pass();
    EXPECT_TRUE(day()._b_name_entry);
    EXPECT_EQ(shelltest::row_text(graph()._trm_main, 2), ">q");
    EXPECT_EQ(scr()._current, Scr::SUB_24HRS);
}

struct MidnightCase {
    const char* name;
    int shown_day;    // of March, the day shown before midnight
    const char* next; // shown after 03-06 00:00:00
};

TEST_F(GraphScreens, MidnightMovesYesterdayToToday) {
    const MidnightCase cases[] = {
        {"today_follows", 5, "2026/03/06"},
        {"older_day_stays", 3, "2026/03/03"},
    };
    for (const MidnightCase& c : cases) {
        ZVNSYS::TestClock::set_wall_ns(int64_t(T0 + 5 * DAY - 2) * NS); // 03-05 23:59:58
        run(1100);
        select(2026, 3, c.shown_day);
        open(Scr::SUB_24HRS);
        run(1100); // 23:59:59 on the wall clock: nothing changes yet
        EXPECT_EQ(shown_date(), std::string("2026/03/0") + char('0' + c.shown_day)) << c.name;
        store(rec(int64_t(T0) + (c.shown_day - 1) * DAY + 7, 1.0, SID));
        ZVNSYS::TestClock::set_wall_ns(int64_t(T0 + 5 * DAY) * NS); // 03-06 00:00:00
        run(1100);
        EXPECT_EQ(shown_date(), c.next) << c.name;
        EXPECT_EQ(view()._t0, T0 + uint64_t(std::stoi(std::string(c.next).substr(8)) - 1) * DAY) << c.name;
        EXPECT_EQ(filled_slots(), c.shown_day == 5 ? 0 : 1) << c.name << ": the day queried again";
        scr()._requested = Scr::SUB_FATAL; // leave, so the next case opens afresh
        pass();
        clear_request();
    }
}

TEST_F(GraphScreens, RightReleaseGoesBack) {
    select(2026, 3, 5);
    open(Scr::SUB_LIVE);
    open(Scr::SUB_24HRS);
    keys({mouse(ZVNCUI::MOUSE_R_UP, 100, 100)});
    pass();
    EXPECT_EQ(scr()._current, Scr::SUB_LIVE) << "the 24-hour screen returns to the previous one";
    ZVNSYS::TestClock::advance(ZVNTAB::ESC_DOUBLE_MS + 1); // two releases closer together leave the app
    keys({mouse(ZVNCUI::MOUSE_R_UP, 100, 100)});
    live().loop();
    EXPECT_EQ(scr()._requested, Scr::SUB_NODES) << "the live screen returns to the node list";
}

TEST_F(GraphScreens, LiveGraphShowsOnlyTheSelectedNode) {
    const int64_t now = int64_t(T0 + 4 * DAY + 12 * 3600);
    store(rec(now - 500, 1.0, SID)); // before the window
    store(rec(now - 300, 2.0, SID));
    store(rec(now - 10, 3.0, SID));
    store(rec(now - 20, 4.0, 0x81000002u));
    select();
    open(Scr::SUB_LIVE);
    pass();
    EXPECT_EQ(scr()._live.count(), 2) << "the node's last 450 s";
    View& v = view();
    EXPECT_EQ(v._bins_with_data, 2);
    EXPECT_EQ(v._t0, uint64_t(now - 450));
    EXPECT_GT(v._secs_per_raw_slot, 0);
    graph().refresh_terms();
    save_screen("graph_live");

    // A ring full of another node's rows shows none of them.
    for (int i = 0; i < 1024; i++) scr()._live.push(rec(now - 400 + i % 400, 5.0, 0x81000002u));
    run(1100);
    EXPECT_EQ(v._bins_with_data, 0);
    for (int32_t i = 0; i < 450; i++) EXPECT_FALSE(View::has_data(v._bins[i])) << i;

    // Picking looks at the node's bins only, at most four columns away.
    scr()._live.push(rec(now - 400 + 2, 6.0, SID));
    scr()._live.push(rec(now - 400 + 60, 7.0, SID));
    run(1100);
    const int32_t b = int32_t(now - 400 + 2 - int64_t(v._t0));
    keys({mouse(ZVNCUI::MOUSE_MOVE, v._area_upper.x + b + 4, v._area_upper.y + 10)});
    live().loop();
    EXPECT_EQ(v._pick_bin, b);
    EXPECT_DOUBLE_EQ(*v._pick_rec.value, 6.0);
    keys({ZVNCUI::KEY_RIGHT});
    live().loop();
    EXPECT_DOUBLE_EQ(*v._pick_rec.value, 7.0);
    keys({ZVNCUI::KEY_RIGHT});
    live().loop();
    EXPECT_DOUBLE_EQ(*v._pick_rec.value, 7.0) << "nothing later";
}

} // namespace
