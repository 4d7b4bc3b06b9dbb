// The graph app headless: initial tab, opening list, help pages, the ESC
// rule, and the database screen recording frames from the received-byte
// queue into a file in its own log folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "apps/graph/app_graph.hpp"
#include "apps/graph/scr_wsns_db.hpp"
#include "core/utils/zvn_queue.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "tests/apps/graph/graph_app_fixture.hpp"
#include "tests/apps/graph/graph_fixture.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/pane_shown.hpp"
#include "tests/support/screen_marker.hpp"
#include "tests/support/shell/shell_fixture.hpp"
#include "tests/support/shell/shell_opener.hpp"
#include "tests/support/tz_guard.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

namespace fs = std::filesystem;
using namespace ZVNTEST;

namespace {

// Every database opened meanwhile holds at most one page: its first table
// finds the disk full.
struct OnePageDatabases {
    static int limit(sqlite3* db, char**, const sqlite3_api_routines*) {
        return sqlite3_exec(db, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
    }
    // The registration is process-wide, so the object must live just around the opens it is meant
    // for. sqlite3_auto_extension takes a pointer without parameters but calls it with the three
    // of limit(), hence the cast. The destructor has to pass the same pointer to cancel it.
    OnePageDatabases() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(limit)); }
    ~OnePageDatabases() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(limit)); }
    // A copy would cancel the registration when it went, while the first object was still in use.
    OnePageDatabases(const OnePageDatabases&) = delete;
    OnePageDatabases& operator=(const OnePageDatabases&) = delete;
};

// Tests look at the app in three ways: the rows its terminals show, the members of the current
// screen, and the database file through a connection of their own.
class GraphApp : public graphtest::GraphAppFixture {
protected:
    // Starts the app on a tab and lets the tab bar switch to it.
    App_Graph& start_on(int tab) {
        App_Graph& a = start<App_Graph>(tab);
        pass();
        return a;
    }
    // Row 0 of the log terminal alone. A message that may run on to further rows is compared
    // through status_chars() or shelltest::row_group() instead.
    std::string status_row() { return shelltest::row_text(graph()._trm_log, 0); }
    // What the status terminal shows, blanks left out, and a text as it would.
    std::string status_chars() { return zvntest::utf8_of(zvntest::pane_chars(graph()._trm_log)); }
    static std::string as_shown(const std::string& s) { return zvntest::utf8_of(zvntest::chars_to_show(s.c_str())); }
    std::string db_file() const { return (log / "zvnkestra_WSns.sqlite").string(); }
    // Rows of a transaction still open in the app don't count here, as this is a separate
    // connection. The tests use that to tell a committed row from one merely inserted. The file
    // must exist, or the read-only open throws.
    int64_t committed_rows() {
        SQLite::Database other(db_file(), SQLite::OPEN_READONLY);
        return other.execAndGet("SELECT COUNT(*) FROM sensor_data").getInt64();
    }
    // The Sensor Graph tab inside its write transaction, its database then
    // full; what it says on the console goes to console.
    App_Graph::SCR_WSNS_DB& recording_on_a_full_disk(graphtest::StrOut& console) {
        start_on(2);
        App_Graph::SCR_WSNS_DB& s = db_screen();
        // A function that returns a value can't use ASSERT, so without a database it returns early
        // and the caller's ASSERT_TRUE(s._db) ends the test.
        if (!s._db) return s;
        // The console buffers are static in the callers, so one used in a loop still holds the
        // text of the round before. Emptying it and attaching it before the disk fills makes the
        // full-disk message the first thing in it.
        console.s.clear();
        s._db->set_error_output(console);
        // The screen opens its transaction in a second that ends in 1, and eleven seconds pass
        // through one wherever the clock starts.
        run(11000);
        EXPECT_TRUE(s._commit.in_transaction());
        SQLite::Database& h = *s._db->db();
        h.exec("PRAGMA max_page_count = " + std::to_string(h.execAndGet("PRAGMA page_count").getInt()));
        return s;
    }
    // Space again: passes until the next ten-second commit has stored the
    // kept rows.
    void space_returns(App_Graph::SCR_WSNS_DB& s) {
        s._db->db()->exec("PRAGMA max_page_count = 1000000");
        // The store tries again at its ten-second commit, not at once, so time has to pass. The
        // bound of 2000 turns a commit that doesn't come into a failed check instead of an endless
        // loop.
        for (int i = 0; i < 2000 && s._commit.disk_full(); i++) pass();
        EXPECT_FALSE(s._commit.disk_full());
    }
    // The status line shows line (from this pass on) while packets come for
    // just under LOG_HOLD_MS, then their traces; shot: its screenshot.
    void held_while_packets_come(const std::string& line, const std::string& shot) {
        EXPECT_EQ(status_row(), line);
        graph().refresh_terms();
        save_screen(shot);
        // The last check falls strictly before the hold ends. Were the hold 5000 ms, held would
        // run from 0 to 4500 and the last comparison would come 4800 ms after the start.
        for (uint32_t held = 0; held + 300 < ZVNTAB::LOG_HOLD_MS; held += 300) {
            receive(ambient());
            run(300);
            // A failed ASSERT leaves this helper alone; the calling test goes on with its own
            // checks.
            ASSERT_EQ(status_row(), line) << "after " << held + 300 << " ms of packets";
        }
        // The loop ended with held + 300 at or past LOG_HOLD_MS, so these 300 ms complete the
        // hold. The line doesn't change by itself: a further packet has to come for its trace to
        // replace the message.
        run(300);
        receive(ambient());
        pass();
        EXPECT_EQ(status_row().rfind("PKT(", 0), 0u) << status_row() << "\n" << status_chars();
    }
    // Counts the entries of the folder itself, not those of subfolders. It throws when the folder
    // is missing, so callers pass one that exists.
    static size_t files_in(const fs::path& d) {
        size_t n = 0;
        for (auto it = fs::directory_iterator(d); it != fs::directory_iterator(); ++it) n++;
        return n;
    }
};

