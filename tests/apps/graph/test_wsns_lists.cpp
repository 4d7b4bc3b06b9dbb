// The database screen's node, year, month and day lists: their lines, sort
// orders, live ages, probes, keys and the preview wait, on a database of
// rows stored through the screen's own store.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/graph/scr_wsns_lists.hpp"
#include "apps/graph/scr_wsns_view.hpp"
#include "host/process/zvn_busy.hpp"
#include "host/zvn_file/zvn_path.hpp"
#include "tests/apps/graph/dst_days.hpp"
#include "tests/apps/graph/graph_app_fixture.hpp"
#include "tests/apps/graph/graph_fixture.hpp"
#include "tests/support/tz_guard.hpp"

namespace {

using SCR = App_Graph::SCR_WSNS_DB;
using Nodes = SCR::subscr_list_nodes;
using graphtest::local_epoch;

// A template, so that one helper serves line buffers, list item texts and button labels alike.
// Comparing in UTF-8 lets the expected texts be written as ordinary string literals.
template <class B>
std::string utf8(const B& w) {
    return ZVN::to_utf8(w);
}

// ---- lines of the node list

TEST(NodeListLine, AgeTextsAtTheirBoundaries) {
    struct Case {
        int64_t age;
        int lang;
        const char* text;
    };
    // The unrounded age picks the unit and the number is then rounded to the nearest. 89 s gives
    // (89 + 30) / 60 = 1 minute and 90 s gives 2. 3599 s is still below an hour, so it reads "60m"
    // and not "1h", just as 86399 s reads "24h". Below a minute the text stays "NEW!" and only its
    // colour changes, at 10 s and 20 s.
    const Case cases[] = {
        {-30, 1, "\x1b[31mNEW!\x1b[130m"}, // a row from the future
        {9, 1, "\x1b[31mNEW!\x1b[130m"},    {10, 1, "\x1b[35mNEW!\x1b[130m"},
        {19, 1, "\x1b[35mNEW!\x1b[130m"},   {20, 1, "\x1b[37mNEW!\x1b[130m"},
        {59, 1, "\x1b[37mNEW!\x1b[130m"},   {60, 1, "1m"},
        {89, 1, "1m"},                      {90, 1, "2m"},
        {3599, 1, "60m"},                   {3600, 1, "1h"},
        {5399, 1, "1h"},                    {5400, 1, "2h"},
        {86399, 1, "24h"},                  {86400, 1, "1d"},
        {129599, 1, "1d"},                  {129600, 1, "2d"},
        {60, 0, "1分前"},                   {3600, 0, "1時間前"},
        {86400, 0, "1日前"},
    };
    // The language is a global shared with the other tests, so it is put back at the end. The
    // checks in the loop are EXPECT, which carry on after a failure, so the line that restores it
    // is still reached.
    const int saved = ZVN::g_lang;
    for (const Case& c : cases) {
        ZVN::g_lang = uint8_t(c.lang);
        ZVNUTILS::SmplBuf_WChar out;
        Nodes::age_text(out, c.age);
        EXPECT_EQ(utf8(out), c.text) << "age " << c.age;
    }
    ZVN::g_lang = uint8_t(saved);
}

TEST(NodeListLine, FormatsPerDisplayMode) {
    struct Case {
        const char* name;
        std::optional<int32_t> lid, type, vcc;
        // Unsigned, because a literal such as 0x82345678 does not fit an int32_t and would be a
        // narrowing error in the braces below. The cast when the entry is filled keeps the bit
        // pattern.
        uint32_t sid;
        const wchar_t* node_name;
        int mode;
        const char* line;
    };
    // In mode 0 a node with a lid shows the lid in three digits and the low 16 bits of its serial,
    // so 0x82345678 ends in 5678; without a lid the whole serial stands there. Mode 2 shows the
    // whole serial and the voltage in four places, with "---" for an absent lid and 0 for an
    // absent voltage. Mode 1 shows the name alone.
    const Case cases[] = {
        {"std with lid", 1, 2, 3000, 0x82345678, L"", 0, "AMB/001,5678 2m"},
        {"std without lid", std::nullopt, 6, 3000, 0x82345678, L"", 0, "NSK/82345678 2m"},
        {"std unknown type", 120, 259, 3000, 0x00000001, L"", 0, "UNK/120,0001 2m"},
        {"std null type", 1, WSnsDb::PKT_TYPE_NULL, 3000, 1, L"", 0, "UNK/001,0001 2m"},
        {"std absent type", 1, std::nullopt, 3000, 1, L"", 0, "UNK/001,0001 2m"},
        {"std2 with lid", 7, 257, 3012, 0x81000002, L"", 2, "ZVL/007,81000002/3012"},
        {"std2 without lid or vcc", std::nullopt, 5, std::nullopt, 0x81000002, L"", 2, "YUL/---,81000002/   0"},
        {"std2 types", 3, 1, 2, 0x0000ABCD, L"", 2, "MAG/003,0000ABCD/   2"},
        {"name fits", 1, 2, 1, 1, L"roof", 1, "roof"},
        // 8 columns: a two-cell character that would end in column 9 goes.
        {"name cut at a wide letter", 1, 2, 1, 1, L"abcdefg温度", 1, "abcdefg"},
        {"name of wide letters", 1, 2, 1, 1, L"温度計測ｾﾝｻ", 1, "温度計測"},
        {"half-width katakana are one cell", 1, 2, 1, 1, L"ｱｲｳｴｵｶｷｸｹ", 1, "ｱｲｳｴｵｶｷｸ"},
    };
    const int saved = ZVN::g_lang;
    // The expected lines hold the age as "2m"; with language 0 the same age would come out in
    // Japanese.
    ZVN::g_lang = 1;
    for (const Case& c : cases) {
        Nodes::_node_ent e;
        e.d.sid = int32_t(c.sid);
        e.d.ts = 1000;
        e.d.lid = c.lid;
        e.d.pkt_type = c.type;
        e.d.val_vcc_mv = c.vcc;
        e.name << c.node_name;
        ZVNUTILS::SmplBuf_WChar line;
        // The reading is from second 1000 and the current time is 1000 + 90, an age of 90 s, which
        // rounds up to the "2m" of the mode 0 lines. The last argument is the width the names are
        // cut to, counted in terminal cells and not in characters.
        Nodes::format_line(line, e, c.mode, 1000 + 90, 8);
        EXPECT_EQ(utf8(line), c.line) << c.name;
    }
    ZVN::g_lang = uint8_t(saved);
}

// ---- the lists on the database screen

constexpr int64_t DAY = 86400;

// Runs the app on its database screen with the wall clock set to a known noon, so that ages and
// dates come out the same on each run. Tests store rows first and then call enter(), since a list
// reads the database when it is entered. After that they send keys and step time with pass(),
// run() or sub_pass().
class Lists : public graphtest::GraphAppFixture {
protected:
    int64_t now = 0;
    SCR* scr = nullptr;

