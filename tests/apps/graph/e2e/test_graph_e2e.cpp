// zvnkestra against the module simulator on its FTDI socket: open the graph
// app's Sensor Graph tab, let the module send sensor-board packets, end the
// program and find every packet as a row in the database file. The pictures
// are saved in the build tree (tests/apps/graph/e2e/run).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/zvn_packet_fixture.hpp"
#include "tools/modsim/zvn_modsim.hpp"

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
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "run under xvfb-run";
    const std::string out_dir = std::string(ZVN_TEST_BIN_DIR) + "/tests/apps/graph/e2e/run";
    mkdir(out_dir.c_str(), 0700);
    char tmpl[] = "/tmp/zvn_graph_e2e_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string home = tmpl, sock = home + "/sim.sock", log = home + "/log";
    mkdir(log.c_str(), 0700);

    ZVNMODSIM::Simulator sim;
    ASSERT_TRUE(sim.listen(sock));
    ASSERT_TRUE(sim.start());

    zvntest::ProgramRun run;
    ASSERT_TRUE(run.start(ZVN_PROGRAM, home, sock, out_dir + "/stderr.txt"));
    ASSERT_TRUE(run.find_window("ZORVANE KESTRA (v1-3-9)"));

    // Port list entry 1 (the simulated adapter), the viewers, the graph app
    // (third viewer), then its Sensor Graph item.
    run.key(XK_1);
    ASSERT_TRUE(run.pump([&] { return sim.client_connected(); }, 10)) << "the adapter was not opened";
    for (KeySym k : {XK_1, XK_3, XK_2}) {
        run.wait(1);
        run.key(k);
    }
    run.wait(2);
    run.screenshot(out_dir + "/sensor_tab.png", 0, 0);

    // An ambient board and a temperature/humidity tag, five frames each.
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
        run.wait(1);
    }
    run.wait(1);
    run.screenshot(out_dir + "/recorded.png", 0, 0);
    EXPECT_TRUE(run.stop_cleanly());
    sim.stop();

    const std::string db = log + "/zvnkestra_WSns.sqlite";
    EXPECT_EQ(sqlite(db, "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(sqlite(db, "SELECT COUNT(*) FROM sensor_data"), std::to_string(FRAMES) + "\n")
        << "stderr: " << out_dir << "/stderr.txt";
    EXPECT_EQ(sqlite(db, "SELECT pkt_type, COUNT(*) FROM sensor_data GROUP BY pkt_type ORDER BY pkt_type"),
              "2|5\n6|5\n");
    EXPECT_EQ(sqlite(db, "SELECT sid_text FROM sensor_node ORDER BY sid_text"), "82000006\n82345678\n");
    std::system(("rm -rf '" + home + "'").c_str());
}

} // namespace
