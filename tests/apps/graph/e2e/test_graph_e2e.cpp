// zvnkestra against the module simulator on its FTDI socket: open the graph
// app's Sensor Graph tab, let the module send sensor-board packets, end the
// program and find every packet as a row in the database file. The pictures
// are saved in the build tree (tests/apps/graph/e2e/run).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/zvn_packet_fixture.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/zvn_program_run.hpp"

namespace {

std::string sqlite(const std::string& file, const char* sql) {
    std::string out;
    FILE* p = ::popen(("sqlite3 '" + file + "' '" + sql + "'").c_str(), "r");
    if (!p) return out;
    char b[256];
    while (std::fgets(b, sizeof b, p)) out += b;
    ::pclose(p);
    return out;
}

TEST(GraphEndToEnd, SensorPacketsBecomeRowsInTheDatabase) {
    zvntest::SimulatorRun run("tests/apps/graph/e2e");
    ZVNMODSIM::Simulator& sim = run.sim;
    const std::string& out_dir = run.out_dir;
    const std::string log = run.home + "/log";
    mkdir(log.c_str(), 0700);
    ASSERT_TRUE(run.start());

    // The viewers, the graph app (third viewer), then its Sensor Graph item,
    // which opens the database: from then on packets are recorded.
    const std::string db = log + "/zvnkestra_WSns.sqlite";
    const std::string missed = zvntest::keys_on_screens(run, {
                                                                 {zvntest::shell_list_font(), "アプリ書換", XK_1},
                                                                 {zvntest::shell_list_font(), "コマンダー", XK_3},
                                                                 {zvntest::tab_main_font(), "センサーグラフ", XK_2},
                                                             });
    if (!missed.empty()) run.screenshot(out_dir + "/not_shown.png", 0, 0);
    ASSERT_EQ("", missed) << "the screen with this text did not come: " << out_dir << "/not_shown.png";
    ASSERT_TRUE(run.pump([&] { return access(db.c_str(), F_OK) == 0; }, 60)) << "no database";
    run.screenshot(out_dir + "/sensor_tab.png", 0, 0);

    // An ambient board and a temperature/humidity tag, five frames each, one
    // after another as fast as the line carries them.
    constexpr int FRAMES = 10;
    for (int i = 0; i < FRAMES; i++) {
        ZVNTEST::JovBuilder j;
        j.seq = uint16_t(i);
        if (i % 2) {
            j.board = 2;
            j.event_pkt = true;
            j.volt(3200).u16(0x01, 0, {uint16_t(2000 + i)}).u16(0x02, 0, {5000}).u32(0x03, 0, {300});
        } else {
            j.board = 6;
            j.source = 0x82000006;
            j.volt(3000).data_info(0x01).u16(0x01, 0, {uint16_t(2100 + i)}).u16(0x02, 0, {4000});
        }
        sim.say(ZVNTEST::ascii_frame(j.build()));
    }
    // Rows are committed every ten seconds.
    const std::string count = "SELECT COUNT(*) FROM sensor_data";
    auto next_look = std::chrono::steady_clock::now();
    run.pump(
        [&] {
            if (std::chrono::steady_clock::now() < next_look) return false;
            next_look += std::chrono::milliseconds(500);
            return sqlite(db, count.c_str()) == std::to_string(FRAMES) + "\n";
        },
        120);
    run.screenshot(out_dir + "/recorded.png", 0, 0);
    EXPECT_TRUE(run.stop_cleanly());
    sim.stop();

    EXPECT_EQ(sqlite(db, "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(sqlite(db, count.c_str()), std::to_string(FRAMES) + "\n")
        << "stderr: " << out_dir << "/stderr.txt";
    EXPECT_EQ(sqlite(db, "SELECT pkt_type, COUNT(*) FROM sensor_data GROUP BY pkt_type ORDER BY pkt_type"),
              "2|5\n6|5\n");
    EXPECT_EQ(sqlite(db, "SELECT sid_text FROM sensor_node ORDER BY sid_text"), "82000006\n82345678\n");
}

} // namespace