    void SetUp() override {
        GraphAppFixture::SetUp();
        // 2025-06-15 12:00:00 in JST.
        now = local_epoch(2025, 6, 15, 12, 0, 0);
        // Set before the app starts, so that its first pass already sees this time. The test clock
        // counts nanoseconds while the rows count seconds.
        ZVNSYS::TestClock::set_wall_ns(now * 1000000000LL);
        start<App_Graph>(2);
        pass();
        scr = &db_screen();
        // The helpers below dereference the database without a check, so a test must not go on
        // without one.
        ASSERT_TRUE(scr->_db);
    }
    void TearDown() override {
        ZVNSYS::TestClock::set_wall_ns(0);
        GraphAppFixture::TearDown();
    }
    // Only the serial and the time matter to most tests. The defaults, type 2 and lid 1, make a
    // node's line begin with "AMB/001". The serial is stored signed, so 0x82000001 becomes a
    // negative number with the same bits.
    void row(uint32_t sid, int64_t ts, int32_t type = 2, std::optional<int32_t> lid = 1) {
        WSnsDb::SENSOR_DATA d;
        d.sid = int32_t(sid);
        d.ts = ts;
        d.ts_msec = 0;
        d.lid = lid;
        d.pkt_type = type;
        d.value = 1.0;
        d.val_vcc_mv = 3000;
        // A true result means the row was not stored. A failed ASSERT leaves only this helper and
        // not the test that called it, so the test's own checks still run afterwards.
        ASSERT_FALSE(scr->_db->sensor_data_add(d));
    }
    void name(uint32_t sid, const char* text) {
        scr->_db->sql_statement(WSnsDb::SQL::NODE_RENAME, int32_t(sid), "x", text).exec();
    }
    // Switches to a list as the screen does at the end of a pass.
    void enter(int code) {
        scr->_requested = code;
        pass();
        ASSERT_EQ(scr->_current, code);
    }
    // One pass of the current list alone, so that the code it requests
    // stays visible; returns that code (-1: none) and clears it.
    int sub_pass() {
        // The handler is called directly here, so the clock has to be moved by hand. Without this
        // the waits that depend on time, such as the preview's rest, would not elapse however
        // often the function is called.
        ZVNSYS::TestClock::advance(PASS_MS);
        scr->hndlr_loop();
        const int r = scr->_requested;
        // Cleared so that the next call reports only what its own pass requested, and so that the
        // screen stays on the current list.
        scr->_requested = SCR::SUB_NONE;
        return r;
    }
    template <class L>
    L& list() {
        // The cast is unchecked: L has to be the class of the list that was entered last. The
        // reference belongs to that list, so take it again after entering another one.
        return static_cast<L&>(*scr->_hndlr_dc);
    }
    std::vector<std::string> items() {
        // Unlike list(), this needs no exact type and works for each of the lists. If the current
        // sub-screen has no list view, the cast throws std::bad_cast and the test fails there.
        auto& lv = dynamic_cast<SCR::B_subs_view_gen&>(*scr->_hndlr_dc)._lv;
        std::vector<std::string> v;
        for (int i = 0; i < lv.size(); i++) v.push_back(utf8(lv.get(int16_t(i)).text));
        return v;
    }
    // The serials of the node entries, in list order.
    std::vector<uint32_t> order() {
        std::vector<uint32_t> v;
        for (const Nodes::_node_ent& e : list<Nodes>()._ents) v.push_back(uint32_t(*e.d.sid));
        return v;
    }
    int cursor() { return dynamic_cast<SCR::B_subs_view_gen&>(*scr->_hndlr_dc)._lv.get_selected_index(); }
    // Turns a text cell of the main terminal into the pixel at the cell's centre: the terminal's
    // corner, plus the text's offset in it, plus whole cells, plus half a cell. Aiming at the
    // centre keeps the point clear of the neighbouring cells.
    int cell(uint8_t kind, int col, int row) {
        const auto& t = graph()._trm_main;
        return ZVNCUI::mouse_code(kind, t.rect.x + t.text_x + col * t.pitch_w + t.pitch_w / 2,
                                  t.rect.y + t.text_y + row * t.pitch_h + t.pitch_h / 2);
    }
    // Press and release fall in the same cell. The passes that follow give a delayed action time
    // to happen, and as they are passes of the whole screen, a requested change of list is carried
    // out too.
    void click(int col, int row) {
        keys({cell(ZVNCUI::MOUSE_L_DOWN, col, row), cell(ZVNCUI::MOUSE_L_UP, col, row)});
        run(320);
    }
};

TEST_F(Lists, NodeListShowsNewestFirstAndClearsTheSelection) {
    row(0x82000001, now - 100);
    row(0x82000002, now - 5, 6, 2);
    row(0x02000003, now - 4000, 257, 3);
    WSnsDb::SENSOR_DATA live;
    live.sid = 0x1234;
    scr->_live.push(live);
    // A selection left over from an earlier visit, with a range of its own and a date after the
    // node's newest row. Entering the list must drop the serial and the range but keep the date,
    // which the preview below then has to correct from the 20th to the 15th.
    scr->_sel = {scr, 0x82000002, 2025, 6, 20, 10, 20, false};
    enter(SCR::SUB_NODES);

    EXPECT_EQ(items(), (std::vector<std::string>{"NSK/002,0002 \x1b[31mNEW!\x1b[130m", "AMB/001,0001 2m",
                                                 "ZVL/003,0003 1h"}));
    EXPECT_EQ(scr->_sel.sid, 0u);
    EXPECT_FALSE(scr->_sel.oldest);
    EXPECT_FALSE(scr->_sel.newest);
    EXPECT_EQ(scr->_sel.year, 2025);
    EXPECT_EQ(scr->_sel.day, 20);
    EXPECT_EQ(scr->_live.count(), 0) << "a node was selected: the live ring is emptied";
    EXPECT_EQ(cursor(), 0) << "the cursor comes back to the node selected before";
    const ZVNTERM::ITerm& t = graph()._trm_main;
    EXPECT_EQ(shelltest::row_text(t, 1), " Nodes list");
    EXPECT_EQ(shelltest::row_text(t, 0).rfind("[DISP] [SORT] ↑", 0), 0u) << shelltest::row_text(t, 0);
    EXPECT_EQ(shelltest::row_text(graph()._trm_nav, 0), "        ↑/Long:BACK     SELECT/SORT            ↓/RST");
    graph().refresh_terms();
    save_screen("graph_node_list");

    // Down moves to the next node: it becomes the selection with its range.
    keys({ZVNCUI::KEY_DOWN});
    EXPECT_EQ(sub_pass(), -1);
    EXPECT_EQ(scr->_sel.sid, 0x82000001u);
    EXPECT_EQ(scr->_sel.oldest, now - 100);
    EXPECT_EQ(scr->_sel.newest, now - 100);
    // Resting, it previews the node's newest day (the selection's 20 June
    // lies after it); choosing it takes the preview's date.
    for (int i = 0; i < 40; i++) sub_pass();
    EXPECT_EQ(scr->_view->_preview_sid, 0x82000001u);
    EXPECT_EQ(scr->_view->_preview_date.day, 15);
    // Enter chooses it once the choice has shown for 300 ms: the 24-hour graph.
    keys({ZVNCUI::KEY_ENTER});
    // Waits at most 60 passes. If the request does not come, the code stays -1 and the check below
    // fails instead of the test hanging.
    int code = -1;
    for (int i = 0; i < 60 && code == -1; i++) code = sub_pass();
    EXPECT_EQ(code, SCR::SUB_24HRS);
    EXPECT_EQ(scr->_sel.sid, 0x82000001u);
    EXPECT_EQ(scr->_sel.month, 6);
    EXPECT_EQ(scr->_sel.day, 15);
    // Right goes there at once.
    keys({ZVNCUI::KEY_RIGHT});
    EXPECT_EQ(sub_pass(), SCR::SUB_24HRS);
}

TEST_F(Lists, SortCyclesKeepEqualKeysInTheirOrder) {
    row(0x00000010, now - 10, 2, 5);
    row(0x80000001, now - 20, 6, 5);
    row(0x00000002, now - 30, 2, 1);
    name(0x00000010, "b");
    name(0x80000001, "a");
    name(0x00000002, "ab");
    enter(SCR::SUB_NODES);
    Nodes& n = list<Nodes>();
    // By age the order is A, B, C (10, 20 and 30 s). The lids are 5, 5, 1, the types 2, 6, 2 and
    // the names "b", "a", "ab", so the lid and type orders each hold one tie that shows whether
    // equal keys keep their order.
    const uint32_t A = 0x00000010, B = 0x80000001, C = 0x00000002;
    ASSERT_EQ(order(), (std::vector<uint32_t>{A, B, C})) << "newest first";

    struct Step {
        const char* label;
        std::vector<uint32_t> order;
    };
    // B long is a press of [SORT]; each sorts the reloaded newest-first list.
    const Step steps[] = {
        {"[LID ]", {C, A, B}}, // A and B tie on lid 5
        {"[SID ]", {B, C, A}}, // signed: the serial with bit 31 first
        {"[Type]", {A, C, B}}, // A and C tie on type 2
        {"[Name]", {B, C, A}}, // "a", "ab", "b"
        {"[PktT]", {C, B, A}},
    };
    // The steps depend on their order, as each press moves on from the sort key the step before it
    // left. After "[PktT]" the cycle starts again at the lid.
    for (const Step& s : steps) {
        keys({ZVNCUI::KEY_BTN_B_LONG});
        sub_pass();
        EXPECT_EQ(order(), s.order) << s.label;
        EXPECT_EQ(utf8(n._btns[n._i32btn_sort]._label), s.label);
    }

    // The direction button reverses the order by the same key.
    click(n._btns[n._i32btn_dir]._x, 0);
    EXPECT_EQ(order(), (std::vector<uint32_t>{A, B, C}));
    EXPECT_EQ(utf8(n._btns[n._i32btn_dir]._label), "↓");
    keys({ZVNCUI::KEY_BTN_B_LONG}); // lid, descending: ties keep their order
    sub_pass();
    // Ascending by lid was C, A, B. Turning that list round would give B, A, C; sorting it in
    // descending order with ties kept gives A, B, C, so this check tells the two apart.
    EXPECT_EQ(order(), (std::vector<uint32_t>{A, B, C}));

    // [DISP] shows the names, newest first again whatever the sort.
    click(n._btns[n._i32btn_disp]._x, 0);
    EXPECT_EQ(order(), (std::vector<uint32_t>{A, B, C}));
    EXPECT_EQ(items(), (std::vector<std::string>{"b", "a", "ab"}));
    EXPECT_EQ(utf8(n._btns[n._i32btn_disp]._label), "[Name]");
}

TEST_F(Lists, NodeListKeepsTheCursorOnItsNodeThroughAReorder) {
    row(0x00000010, now - 10, 2, 5);
    row(0x00000020, now - 20, 2, 1);
    enter(SCR::SUB_NODES);
    keys({ZVNCUI::KEY_DOWN});
    sub_pass(); // cursor on 0x10
    keys({ZVNCUI::KEY_BTN_B_LONG}); // by lid: 0x20 first
    sub_pass();
    EXPECT_EQ(order(), (std::vector<uint32_t>{0x20, 0x10}));
    // The cursor was at index 0 before the sort. Index 1 shows that it followed node 0x10 and did
    // not stay at its position.
    EXPECT_EQ(cursor(), 1);
}

TEST_F(Lists, NodeListAgesFollowTheLiveRingOnceASecond) {
    row(0x82000001, now - 600);
    row(0x82000002, now - 7200);
    enter(SCR::SUB_NODES);
    ASSERT_EQ(items(), (std::vector<std::string>{"AMB/001,0001 10m", "AMB/001,0002 2h"}));
    // Nothing is selected on entry, so the first Down only places the cursor on item 0 and the
    // second moves it to item 1.
    keys({ZVNCUI::KEY_DOWN, ZVNCUI::KEY_DOWN}); // cursor on the second node
    sub_pass();
    ASSERT_EQ(cursor(), 1);

    // New rows: one of a known node, one of a node never seen, none queried.
    ZVNSYS::TestClock::set_wall_ns((now + 30) * 1000000000LL);
    // These arrive as received packets and do not go through row(), so they reach the list by way
    // of the live ring.
    receive(ambient(0x82000002));
    receive(ambient(0x82000009));
    pass();
    EXPECT_EQ(items().size(), 2u) << "not before a second has passed";
    run(1000);
    // The first node is now about 630 s old, and (630 + 30) / 60 gives 11 minutes. The second has
    // become the newest but keeps its place, and the unknown node is added at the end: the update
    // changes the texts and does not sort.
    EXPECT_EQ(items(), (std::vector<std::string>{"AMB/001,0001 11m", "AMB/001,0002 \x1b[31mNEW!\x1b[130m",
                                                 "AMB/001,0009 \x1b[31mNEW!\x1b[130m"}));
    EXPECT_EQ(cursor(), 1) << "the cursor stays where it was";

    // A new node has no name until the next reload.
    Nodes& n = list<Nodes>();
    // Switches to the names, which reloads the list. The packet after it therefore brings a node
    // that the reload could not have found.
    n._list_change_order(Nodes::LU_MODE, n._i32btn_disp);
    receive(ambient(0x82000010));
    run(1100);
    EXPECT_EQ(items().back(), "") << "empty name in the name mode";
}

// Counts the probes the connection runs.
struct ProbeCount {
    int n = 0;
    sqlite3* db;
    // SQLite is handed the address of this object, so it must stay where it is until the
    // destructor has run. A connection has one trace callback at a time, so two counters on the
    // same connection would displace each other.
    explicit ProbeCount(SQLite::Database& d) : db(d.getHandle()) {
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void* self, void* st, void*) {
                // sqlite3_sql gives the statement's text with its placeholders and not the bound
                // values, so each probe matches the constant whatever period it asks about.
                if (std::string(sqlite3_sql(static_cast<sqlite3_stmt*>(st))) == WSnsDb::SQL::PROBE_PERIOD.text)
                    static_cast<ProbeCount*>(self)->n++;
                return 0;
            },
            this);
    }
    // Takes the callback off again. Otherwise the connection, which outlives the counter, would go
    // on calling into an object that no longer exists.
    ~ProbeCount() { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
};

