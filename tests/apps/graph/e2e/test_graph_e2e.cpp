// zvnkestra against the module simulator on its FTDI socket: open the graph
// app's Sensor Graph tab, let the module send sensor-board packets, end the
// program and find every packet as a row in the database file; with the
// database's log on a full disk, what the program says as it closes (every
// reading lost, the kept and the dropped) stays after the exit's clear. The pictures are saved in the build tree
// (tests/apps/graph/e2e/run).
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/graph/wsns_db.hpp"
#include "apps/graph/wsns_recorder.hpp"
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

// The viewers, the graph app (third viewer), then its Sensor Graph item,
// which opens the database, once its node list shows; what the module sends
// before waits in the input queue, which keeps only the newest bytes. The
// text of the screen that did not come; empty when all did.
std::string open_sensor_graph(zvntest::SimulatorRun& run) {
    std::string missed = zvntest::keys_on_screens(run, {
                                                           zvntest::on_root_menu(XK_1),
                                                           zvntest::on_viewer_page(XK_3),
                                                           {zvntest::tab_main_font(), "センサーグラフ", XK_2},
                                                       });
    const char* list = "ノード一覧"; // the node list's title, in bold
    if (missed.empty() &&
        !zvntest::wait_for_text(run, zvntest::tab_log_font(), list, zvntest::EVENT_WAIT_S, ZVNARD::DRAW_BOLD))
        missed = list;
    if (!missed.empty()) run.screenshot(run.out_dir + "/not_shown.png", 0, 0);
    return missed;
}

// The status line while the disk is full.
std::string full_disk_status(int kept, int dropped) {
    std::string s = "記録停止: ディスクがいっぱいです。" + std::to_string(kept) + " 件を保持し、空きができたら保存します。";
    if (dropped) s += "古い " + std::to_string(dropped) + " 件は破棄しました。";
    return s;
}

TEST(GraphEndToEnd, SensorPacketsBecomeRowsInTheDatabase) {
    zvntest::SimulatorRun run("tests/apps/graph/e2e");
    ZVNMODSIM::Simulator& sim = run.sim;
    const std::string& out_dir = run.out_dir;
    const std::string log = run.home + "/log";
    mkdir(log.c_str(), 0700);
    ASSERT_TRUE(run.start());

    const std::string db = log + "/zvnkestra_WSns.sqlite";
    ASSERT_EQ("", open_sensor_graph(run)) << "the screen with this text did not come: " << out_dir << "/not_shown.png";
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

TEST(GraphEndToEnd, WhatItSaysAsItClosesOnAFullDiskStaysAfterTheExitsClear) {
    zvntest::SimulatorRun run("tests/apps/graph/e2e");
    const std::string log = run.home + "/log";
    mkdir(log.c_str(), 0700);
    // A database made beforehand, whose log is the device that is always
    // full: every write of a row fails as on a full disk (ENOSPC).
    const std::string db = log + "/zvnkestra_WSns.sqlite";
    {
        WSnsDb made;
        ASSERT_TRUE(made.open(db.c_str()));
    }
    if (mknod((db + "-wal").c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "no device node for the full disk: " << std::strerror(errno) << " (needs root)";
    ASSERT_TRUE(run.start());
    ASSERT_EQ("", open_sensor_graph(run)) << "the screen with this text did not come: " << run.out_dir
                                          << "/not_shown.png";
    // More readings than are kept in memory while the disk is full, so the
    // oldest are dropped: magnet switch reports, the shortest frames that
    // make a row.
    constexpr int KEPT = WSnsRec::CommitSchedule::KEEP_ROWS, DROPPED = 152;
    std::vector<std::string> frames;
    for (int i = 0; i < KEPT + DROPPED; i++) {
        ZVNTEST::JovBuilder j;
        j.seq = uint16_t(i);
        j.event_pkt = true;
        j.u8(0x00, 0x00, {uint8_t(i & 1)});
        frames.push_back(ZVNTEST::ascii_frame(j.build()));
    }
    // The first alone, until the status line shows it kept: the recorder
    // takes rows.
    run.sim.say(frames[0]);
    const bool took = zvntest::wait_for_text(run, zvntest::tab_log_font(), full_disk_status(1, 0).c_str(),
                                             zvntest::EVENT_WAIT_S);
    if (!took) run.screenshot(run.out_dir + "/not_shown.png", 0, 0);
    ASSERT_TRUE(took) << "the first reading was not kept: " << run.out_dir << "/not_shown.png";
    // The rest as fast as the line carries them, in bursts, never more
    // waiting than the simulator's line holds.
    constexpr uint64_t BURST = 16 * 1024;
    const uint64_t sent_before = run.sim.bytes_sent();
    uint64_t queued = 0;
    auto waiting = [&] { return queued - (run.sim.bytes_sent() - sent_before); };
    for (size_t next = 1; next < frames.size();) {
        ASSERT_TRUE(run.pump([&] { return waiting() <= BURST; }, zvntest::EVENT_WAIT_S))
            << "the frames from " << next << " on were not sent";
        std::string burst;
        for (; next < frames.size() && burst.size() + frames[next].size() <= BURST; next++) burst += frames[next];
        run.sim.say(burst);
        queued += burst.size();
    }
    ASSERT_TRUE(run.pump([&] { return waiting() == 0; }, zvntest::EVENT_WAIT_S)) << "the last frames were not sent";
    const std::string full = "SQLite exception: database or disk is full";
    ASSERT_TRUE(run.pump([&] { return run.output.find(full) != std::string::npos; }, zvntest::EVENT_WAIT_S))
        << "the disk was not found full; stderr: " << run.out_dir << "/stderr.txt";
    // The status line counts every reading: the newest kept, the oldest dropped.
    const bool counted = zvntest::wait_for_text(run, zvntest::tab_log_font(), full_disk_status(KEPT, DROPPED).c_str(),
                                                zvntest::EVENT_WAIT_S);
    run.screenshot(run.out_dir + "/full_disk.png", 0, 0);
    ASSERT_TRUE(counted) << "the status line does not count every reading: " << run.out_dir << "/full_disk.png";

    // Alt+Q: the rows kept in memory cannot be stored as the program closes.
    zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
    run.key(XK_q, Mod1Mask);
    zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
    const int st = run.wait_end(20);
    ASSERT_NE(-1, st) << "still running after Alt+Q";
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "wait status " << st;
    // Every reading lost: the kept ones and the dropped ones.
    const std::string said = std::to_string(KEPT) + " 件を保存できませんでした: ディスクがいっぱいです。古い " +
                             std::to_string(DROPPED) + " 件は破棄しました。";
    run.pump([&] { return run.output.find(said) != std::string::npos; }, zvntest::EVENT_WAIT_S);
    const size_t closing = run.output.find(said);
    ASSERT_NE(std::string::npos, closing) << "the closing line was not said: " << run.output;
    const size_t clear = run.output.rfind("\x1b[H\x1b[2J\x1b[3J");
    ASSERT_NE(std::string::npos, clear) << "the console was not cleared";
    EXPECT_LT(clear, closing) << "the exit's clear wipes the closing line";
    // Said once, not per packet: the mirror draws it again with every full
    // repaint, but never on two rows of one picture.
    size_t most = 0;
    for (size_t from = 0; from != std::string::npos;) {
        const size_t next = run.output.find("\x1b[2J", from + 1);
        most = std::max(most, zvntest::count_of(run.output.substr(from, next == std::string::npos ? next : next - from), full));
        from = next;
    }
    EXPECT_EQ(1u, most) << "said more than once";
}

} // namespace