TEST_F(GraphApp, InitialTabFromTheArgument) {
    // Tabs 0 to 3 open as asked; a number outside that range, here -1, 4 and 9, falls back to the
    // opening list at 0.
    const std::vector<std::pair<int, int>> cases = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {9, 0}};
    for (auto [arg, scr] : cases) {
        start_on(arg);
        EXPECT_EQ(screen_id(), scr) << "argument " << arg;
        EXPECT_EQ(graph().get_app_id(), 3);
    }
}

TEST_F(GraphApp, OpeningListExplainsAndOpensTheChosenTab) {
    start_on(-1);
    EXPECT_EQ(shelltest::row_text(graph()._trm_title, 0), "ZORVANE®KESTRA Graph view");
    // The opening list gives the log terminal several rows for its explanations. It spans 340 to
    // 456, the same bottom edge as the one-row log of the other layout, which starts at 440 and is
    // 16 high.
    EXPECT_EQ(graph()._trm_main.rect.h, 300);
    EXPECT_EQ(graph()._trm_log.rect.y, 340);
    EXPECT_EQ(graph()._trm_log.rect.h, 116);
    keys({ZVNCUI::KEY_BTN_C});
    run(400);
    EXPECT_NE(shelltest::screen_text(graph()._trm_log).find("Real-time display of FIFO"), std::string::npos)
        << shelltest::screen_text(graph()._trm_log);
    graph().refresh_terms();
    save_screen("graph_opening");
    keys({ZVNCUI::KEY_BTN_C});
    run(400);
    keys({ZVNCUI::KEY_BTN_B});
    // 200 ms after the B key the choice is still pending; the 300 ms that follow bring it to 500
    // ms, past the 300 ms delay.
    run(200);
    EXPECT_EQ(screen_id(), 0) << "the choice completes 300 ms after it was made";
    run(300);
    EXPECT_EQ(screen_id(), 2);
}

TEST_F(GraphApp, HelpPagesTurnAndWrap) {
    start_on(3);
    App_Graph::SCR_HELP& h = static_cast<App_Graph::SCR_HELP&>(*graph()._hndlr_dc);
    // Joins the page's title row with its page number. For a row 14 that holds "1 / 2", at is the
    // position of the blank after the 1, so five characters from at - 1 give "1 / 2".
    auto page = [&] {
        const std::string r = shelltest::row_text(graph()._trm_main, 14);
        const size_t at = r.find(" / 2");
        return shelltest::row_text(graph()._trm_main, 0) + " | " + (at ? r.substr(at - 1, 5) : r);
    };
    EXPECT_EQ(page(), "[Acceleration real-time graph | 1 / 2");
    graph().refresh_terms();
    save_screen("graph_help");
    keys({ZVNCUI::KEY_BTN_B});
    pass();
    EXPECT_EQ(page(), "[Sensor graph] | 2 / 2");
    keys({' '});
    pass();
    EXPECT_EQ(page(), "[Acceleration real-time graph | 1 / 2");
    // Called directly, the buttons turn the page at once, so no pass() is needed before the check.
    // With two pages, going back from the first wraps to the second, and the next press wraps
    // forward again.
    h.Btn_Press(0, App_Graph::SCR_HELP::MSG_PREV);
    EXPECT_EQ(page(), "[Sensor graph] | 2 / 2");
    h.Btn_Press(3, 0);
    EXPECT_EQ(page(), "[Acceleration real-time graph | 1 / 2");
    ZVN::g_lang = 0;
    // The page index counts from 0, so 1 is the page shown as "2 / 2". Drawing it again after the
    // change of g_lang brings up the Japanese text.
    h.show_message(1);
    EXPECT_EQ(page(), "[センサーグラフ] | 2 / 2");
    keys({ZVNCUI::KEY_BS});
    pass();
    pass();
    EXPECT_EQ(screen_id(), 0);
}

// One pair of keys: first, then second after gap_ms, and whether the app then asks to leave.
struct EscCase {
    const char* name;
    int first;
    uint32_t gap_ms;
    int second;
    bool leaves;
};