TEST_F(Lists, YearListProbesTheYearsBetweenTheFirstAndTheLast) {
    struct Case {
        const char* name;
        std::vector<int64_t> rows;
        std::vector<std::string> items;
        int probes;
    };
    // The first and last years are known to hold rows, so only those strictly between are probed.
    // 2021 to 2024 leaves 2022 and 2023, two probes; a single year leaves none. The rows at the
    // last second of a year and the first of the next check that neither is counted in its
    // neighbour.
    const Case cases[] = {
        {"one year", {local_epoch(2023, 3, 1), local_epoch(2023, 9, 1)}, {"2023"}, 0},
        {"gap years probed and not shown",
         {local_epoch(2021, 1, 1), local_epoch(2024, 12, 31, 23, 59, 59)},
         {"2021", "2024"},
         2},
        {"a year between",
         {local_epoch(2020, 12, 31, 23, 59, 59), local_epoch(2022, 1, 1), local_epoch(2023, 1, 1)},
         {"2020", "2022", "2023"},
         2},
        {"no rows", {}, {}, 0},
    };
    uint32_t sid = 0x100;
    for (const Case& c : cases) {
        // A new node for each case, so that the rows of the earlier cases, still in the database,
        // do not count.
        sid++;
        for (int64_t ts : c.rows) row(sid, ts);
        scr->_sel.sid = sid;
        ProbeCount probes(*scr->_db->db());
        enter(SCR::SUB_YEARS);
        EXPECT_EQ(items(), c.items) << c.name;
        EXPECT_EQ(probes.n, c.probes) << c.name;
        // Filling the list must not leave the busy flag set, whether or not there was anything to
        // probe.
        EXPECT_FALSE(g_app_busy.load()) << c.name;
        // The pushed down key puts the cursor on the first item, which
        // becomes the selection's year.
        scr->_sel.year = 0;
        pass();
        if (!c.items.empty()) {
            EXPECT_EQ(cursor(), 0) << c.name;
            EXPECT_EQ(scr->_sel.year, std::stoi(c.items[0])) << c.name;
        }
    }
}

