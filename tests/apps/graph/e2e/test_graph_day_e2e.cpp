// zvnkestra against the module simulator: sensor packets arrive, the user
// opens the node list of the Sensor Graph tab, picks a node and sees its
// day drawn as the 24-hour graph; a day of 25 hours from a database made
// beforehand is drawn to its right edge (pictures in
// tests/apps/graph/e2e/run).
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "apps/graph/wsns_db.hpp"
#include "tests/apps/graph/dst_days.hpp"
#include "tests/support/tz_guard.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/zvn_program_run.hpp"

namespace {

// Pixels of the upper plot's 450 columns (450 x 244 at 36, 54 on the
// 640 x 480 screen): the grid lines of the full graph, and the columns of
// the red temperature points.
struct Plot {
    int grid = 0;
    int red_columns = 0;
    int first_red = -1, last_red = -1;
};

Plot upper_plot(zvntest::ProgramRun& run) {
    Plot p;
    const zvntest::Picture pic = zvntest::window_picture(run.d, run.w);
    if (pic.width < 640 || pic.height < 480) return p;
    const int sx = pic.width / 640, sy = pic.height / 480;
    for (int col = 0; col < 450; col++) {
        bool red = false;
        for (int y = 54; y < 298; y++) {
            const uint8_t* c = pic.at((36 + col) * sx, y * sy);
            const int r = c[0], g = c[1], b = c[2];
            if (r > 0xC0 && r < 0xD0 && g > 0xC4 && g < 0xD4 && b > 0xC0 && b < 0xD0) p.grid++;
            if (r > 230 && g < 30 && b < 30) red = true;
        }
        if (!red) continue;
        p.red_columns++;
        if (p.first_red < 0) p.first_red = col;
        p.last_red = col;
    }
    return p;
}

// A time zone whose midnight was `ago` seconds before now: the program's
// day starts then, whatever the time of day the test runs at.
std::string tz_with_midnight_ago(int ago) {
    const long west = ((long(std::time(nullptr)) - ago) % 86400 + 86400) % 86400; // local = UTC - west
    char tz[32];
    std::snprintf(tz, sizeof tz, "ZVN+%02ld:%02ld:%02ld", west / 3600, west / 60 % 60, west % 60);
    return tz;
}

// The 192-second bin (the column at zoom 1) of the local time t.
int day_column(std::time_t t) {
    std::tm lt{};
    localtime_r(&t, &lt);
    return (lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) / 192;
}

// Waits for a title in bold in the graph app's column: empty when it came,
// else the title.
std::string bold_title(zvntest::SimulatorRun& run, const char* title) {
    return zvntest::wait_for_text(run, zvntest::tab_log_font(), title, zvntest::EVENT_WAIT_S, ZVNARD::DRAW_BOLD)
               ? std::string()
               : std::string(title);
}

// The viewers, the graph app, its Sensor Graph item: the node list, once it
// shows. The text of the screen that did not come; empty when all did.
std::string open_node_list(zvntest::SimulatorRun& run) {
    const std::string missed = zvntest::keys_on_screens(run, {
                                                                 zvntest::on_root_menu(XK_1),
                                                                 zvntest::on_viewer_page(XK_3),
                                                                 {zvntest::tab_main_font(), "センサーグラフ", XK_2},
                                                             });
    return missed.empty() ? bold_title(run, "ノード一覧") : missed;
}

// On the node list the first node, chosen once its preview shows (the day
// the preview shows is the day chosen): its 24 hours. The text of the
// screen that did not come; empty when all did.
std::string choose_first_node(zvntest::SimulatorRun& run) {
    run.key(XK_Down);
    const std::string missed =
        zvntest::keys_on_screens(run, {{zvntest::tab_log_font(), "-- プレビュー --", XK_Return}});
    return missed.empty() ? bold_title(run, "24時間データ") : missed;
}

TEST(GraphEndToEnd, NodeListLeadsToTheDaysGraph) {
    // The readings fall into the day's first bin (the program inherits TZ).
    const zvntest::TzGuard tz(tz_with_midnight_ago(5).c_str());
    zvntest::SimulatorRun run("tests/apps/graph/e2e");
    mkdir((run.home + "/log").c_str(), 0700);
    ASSERT_TRUE(run.start("day_stderr.txt"));

    ASSERT_EQ("", open_node_list(run)) << "the screen with this text did not come";
    // A temperature/humidity tag, a reading a second (the pace of the
    // module, not a wait for the program).
    const std::time_t sent_from = std::time(nullptr);
    for (int i = 0; i < 5; i++) {
        ZVNTEST::JovBuilder j;
        j.seq = uint16_t(i);
        j.board = 6;
        j.source = 0x82000006;
        j.volt(3000).data_info(0x01).u16(0x01, 0, {uint16_t(2100 + 50 * i)}).u16(0x02, 0, {4000});
        run.sim.say(ZVNTEST::ascii_frame(j.build()));
        run.wait(1);
    }
    const std::time_t sent_to = std::time(nullptr);
    const bool listed = zvntest::wait_for_text(run, zvntest::tab_log_font(), "NSK/001,0006", zvntest::EVENT_WAIT_S);
    run.screenshot(run.out_dir + "/day_node_list.png", 0, 0);
    ASSERT_TRUE(listed) << "the node is not listed: " << run.out_dir << "/day_node_list.png";
    const Plot list = upper_plot(run);

    // The first node, chosen: its day.
    ASSERT_EQ("", choose_first_node(run)) << "the screen with this text did not come";
    Plot day;
    run.pump([&] { return (day = upper_plot(run)).grid > 500 && day.red_columns >= 1; }, zvntest::EVENT_WAIT_S);
    run.screenshot(run.out_dir + "/day_graph.png", 0, 0);
    EXPECT_TRUE(run.stop_cleanly());

    EXPECT_LT(list.grid, 100) << "the node list shows the preview, without grid";
    EXPECT_GT(day.grid, 500) << "no 24-hour graph: " << run.out_dir << "/day_graph.png";
    EXPECT_GE(day.red_columns, 1) << "no temperature line";
    // Stamped on arrival, within a second of the sending.
    EXPECT_GE(day.first_red, day_column(sent_from - 1)) << "sent at column " << day_column(sent_from);
    EXPECT_LE(day.last_red, day_column(sent_to + 1)) << "sent at column " << day_column(sent_to);
}

TEST(GraphEndToEnd, ADayOf25HoursIsDrawnToItsRightEdge) {
    // Daylight saving ended on 2025-10-26 in Central Europe.
    const zvntest::TzGuard tz(graphtest::BERLIN);
    const graphtest::LocalDay day = {"25_hours", 2025, 10, 26, 25, "11:30:00"};
    zvntest::SimulatorRun run("tests/apps/graph/e2e");
    mkdir((run.home + "/log").c_str(), 0700);
    {
        // A temperature/humidity tag's readings near both ends of the day.
        WSnsDb db;
        ASSERT_TRUE(db.open((run.home + "/log/zvnkestra_WSns.sqlite").c_str()));
        for (int64_t t : graphtest::edge_readings(day)) {
            WSnsDb::SENSOR_DATA d;
            d.sid = int32_t(0x82000006u);
            d.ts = t;
            d.ts_msec = 0;
            d.pkt_type = 6;
            d.value = 20.0;
            d.value1 = 50.0;
            d.val_vcc_mv = 3000;
            ASSERT_FALSE(db.sensor_data_add(d));
        }
    }
    ASSERT_TRUE(run.start("day25_stderr.txt"));

    // The node list previews the node's newest day; choosing the node shows it.
    ASSERT_EQ("", open_node_list(run)) << "the screen with this text did not come";
    ASSERT_EQ("", choose_first_node(run)) << "the screen with this text did not come";
    Plot p;
    run.pump([&] { return (p = upper_plot(run)).grid > 500 && p.red_columns >= 3; }, zvntest::EVENT_WAIT_S);
    run.screenshot(run.out_dir + "/day25_graph.png", 0, 0);
    // The graph's time labels: the local times of the first, middle and last
    // columns.
    const bool middle = zvntest::wait_for_text(run, zvntest::tab_log_font(), day.middle, zvntest::EVENT_WAIT_S);
    const bool last = zvntest::wait_for_text(run, zvntest::tab_log_font(), "23:59:59", zvntest::EVENT_WAIT_S);
    EXPECT_TRUE(run.stop_cleanly());

    EXPECT_GT(p.grid, 500) << "no 24-hour graph: " << run.out_dir << "/day25_graph.png";
    // 200 s a column: 00:00:00 ... 00:03:00 in column 0, 23:56:00 ... 23:59:50
    // in columns 448 and 449.
    EXPECT_EQ(p.red_columns, 3) << run.out_dir << "/day25_graph.png";
    EXPECT_EQ(p.first_red, 0);
    EXPECT_EQ(p.last_red, 449);
    EXPECT_TRUE(middle) << day.middle;
    EXPECT_TRUE(last) << "23:59:59";
}

} // namespace