TEST_F(GraphApp, DoubleEscapeRule) {
    // Packs to 0x92064064. The unsigned suffix matters, as 0x92 shifted by 24 doesn't fit a signed
    // int; the result is negative once converted.
    const int R_UP = int(0x92u << 24 | 100u << 12 | 100u);
    const EscCase cases[] = {
        {"esc_esc_600", ZVNCUI::KEY_ESC, 600, ZVNCUI::KEY_ESC, false},
        {"esc_esc_500", ZVNCUI::KEY_ESC, 500, ZVNCUI::KEY_ESC, false},
        {"esc_esc_499", ZVNCUI::KEY_ESC, 499, ZVNCUI::KEY_ESC, true},
        {"right_esc_100", R_UP, 100, ZVNCUI::KEY_ESC, true},
        {"esc_right_300", ZVNCUI::KEY_ESC, 300, R_UP, true},
    };
    // The pair counts when the second key comes less than 500 ms after the first: 499 leaves, 500
    // does not. A right press can stand for either of the two ESC keys.
    for (const EscCase& c : cases) {
        start_on(3); // the help tab drops the keys that reach it
        // The time of the last ESC outlives the app, so the previous case's second key could pair
        // with this case's first. A second in between rules that out.
        ZVNSYS::TestClock::advance(1000);
        keys({c.first});
        // A bare loop() without run() keeps the distance between the two keys at gap_ms, which the
        // 499 and 500 cases depend on.
        app->loop();
        EXPECT_EQ(request().first, 0) << c.name;
        ZVNSYS::TestClock::advance(c.gap_ms);
        keys({c.second});
        app->loop();
        EXPECT_EQ(request(), c.leaves ? std::make_pair(-1, 3) : std::make_pair(0, 0)) << c.name;
        // The request stays set until cleared, and the next case expects to find none after its
        // first key.
        clear_request();
    }
    start_on(3);
    keys({ZVNCUI::KEY_BTN_A_LONG});
    pass();
    EXPECT_EQ(request(), std::make_pair(-1, 3));
}

TEST_F(GraphApp, DatabaseScreenRecordsTracesAndKeepsTheLayout) {
    start_on(2);
    App_Graph::SCR_WSNS_DB& s = db_screen();
    ASSERT_TRUE(s._db) << status_row() << "\n" << status_chars();
    EXPECT_EQ(shelltest::row_text(graph()._trm_title, 0), "ZORVANE®KESTRA Graph view:Sensor Graph");
    // The graph takes x 0 to 490 and the main terminal 496 to 640, with 6 pixels between. The
    // view's areas are placed inside the graph area: the upper one starts at 36, and the time bar
    // at 430 lies within the bottom edge of 440.
    EXPECT_EQ(s._graph_area.x, 0);
    EXPECT_EQ(s._graph_area.y, 40);
    EXPECT_EQ(s._graph_area.w, 490);
    EXPECT_EQ(s._graph_area.h, 400);
    EXPECT_EQ(graph()._trm_main.rect.x, 496);
    EXPECT_EQ(graph()._trm_main.rect.w, 144);
    EXPECT_EQ(graph()._trm_main.font_id, ZVNTAB::FONT_LOG);
    EXPECT_EQ(s._view->_area_upper.x, 490 - 454);
    EXPECT_EQ(s._view->_area_time_bar.y, 40 + 390);

    receive(ambient());
    pass();
    EXPECT_EQ(status_row(), "PKT(1):Typ=2:Lq=120:Ad=82345678:JOV=2:ID=1:AMB_JOV:EX(0,255,255)");
    graph().refresh_terms();
    save_screen("graph_sensor_tab");
    // This payload is no sensor packet. It still raises the packet number, so the next trace says
    // PKT(3), but it adds no row: the live list holds 2.
    receive({1, 2, 3});
    receive(ambient(0x82000002, 1000));
    pass();
    EXPECT_EQ(status_row().rfind("PKT(3):Typ=2:Lq=120:Ad=82000002", 0), 0u) << status_row() << "\n" << status_chars();
    ASSERT_EQ(s._live.count(), 2);
    // The packet carries the temperature in hundredths, so a raw 1000 becomes 10.0. Index -1 is
    // the newest row.
    EXPECT_DOUBLE_EQ(*s._live.at(-1).value, 10.0);
    EXPECT_EQ(committed_rows(), 2) << "autocommit before the first transaction";

    // Leaving for the help tab gives back the standard layout.
    graph().request_tab(3);
    pass();
    EXPECT_EQ(screen_id(), 3);
    // The terminals are shared by the tabs, so the database screen has to undo its narrow column
    // and small font as it goes. Main spans 40 to 440 and the log follows directly at 440.
    const ZVNARD::Rect m = graph()._trm_main.rect, l = graph()._trm_log.rect;
    EXPECT_EQ(std::make_tuple(m.x, m.y, m.w, m.h), std::make_tuple(0, 40, 640, 400));
    EXPECT_EQ(graph()._trm_main.font_id, ZVNTAB::FONT_MAIN);
    EXPECT_EQ(std::make_tuple(l.x, l.y, l.w, l.h), std::make_tuple(0, 440, 640, 16));
    EXPECT_EQ(graph()._trm_log.font_id, ZVNTAB::FONT_LOG);
}