TEST_F(Lists, MonthAndDayListsProbeToThePeriodsLastSecond) {
    const uint32_t sid = 0x82000001;
    row(sid, local_epoch(2024, 2, 1, 0, 0, 0));
    row(sid, local_epoch(2024, 11, 30, 23, 59, 59));
    row(sid, local_epoch(2024, 12, 31, 23, 59, 59));
    row(sid, local_epoch(2025, 1, 1, 0, 0, 0)); // the next year: not December's
    scr->_sel.sid = sid;
    scr->_sel.year = 2024;
    {
        ProbeCount probes(*scr->_db->db());
        enter(SCR::SUB_MONTHS);
        EXPECT_EQ(items(), (std::vector<std::string>{"2024/02", "2024/11", "2024/12"}));
        // Unlike the years, each of the twelve months is probed, also those outside the node's
        // range.
        EXPECT_EQ(probes.n, 12);
    }
    struct Case {
        int month;
        int probes;
        std::vector<std::string> items;
    };
    // One probe for each day of the month, 29 for February as 2024 is a leap year. Each month's
    // single row lies on its very first or very last second, so a bound that is one second short
    // would lose it.
    const Case cases[] = {
        {11, 30, {"2024/11/30"}},
        {12, 31, {"2024/12/31"}},
        {2, 29, {"2024/02/01"}},
    };
    for (const Case& c : cases) {
        // Entering a list queues a Down key. Left in the queue, it would reach the month list
        // during the pass that leaves it, and the first item, 2024/02, would replace the month set
        // below.
        ZVN::the_keyboard->clear(); // the list left takes no first item
        scr->_sel.month = int16_t(c.month);
        ProbeCount probes(*scr->_db->db());
        enter(SCR::SUB_DAYS);
        EXPECT_EQ(items(), c.items) << c.month;
        EXPECT_EQ(probes.n, c.probes) << c.month;
    }
}

TEST_F(Lists, DayListKeepsRowsNearMidnightOnADayOf23Hours) {
    // Central Europe: 2025-03-30 has 23 hours.
    zvntest::TzGuard cet("CET-1CEST,M3.5.0,M10.5.0/3");
    const uint32_t sid = 0x82000001;
    // With days taken as 86400 s each, the 30th would run on to 01:00 of the 31st and this row
    // would be listed under the wrong date. The days have to run from one local midnight to the
    // next.
    row(sid, local_epoch(2025, 3, 31, 0, 30, 0));
    row(sid, local_epoch(2025, 3, 29, 23, 59, 59));
    scr->_sel.sid = sid;
    scr->_sel.year = 2025;
    scr->_sel.month = 3;
    enter(SCR::SUB_DAYS);
    EXPECT_EQ(items(), (std::vector<std::string>{"2025/03/29", "2025/03/31"}));
}

TEST_F(Lists, ProbeFailureIsReportedAndEndsTheFilling) {
    graphtest::StrOut err;
    scr->_db->set_error_output(err);
    // With the table gone, each query on it fails in SQLite, which is the failure the three lists
    // have to report.
    scr->_db->db()->exec("DROP TABLE sensor_data");
    scr->_sel.sid = 1;
    scr->_sel.year = 2024;
    for (int code : {SCR::SUB_YEARS, SCR::SUB_MONTHS, SCR::SUB_DAYS}) {
        // Emptied for each list, so that a message from the one before cannot pass for its own.
        err.s.clear();
        enter(code);
        EXPECT_EQ(err.s.rfind("SQLite exception: ", 0), 0u) << code << ": " << err.s;
        EXPECT_TRUE(items().empty());
        // The busy flag has to be cleared on the failing path as well, not only when the list is
        // filled to its end.
        EXPECT_FALSE(g_app_busy.load());
    }
}