// A database sub-screen shows nothing of the one before in the graph area,
// which is painted over with a marker before each change.
TEST_F(GraphApp, SubScreenChangesLeaveNothingOfTheOneBefore) {
    // As a user walks them, with one node's record of today.
    using DB = App_Graph::SCR_WSNS_DB;
    start_on(2);
    receive(ambient());
    run(500);
    ZVNSYS::ZvnLocalTime today;
    today.now();
    // The year, month, day and 24-hour screens read their node and date from _sel. It is filled by
    // hand here because no list entry is clicked on the way.
    DB::SELECTION& sel = db_screen()._sel;
    sel.sid = 0x82345678;
    sel.year = today.year;
    sel.month = today.month;
    sel.day = today.day;
    for (int sub : {DB::SUB_YEARS, DB::SUB_MONTHS, DB::SUB_DAYS, DB::SUB_24HRS, DB::SUB_BACK, DB::SUB_LIVE,
                    DB::SUB_BACK}) {
        SCOPED_TRACE("sub-screen " + std::to_string(sub));
        // Fetched anew each round, then painted before the request is made. Marker pixels still
        // there after 500 ms are places the new sub-screen didn't draw, where the old picture
        // would have shown through.
        const ZVNARD::Rect a = db_screen()._graph_area;
        zvntest::fill_marker(a.x, a.y, a.w, a.h);
        db_screen()._requested = sub;
        run(500);
        // SUB_BACK is a request and not a screen, so _current ends up with the number of the
        // screen returned to and can't be compared with sub.
        if (sub != DB::SUB_BACK) {
            ASSERT_EQ(sub, db_screen()._current);
        }
        const zvntest::MarkerLeft r = zvntest::marker_left();
        if (r.count) save_screen("graph_sub_" + std::to_string(db_screen()._current));
        EXPECT_EQ(0, r.count) << "first at (" << r.x << ", " << r.y << ")";
    }
}

// With no desktop opener on PATH, a help page or the day CSV that cannot
// be opened says so on the status line, the reason before the path (which
// may not fit; the console line is the opener's), where it stays for a
// while as packets keep coming: their trace and the screen's query lines
// wait, and the trace goes on after the hold.
TEST_F(GraphApp, AnOpenerThatCannotStartIsToldOnTheStatusLineForAWhile) {
    using DB = App_Graph::SCR_WSNS_DB;
    start_on(2);
    receive(ambient());
    run(500);
    ZVNSYS::ZvnLocalTime today;
    today.now();
    DB& s = db_screen();
    struct Case {
        const char* name;
        std::function<void()> open;
        const char* shot; // the screenshot's name
    } cases[] = {
        {"the 24-hour screen's HELP", [&] { s.open_help(L"graph_24h.html"); }, "help"},
        {"the day CSV", [&] { EXPECT_TRUE(s.export_sensor_data_day(0x82345678, today.year, today.month, today.day)); },
         "csv"},
    };
    // Copied into a string because the pointer from getenv may no longer be valid after the setenv
    // calls below.
    const std::string saved_path = std::getenv("PATH");
    const std::string empty = std::string(ZVN_TEST_BIN_DIR) + "/tmp/graph_no_opener";
    std::filesystem::create_directories(empty);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("PATH", empty.c_str(), 1);
        // Keeps the opener's console line out of the test's output; the captured text is dropped,
        // since the status line is what is checked.
        testing::internal::CaptureStderr();
        c.open();
        testing::internal::GetCapturedStderr();
        ::setenv("PATH", saved_path.c_str(), 1);
        const std::string row = status_row();
        EXPECT_EQ(0u, row.rfind("xdg-open is not installed; could not open ", 0)) << row;

        uint32_t held = 0;
        // Stops earlier than held_while_packets_come(): on leaving the loop more than 200 ms of
        // the hold remain, so the query line below is tried while the message is still held.
        for (; held + 500 < ZVNTAB::LOG_HOLD_MS; held += 300) {
            receive(ambient());
            run(300);
            ASSERT_EQ(status_row(), row) << "after " << held + 300 << " ms of packets";
        }
        // Plotting a preview writes a query line to the status terminal, which must give way to
        // the held message just as the packet traces do.
        s._view->plot_day_preview(0x82345678, today.year, today.month, today.day);
        EXPECT_EQ(status_row(), row) << "a query line";
        graph().refresh_terms();
        save_screen(std::string("graph_status_held_") + c.shot);
        // The time the loop used is taken off, so the whole wait since the message adds up to
        // LOG_HOLD_MS.
        run(ZVNTAB::LOG_HOLD_MS - held);
        receive(ambient());
        pass();
        EXPECT_EQ(0u, status_row().rfind("PKT(", 0)) << status_row() << "\n" << status_chars();
    }
}