TEST_F(Lists, PeriodListKeys) {
    const uint32_t sid = 0x82000001;
    row(sid, local_epoch(2025, 5, 1, 10));
    row(sid, local_epoch(2025, 5, 2, 10));
    scr->_sel.sid = sid;
    scr->_sel.year = 2025;
    scr->_sel.month = 5;
    const ZVNARD::Rect g = scr->_view->_area_graph;
    struct Case {
        int list, key, code;
    };
    const int inside = ZVNCUI::mouse_code(ZVNCUI::MOUSE_L_DOWN, g.x + 5, g.y + 5);
    const int outside = ZVNCUI::mouse_code(ZVNCUI::MOUSE_L_DOWN, g.x + g.w + 10, g.y + 5);
    const int r_up = ZVNCUI::mouse_code(ZVNCUI::MOUSE_R_UP, 300, 200);
    const int l_up = ZVNCUI::mouse_code(ZVNCUI::MOUSE_L_UP, 10, 10);
    const Case cases[] = {
        {SCR::SUB_YEARS, ZVNCUI::KEY_RIGHT, SCR::SUB_MONTHS}, {SCR::SUB_YEARS, ZVNCUI::KEY_LEFT, SCR::SUB_NODES},
        {SCR::SUB_YEARS, r_up, SCR::SUB_NODES},               {SCR::SUB_YEARS, l_up, -1},
        {SCR::SUB_YEARS, inside, -1},                         {SCR::SUB_MONTHS, ZVNCUI::KEY_RIGHT, SCR::SUB_DAYS},
        {SCR::SUB_MONTHS, ZVNCUI::KEY_LEFT, SCR::SUB_YEARS},  {SCR::SUB_MONTHS, r_up, SCR::SUB_YEARS},
        {SCR::SUB_DAYS, ZVNCUI::KEY_RIGHT, SCR::SUB_24HRS},   {SCR::SUB_DAYS, ZVNCUI::KEY_LEFT, SCR::SUB_MONTHS},
        {SCR::SUB_DAYS, r_up, SCR::SUB_MONTHS},               {SCR::SUB_DAYS, inside, SCR::SUB_24HRS},
        {SCR::SUB_DAYS, outside, -1},                         {SCR::SUB_DAYS, ZVNCUI::KEY_BTN_B_LONG, -1},
    };
    for (const Case& c : cases) {
        // Entered again for each case, so that it starts from a fresh list with the same selected
        // node.
        enter(c.list);
        sub_pass(); // the cursor onto the first item
        ZVNSYS::TestClock::advance(ZVNTAB::ESC_DOUBLE_MS + 1); // two right releases closer together leave the app
        keys({c.key});
        EXPECT_EQ(sub_pass(), c.code) << "list " << c.list << " key " << std::hex << c.key;
    }

    // The device buttons move the cursor and choose; the choice sets the
    // selection's day and goes to the 24-hour graph.
    enter(SCR::SUB_DAYS);
    // The Down key queued on entry is taken first and puts the cursor on item 0, day 1. This
    // button then moves it to item 1, day 2.
    keys({ZVNCUI::KEY_BTN_C});
    sub_pass();
    sub_pass();
    EXPECT_EQ(cursor(), 1);
    EXPECT_EQ(scr->_sel.day, 2);
    keys({ZVNCUI::KEY_BTN_A});
    sub_pass();
    EXPECT_EQ(scr->_sel.day, 1);
    keys({ZVNCUI::KEY_BTN_B});
    int code = -1;
    for (int i = 0; i < 60 && code == -1; i++) code = sub_pass();
    EXPECT_EQ(code, SCR::SUB_24HRS);
    EXPECT_EQ(scr->_sel.day, 1);

    // The back button on row 0.
    enter(SCR::SUB_DAYS);
    sub_pass();
    // click() runs whole passes, so the request has already been carried out when it returns. That
    // is why the current list is checked here and not a requested code.
    click(1, 0);
    EXPECT_EQ(scr->_current, SCR::SUB_MONTHS);
}