// A help page or the day CSV whose opener fails long after it started is
// told on the status line when it ends, however long the packet trace ran
// there meanwhile.
TEST_F(GraphApp, AnOpenerThatFailsLateIsToldOnTheStatusLine) {
    // The opener starts but doesn't end until release(), which then makes it fail with REASON.
    // That lets the test choose the moment of the failure.
    shelltest::HeldOpener opener(dir / "opener");
    start_on(2);
    receive(ambient());
    run(500);
    ZVNSYS::ZvnLocalTime today;
    today.now();
    App_Graph::SCR_WSNS_DB& s = db_screen();
    struct Case {
        const char* name;
        std::function<void()> open;
    } cases[] = {
        {"the 24-hour screen's HELP", [&] { s.open_help(L"graph_24h.html"); }},
        {"the day CSV", [&] { EXPECT_TRUE(s.export_sensor_data_day(0x82345678, today.year, today.month, today.day)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        // Seven seconds of packets while the opener is still running: the trace must be back on
        // the line, so that the message below can only come from the opener's end.
        for (int i = 0; i < 7; i++) {
            receive(ambient());
            run(1000);
        }
        EXPECT_EQ(0u, status_row().rfind("PKT(", 0)) << status_row() << "\n" << status_chars();
        opener.release();
        pass();
        EXPECT_EQ(0u, status_chars().rfind(as_shown(shelltest::HeldOpener::REASON), 0)) << status_row() << "\n" << status_chars();
        // Lets the hold of this message run out, so that it can't cover the packet traces of the
        // next case.
        run(ZVNTAB::LOG_HOLD_MS);
    }
}

TEST_F(GraphApp, RowsOfTheSelectedNodeReachTheViewsRawSlots) {
    start_on(2);
    App_Graph::SCR_WSNS_DB& s = db_screen();
    const int64_t now = ZVNSYS::ZvnLocalTime::epoch_now();
    s._sel.sid = 0x82345678;
    // _raw has one slot a second, counted from _t0. Starting the span 100 seconds back puts a row
    // received now in about slot 100, well inside the 86400.
    s._view->_t0 = uint64_t(now - 100);
    s._view->_t1 = uint64_t(now - 100 + 86400);
    s._view->_raw.resize(86400);
    // A packet of another node comes first. It must not reach _raw, which the count of one filled
    // slot at the end confirms.
    receive(ambient(0x82000002));
    receive(ambient());
    pass();
    EXPECT_TRUE(s._sel.new_row);
    ASSERT_TRUE(s._sel.newest);
    const int64_t slot = *s._sel.newest - (now - 100);
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, 86400);
    // Node numbers are kept as signed 32-bit values, so 0x82345678 is stored as -2110499208 and
    // the expected value needs the same conversion.
    EXPECT_EQ(s._view->_raw[int(slot)].sid, int32_t(0x82345678));
    int filled = 0;
    for (const WSnsDb::SENSOR_DATA& d : s._view->_raw) filled += d.sid.has_value();
    EXPECT_EQ(filled, 1);
}

TEST_F(GraphApp, LeavingTheAppCommitsTheOpenTransaction) {
    start_on(2);
    App_Graph::SCR_WSNS_DB& s = db_screen();
    run(11000); // past the first second with s % 10 == 1
    ASSERT_TRUE(s._commit.in_transaction());
    receive(ambient());
    pass();
    // The row sits in the app's open transaction, out of sight of the second connection.
    // Destroying the app commits it, and the count goes from 0 to 1.
    EXPECT_EQ(committed_rows(), 0);
    app.reset();
    EXPECT_EQ(committed_rows(), 1);
}

TEST_F(GraphApp, ClosingTheScreenEndsTheLogCheckpointer) {
    start_on(2);
    App_Graph::SCR_WSNS_DB& s = db_screen();
    ASSERT_TRUE(s._db) << status_row() << "\n" << status_chars();
    // Rows in autocommit until the log is long; the first ten-second commit
    // has it checkpointed.
    int64_t n = 0;
    // Each row is a commit of its own and lengthens the write-ahead log. Nothing passes time in
    // the loop, so no ten-second commit opens a transaction and store() keeps answering NOW. The
    // bound of 5000 ends the loop should the log not grow.
    for (; n < 5000 && s._db->log_frames() < WSnsDb::LOG_CHECKPOINT_FRAMES; n++) {
        WSnsDb::SENSOR_DATA d;
        d.sid = int32_t(0x82000000u + uint32_t(n % 30));
        d.pkt_type = 2;
        d.value = double(n);
        ASSERT_EQ(s._commit.store(*s._db, d), WSnsRec::CommitSchedule::Stored::NOW);
    }
    run(1000);
    ASSERT_TRUE(s._commit.in_transaction());
    EXPECT_EQ(graphtest::checkpointer_threads(), 1);
    app.reset();
    EXPECT_TRUE(graphtest::no_checkpointer_thread());
    // SQLite removes the -wal file when the last connection closes, so its absence shows that the
    // checkpointer's connection went as well as the store's.
    EXPECT_FALSE(fs::exists(db_file() + "-wal")) << "no connection was left open beside the store's";
    EXPECT_EQ(committed_rows(), n);
}

TEST_F(GraphApp, FullDiskStopsTheRecordingOnTheStatusLineUntilSpaceReturns) {
    static graphtest::StrOut console; // outlives the screen
    App_Graph::SCR_WSNS_DB& s = recording_on_a_full_disk(console);
    ASSERT_TRUE(s._db) << status_row() << "\n" << status_chars();
    int sent = 0;
    // Some packets may still fit into the existing pages, so the number needed to hit the limit
    // isn't fixed. sent counts them all for the checks below.
    while (!s._commit.disk_full() && sent < 2000) {
        receive(ambient(0x82000000 + uint32_t(sent)));
        pass();
        sent++;
    }
    ASSERT_TRUE(s._commit.disk_full());
    for (int i = 0; i < 20; i++, sent++) receive(ambient());
    pass();
    // The kept count equals every packet sent, including any inserted before the disk was full:
    // their transaction wasn't committed, so they have to be stored again too.
    EXPECT_EQ(status_row(), "Recording stopped: disk full. " + std::to_string(sent) +
                                " rows kept, stored when space returns.");
    EXPECT_EQ(console.s, "SQLite exception: database or disk is full\r\n") << "once, not per packet";
    EXPECT_EQ(s._live.count(), sent) << "the kept rows show";
    graph().refresh_terms();
    save_screen("graph_sensor_disk_full");
    ZVN::g_lang = 0;
    // The line is built again in the new language when a packet comes. That packet is kept like
    // the others, so sent has to grow with it for the later counts to match.
    receive(ambient());
    sent++;
    pass();
    EXPECT_EQ(status_row().rfind("記録停止: ディスクがいっぱいです。", 0), 0u) << status_row() << "\n" << status_chars();
    ZVN::g_lang = 1;
    EXPECT_EQ(committed_rows(), 0);

    // Space again: at the next ten-second commit every row goes in; the
    // line says so, on the console too, and stays a while as packets come,
    // then the traces go on.
    space_returns(s);
    EXPECT_EQ(committed_rows(), sent);
    const std::string late = std::to_string(sent) + " rows stored late once the disk had space.";
    held_while_packets_come(late, "graph_sensor_stored_late");
    // Goes past another ten-second commit, which has nothing late to store and must not repeat the
    // message.
    run(10000);
    EXPECT_EQ(console.s, "SQLite exception: database or disk is full\r\n" + late + "\r\n") << "once";
}

TEST_F(GraphApp, RowsDroppedOnAFullDiskAreToldWhenTheKeptOnesAreStored) {
    using Stored = WSnsRec::CommitSchedule::Stored;
    static graphtest::StrOut console; // outlives the screen
    App_Graph::SCR_WSNS_DB& s = recording_on_a_full_disk(console);
    ASSERT_TRUE(s._db) << status_row() << "\n" << status_chars();
    // A high rate onto the full disk: more rows than are kept.
    const int rows = WSnsRec::CommitSchedule::KEEP_ROWS + 6307;
    // Rows go straight to the commit schedule, bypassing packets and passes. No time passes
    // meanwhile, so no commit falls between them.
    for (int n = 0; n < rows; n++) {
        WSnsDb::SENSOR_DATA d;
        d.sid = int32_t(0x82000000u + uint32_t(n % 30));
        d.pkt_type = 2;
        d.value = double(n);
        const Stored r = s._commit.store(*s._db, d);
        // A full disk is no refusal: the row is kept, and the oldest one is dropped once KEEP_ROWS
        // is exceeded.
        ASSERT_NE(r, Stored::REFUSED);
    }
    // The rows didn't come through the screen, so it needs some passes to bring its status line up
    // to date.
    run(1000);
    EXPECT_EQ(status_row(), "Recording stopped: disk full. 8192 rows kept, stored when space returns. 6307 oldest "
                            "dropped.");

    space_returns(s);
    EXPECT_EQ(committed_rows(), WSnsRec::CommitSchedule::KEEP_ROWS);
    const std::string late = "8192 rows stored late once the disk had space, 6307 dropped while it was full.";
    held_while_packets_come(late, "graph_sensor_stored_late_dropped");
    run(10000);
    EXPECT_EQ(console.s, "SQLite exception: database or disk is full\r\n" + late + "\r\n") << "once";
}

// The tab left or the app closed while the disk is still full: the closing
// line on the console names the kept rows and the dropped ones.
TEST_F(GraphApp, WhatAFullDiskLostIsToldAsTheTabCloses) {
    // Both ways out must write the same closing line: leaving the tab destroys the screen alone,
    // closing the app destroys it along with the rest.
    for (const bool tab_left : {true, false}) {
        SCOPED_TRACE(tab_left ? "tab left" : "app closed");
        static graphtest::StrOut console; // outlives the screen
        App_Graph::SCR_WSNS_DB& s = recording_on_a_full_disk(console);
        ASSERT_TRUE(s._db) << status_row() << "\n" << status_chars();
        // 8192 + 152 rows, so that the closing line has both a kept and a dropped number to name.
        for (uint32_t n = 0; n < WSnsRec::CommitSchedule::KEEP_ROWS + 152; n++) {
            WSnsDb::SENSOR_DATA d;
            d.sid = int32_t(0x82000000u + n % 30);
            d.pkt_type = 2;
            d.value = double(n);
            ASSERT_NE(s._commit.store(*s._db, d), WSnsRec::CommitSchedule::Stored::REFUSED);
        }
        run(1000);
        ASSERT_EQ(status_row(), "Recording stopped: disk full. 8192 rows kept, stored when space returns. 152 oldest "
                                "dropped.");
        if (tab_left) {
            graph().request_tab(3);
            pass();
            ASSERT_EQ(screen_id(), App_Graph::SCR_HELP::SCR_ID); // the database screen is gone
        } else {
            app.reset();
        }
        EXPECT_EQ(console.s, "SQLite exception: database or disk is full\r\n"
                             "8192 rows not stored: the disk is full. 152 oldest dropped.\r\n");
        EXPECT_EQ(committed_rows(), 0);
        // After the tab was left, this closes the app before the next round starts another on the
        // same file. In the other round app is already empty and the reset does nothing.
        app.reset();
    }
}

TEST_F(GraphApp, SubScreenRequestsAndBack) {
    start_on(2);
    App_Graph::SCR_WSNS_DB& s = db_screen();
    EXPECT_EQ(s._current, App_Graph::SCR_WSNS_DB::SUB_NODES);
    EXPECT_EQ(s._requested, -1);
    s._requested = App_Graph::SCR_WSNS_DB::SUB_BACK; // previous is -1: nothing changes
    pass();
    EXPECT_EQ(s._current, App_Graph::SCR_WSNS_DB::SUB_NODES);
    EXPECT_EQ(s._requested, -1);
    s._requested = App_Graph::SCR_WSNS_DB::SUB_FATAL;
    pass();
    EXPECT_EQ(s._current, 254);
    // A change records the screen it leaves in _previous. SUB_BACK does so as well, so the two
    // numbers trade places: afterwards 254 is the previous one.
    EXPECT_EQ(s._previous, App_Graph::SCR_WSNS_DB::SUB_NODES);
    s._requested = App_Graph::SCR_WSNS_DB::SUB_BACK;
    pass();
    EXPECT_EQ(s._current, App_Graph::SCR_WSNS_DB::SUB_NODES);
    EXPECT_EQ(s._previous, 254);
}

TEST_F(GraphApp, DatabaseThatDoesNotOpenEndsOnTheFatalSubScreen) {
    // How the disk is made full: PAGES through SQLite's own page limit, BYTES through a limit on
    // file size that makes the system's writes fail.
    enum class Full { NO, PAGES, BYTES };
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir, const std::string& db)> prepare;
        const char* reason;
        Full full = Full::NO;
    };
    const auto nothing = [](const fs::path&, const std::string&) {};
    // The cases keep a pointer to this text, so it has to be built before them and outlive them.
    // The system's reason is appended to SQLite's general one.
    const std::string too_large = std::string("disk I/O error (") + std::strerror(EFBIG) + ")";
    const Case cases[] = {
        {"log_folder_is_a_file",
         [](const fs::path& d, const std::string&) {
             // The temporary stream creates the file and closes it at once. A path below a plain
             // file can't be opened, which is what this case needs.
             std::ofstream(d / "plain") << "x";
             set_log((d / "plain").string());
         },
         "unable to open database file"},
        {"not_a_database",
         [](const fs::path&, const std::string& db) { std::ofstream(db) << std::string(8192, 'Z'); },
         "file is not a database"},
        {"path_too_long",
         [](const fs::path& d, const std::string&) { set_log((d / std::string(250, 'd')).string()); },
         "DB path too long"},
        {"log_folder_missing", [](const fs::path& d, const std::string&) { set_log((d / "missing").string()); },
         "unable to open database file"},
        {"disk_full", nothing, "database or disk is full", Full::PAGES},
        {"disk_full_empty_file_there_before", [](const fs::path&, const std::string& db) { std::ofstream{db}; },
         "database or disk is full", Full::PAGES},
        {"file_size_limit", nothing, too_large.c_str(), Full::BYTES},
        {"file_size_limit_database_there_before",
         [](const fs::path&, const std::string& db) {
             // made closes at the end of the lambda, which leaves the finished database in its
             // main file before the content is read for comparison.
             WSnsDb made;
             ASSERT_TRUE(made.open(db.c_str()));
         },
         too_large.c_str(), Full::BYTES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty folder and the path set back, as the one before may have
        // left files or pointed the log elsewhere.
        fs::remove_all(log);
        fs::create_directories(log);
        set_log(log.string());
        c.prepare(dir, db_file());
        // Counted after prepare(), so the case's own file is included and any further one, such as
        // a journal left behind, shows as a difference.
        const size_t before = files_in(log);
        const auto content = [&] {
            std::ifstream f(db_file(), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(f), {});
        };
        const bool there_before = fs::exists(db_file());
        const std::string kept = content();
        {
            // The limits hold just while the app starts and opens its database. The file size
            // limit of 0 applies to the whole process and would also stop the screenshot saved
            // below.
            std::optional<OnePageDatabases> pages;
            std::optional<zvntest::FileSizeLimit> bytes;
            if (c.full == Full::PAGES) pages.emplace();
            if (c.full == Full::BYTES) bytes.emplace(0);
            start_on(2);
        }
        pass();
        App_Graph::SCR_WSNS_DB& s = db_screen();
        EXPECT_FALSE(s._db) << c.name;
        EXPECT_EQ(s._current, 254) << c.name;
        EXPECT_NE(status_row().find(c.reason), std::string::npos) << c.name << ": " << status_row() << "\n" << status_chars();
        EXPECT_EQ(shelltest::row_text(graph()._trm_main, 4), "*** Failed to initialize") << c.name;
        // The screen keeps why and which file, whatever the status line shows next.
        receive(ambient());
        pass();
        EXPECT_EQ(status_row().rfind("PKT(1)", 0), 0u) << status_row() << "\n" << status_chars();
        // The reason begins at row 10 and may be broken over several rows. row_group() moves r on
        // past it, so the second call reads the path that follows. Words are joined with a blank,
        // the path's pieces with nothing.
        int r = 10;
        EXPECT_EQ(shelltest::row_group(graph()._trm_main, r, " "), c.reason)
            << shelltest::screen_text(graph()._trm_main);
        EXPECT_EQ(shelltest::row_group(graph()._trm_main, r, ""), App_Graph::SCR_WSNS_DB::db_path());
        graph().refresh_terms();
        save_screen(std::string("graph_fatal_") + c.name);
        EXPECT_EQ(files_in(log), before) << c.name << ": no other file is made";
        if (there_before) {
            EXPECT_EQ(content(), kept) << c.name << ": the file there before is kept as it was";
        }
        // Enter goes back to the root menu.
        keys({ZVNCUI::KEY_ENTER});
        pass();
        EXPECT_EQ(request(), std::make_pair(-1, 3)) << c.name;
        clear_request();
    }
}

// A path too long for the store is our own reason: said in the screen's
// language, on the status line and the fatal sub-screen.
TEST_F(GraphApp, DatabasePathTooLongIsSaidInTheScreensLanguage) {
    struct Case {
        int lang;
        const char *reason, *title;
        const char* sep; // between the rows the main column broke the reason over
    } cases[] = {
        {1, "DB path too long", "*** Failed to initialize", " "},
        {0, "データベースのパスが長すぎます", "*** データベースの初期", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Gives each case a fresh folder and app. SetUp() sets the language to English, so g_lang
        // has to be set after it.
        TearDown();
        SetUp();
        ZVN::g_lang = c.lang;
        set_log((dir / std::string(250, 'd')).string());
        start_on(2);
        pass();
        // Compared as a prefix and without blanks: the path is far longer than the line, so its
        // end may not show.
        EXPECT_EQ(status_chars().rfind(as_shown(c.reason + std::string(": ") + dir.string()), 0), 0u) << status_row() << "\n" << status_chars();
        EXPECT_EQ(shelltest::row_text(graph()._trm_main, 4), c.title);
        int r = 10;
        EXPECT_EQ(shelltest::row_group(graph()._trm_main, r, c.sep), c.reason)
            << shelltest::screen_text(graph()._trm_main);
    }
}

TEST_F(GraphApp, FatalSubScreenTimesOutAfterTenSeconds) {
    set_log((dir / "missing" / "deeper").string());
    start_on(2);
    // run() tells whether the app asked to leave. The two calls enclose the ten seconds: not yet
    // after 9990 ms, but within the next 30.
    EXPECT_FALSE(run(9990));
    EXPECT_TRUE(run(30));
    EXPECT_EQ(request(), std::make_pair(-1, 3));
}

TEST_F(GraphApp, ExportWritesTheDayAndOpensIt) {
    shelltest::RecordingOpener opener(dir / "opener");
    start_on(2);
    App_Graph::SCR_WSNS_DB& s = db_screen();
    receive(ambient());
    pass();
    ZVNSYS::ZvnLocalTime lt;
    // The day comes from the stored row's own time and not from the clock now, so a midnight in
    // between can't make the export look at the wrong day.
    lt.set_epoch(uint64_t(*s._live.at(-1).ts));
    ASSERT_TRUE(s.export_sensor_data_day(0x82345678, lt.year, lt.month, lt.day));
    char name[64];
    std::snprintf(name, sizeof name, "WSns_82345678_%04d-%02d-%02d.csv", lt.year, lt.month, lt.day);
    EXPECT_EQ(opener.opened(), std::vector<std::string>{(log / name).string()});
    std::ifstream f(log / name);
    int lines = 0;
    for (std::string l; std::getline(f, l);) lines++;
    // One heading line and the one row received.
    EXPECT_EQ(lines, 2);

    // Month 13 is no date. The export fails before anything is opened, so the opener's list stays
    // at one entry.
    EXPECT_FALSE(s.export_sensor_data_day(0x82345678, lt.year, 13, 1));
    EXPECT_NE(status_row().find("CSV export failed"), std::string::npos) << status_row() << "\n" << status_chars();
    EXPECT_EQ(opener.opened().size(), 1u);
}

// An export that fails says so on the status line in the screen's language:
// our own reason in it, the system's words as the system gives them, then
// the file.
TEST_F(GraphApp, ExportFailureIsSaidInTheScreensLanguage) {
    struct Case {
        int lang;
        bool no_folder; // else a month the year does not have
        const char* said;
    } cases[] = {
        {1, false, "CSV export failed: not a date"},
        {0, false, "CSV 出力に失敗しました: 日付が正しくありません"},
        {1, true, "CSV export failed: No such file or directory: "},
        {0, true, "CSV 出力に失敗しました: No such file or directory: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        TearDown();
        SetUp();
        ZVN::g_lang = c.lang;
        shelltest::RecordingOpener opener(dir / "opener");
        start_on(2);
        App_Graph::SCR_WSNS_DB& s = db_screen();
        std::string file;
        if (c.no_folder) {
            // The database is already open and stays usable without its folder, so the failure
            // comes from creating the CSV file there.
            fs::remove_all(log);
            file = (log / "WSns_82345678_2026-03-05.csv").string();
        }
        // With the folder gone the date is a valid one, matching the file name above; otherwise
        // month 13 makes the date itself the reason.
        EXPECT_FALSE(s.export_sensor_data_day(0x82345678, 2026, c.no_folder ? 3 : 13, 5));
        int r = 0;
        // The message with its path may take more than one row, so the rows from 0 on are joined
        // before the comparison.
        EXPECT_EQ(shelltest::row_group(graph()._trm_log, r, ""), c.said + file);
        EXPECT_TRUE(opener.opened().empty());
    }
}

} // namespace