TEST_F(Lists, SubButtonsOfTheSelectedRow) {
    const uint32_t sid = 0x82000001;
    row(sid, local_epoch(2024, 5, 1, 10));
    row(sid, local_epoch(2025, 5, 1, 10));
    scr->_sel.sid = sid;
    enter(SCR::SUB_YEARS);
    sub_pass();
    keys({ZVNCUI::KEY_DOWN});
    sub_pass();
    auto& lv = list<SCR::subscr_list_years>()._lv;
    // Both buttons are dereferenced below, so the test stops here if the selected row does not
    // have them.
    ASSERT_TRUE(lv._btn_sub[0] && lv._btn_sub[1]);
    struct Case {
        int button;
        int code;
    };
    for (const Case c : {Case{0, SCR::SUB_MONTHS}, Case{1, SCR::SUB_NODES}}) {
        const ZVNCUI::ZVN_Button& b = *lv._btn_sub[c.button];
        // Zeroed so that the 2025 checked below can only come from the press itself. The list
        // stays open between the two cases because sub_pass() clears the request before it is
        // acted on.
        scr->_sel.year = 0;
        keys({cell(ZVNCUI::MOUSE_L_DOWN, b._x, b._y), cell(ZVNCUI::MOUSE_L_UP, b._x, b._y)});
        int code = -1;
        for (int i = 0; i < 60 && code == -1; i++) code = sub_pass();
        EXPECT_EQ(code, c.code) << utf8(b._label);
        EXPECT_EQ(scr->_sel.year, 2025) << utf8(b._label);
    }
}

TEST_F(Lists, PreviewWaitsForTheCursorToRest) {
    row(0x82000001, now - 100);
    row(0x82000002, now - 200);
    row(0x82000003, now - 300);
    enter(SCR::SUB_NODES);
    Nodes& n = list<Nodes>();
    // Moving every 100 ms keeps the preview waiting.
    for (int k : {ZVNCUI::KEY_DOWN, ZVNCUI::KEY_DOWN, ZVNCUI::KEY_UP, ZVNCUI::KEY_DOWN}) {
        keys({k});
        pass();
        EXPECT_NE(n._u32preview_tick, 0u);
        run(96);
        EXPECT_NE(n._u32preview_tick, 0u);
    }
    // The tick holds the time of the last move, and 0 means that no preview is waiting. The four
    // moves went to items 0, 1, 0 and 1, so the node to be shown is the second one.
    const uint32_t armed = n._u32preview_tick;
    // pass() moves the clock on by PASS_MS before the list looks at it, so that much is taken off
    // here and the list sees exactly 200 ms. The preview is due only after more than 200 ms, which
    // the second try, at 201, shows.
    ZVNSYS::TestClock::set(armed + 200 - PASS_MS);
    pass();
    EXPECT_NE(n._u32preview_tick, 0u) << "200 ms is not yet a rest";
    EXPECT_EQ(scr->_view->_preview_sid, 0u) << "no preview while moving";
    ZVNSYS::TestClock::set(armed + 201 - PASS_MS);
    pass();
    EXPECT_EQ(n._u32preview_tick, 0u);
    EXPECT_EQ(scr->_view->_preview_sid, 0x82000002u) << "the node under the cursor";
    graph().refresh_terms();
    save_screen("graph_node_list_preview");
    // Up on the first item keeps it: nothing new is armed.
    keys({ZVNCUI::KEY_UP, ZVNCUI::KEY_UP, ZVNCUI::KEY_UP});
    pass();
    run(210);
    ASSERT_EQ(cursor(), 0);
    keys({ZVNCUI::KEY_UP});
    pass();
    EXPECT_EQ(n._u32preview_tick, 0u);
}

TEST_F(Lists, DayListPreviewsEachDayOnce) {
    const uint32_t sid = 0x82000001;
    row(sid, local_epoch(2025, 5, 1, 10));
    row(sid, local_epoch(2025, 5, 2, 10));
    scr->_sel.sid = sid;
    scr->_sel.year = 2025;
    scr->_sel.month = 5;
    enter(SCR::SUB_DAYS);
    auto& d = list<SCR::subscr_list_days>();
    // Time enough for the queued Down key to reach the first day and for the cursor then to rest
    // for more than 200 ms.
    run(300);
    EXPECT_EQ(d._i32last_day, 1);
    EXPECT_EQ(scr->_view->_preview_date.day, 1);
    keys({ZVNCUI::KEY_DOWN});
    run(100);
    EXPECT_EQ(d._i32last_day, 1) << "still moving";
    run(200);
    EXPECT_EQ(d._i32last_day, 2);
    EXPECT_EQ(scr->_view->_preview_sid, sid);
    EXPECT_EQ(scr->_view->_preview_date.day, 2);
    graph().refresh_terms();
    save_screen("graph_day_list_preview");
    // Back on day 1 and again on day 2 before the rest: day 2 is not drawn again.
    scr->_view->_preview_sid = 0;
    // Day 1 is under the cursor for a single pass, too short for a preview, so the last day drawn
    // is still 2 when the cursor comes back to it. The serial zeroed above would be set again by a
    // new drawing; that it stays 0 shows there was none.
    keys({ZVNCUI::KEY_UP});
    pass();
    keys({ZVNCUI::KEY_DOWN});
    run(300);
    EXPECT_EQ(scr->_view->_preview_sid, 0u);
}

} // namespace
