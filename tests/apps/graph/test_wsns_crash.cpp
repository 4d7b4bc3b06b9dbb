// Crash safety of the recorder: a child process records the simulator's
// sensor frames into the database and is killed with SIGKILL at random
// moments; after each kill the sqlite3 tool finds the file sound and only
// rows of the open transaction are missing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "apps/graph/wsns_recorder.hpp"
#include "core/sercmd/zvn_sercmd.hpp"
#include "core/utils/zvn_sys.hpp"
#include "tests/apps/graph/graph_fixture.hpp"
#include "tests/support/zvn_packet_fixture.hpp"
#include "tools/modsim/zvn_modsim.hpp"

using namespace ZVNTEST;

namespace {

struct NullOut : ZVN::IStreamOut {
    ZVN::IStreamOut& operator()(char) override { return *this; }
};

// The simulator's script: an ambient board and a magnet switch, one frame
// every 10 ms of its time.
ZVNMODSIM::Script sensor_script() {
    JovBuilder amb;
    amb.board = 2;
    amb.event_pkt = true;
    amb.volt(3200).u16(0x01, 0, {2345}).u16(0x02, 0, {5000}).u32(0x03, 0, {300});
    JovBuilder mag;
    mag.board = 1;
    mag.event_pkt = true;
    mag.source = 0x82000002;
    mag.volt(3000).u8(0x00, 0x00, {1});
    const std::string text = "@every 10\n@frame " + hex(amb.build()) + "\n@frame " + hex(mag.build()) + "\n@loop\n";
    ZVNMODSIM::Script s;
    std::string why;
    EXPECT_TRUE(ZVNMODSIM::parse_script(text, 10, s, &why)) << why;
    return s;
}

// The child: records until it is killed. After every commit it writes the
// number of rows inserted so far (all of them committed) to fd.
[[noreturn]] void record_forever(const std::string& file, int fd) {
    NullOut null;
    WSnsDb db;
    db.set_error_output(null);
    if (!db.open(file.c_str())) _exit(2);
    ZVNMODSIM::ModuleCore::Options o;
    o.script = sensor_script();
    ZVNMODSIM::ModuleCore mod(o);
    ZVNSERCMD::AsciiParser parser(512);
    WSnsRec::CommitSchedule cs;
    ZVNSYS::TestClock::enable(0);
    uint32_t t = 0;
    long inserted = 0;
    mod.power_on(0);
    for (;;) {
        t += 20; // virtual time runs faster than real time
        ZVNSYS::TestClock::set(t);
        mod.tick(t);
        for (char c : mod.take_output()) {
            if (parser._u8Parse(uint8_t(c)) != ZVNSERCMD::E_ST_COMPLETE) continue;
            ZVNFMT::spZvnPacket p = ZVNFMT::newZvnPacket(parser.get_payload());
            WSnsDb::SENSOR_DATA d;
            if (WSnsRec::fill_record(p.get(), d, null) && !db.sensor_data_add(d)) inserted++;
        }
        const bool in = cs.in_transaction();
        if (cs.tick(&db, t) && cs.last_second() % 10 == 1 && (in || cs.in_transaction())) {
            const std::string line = std::to_string(inserted) + "\n";
            if (::write(fd, line.data(), line.size()) < 0) _exit(3);
        }
    }
}

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char b[256];
    while (std::fgets(b, sizeof b, p)) out += b;
    ::pclose(p);
    return out;
}

class RecorderCrash : public graphtest::DbFolder {};

TEST_F(RecorderCrash, KilledRecorderLosesAtMostTheOpenTransaction) {
    db.reset(); // the children write the file
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> wait_ms(100, 1500);
    long before = 0; // rows from earlier rounds
    int commits_seen = 0;
    for (int round = 0; round < 6; round++) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            record_forever(file, fds[1]);
        }
        ::close(fds[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms(rng)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << status;

        long committed = 0;
        std::string reports;
        char b[256];
        for (ssize_t n; (n = ::read(fds[0], b, sizeof b)) > 0;) reports.append(b, size_t(n));
        ::close(fds[0]);
        for (size_t pos = 0, e; (e = reports.find('\n', pos)) != std::string::npos; pos = e + 1, commits_seen++)
            committed = std::stol(reports.substr(pos, e - pos));

        EXPECT_EQ(run("sqlite3 '" + file + "' 'PRAGMA integrity_check'"), "ok\n") << "round " << round;
        const long rows = std::stol(run("sqlite3 '" + file + "' 'SELECT COUNT(*) FROM sensor_data'"));
        EXPECT_GE(rows, before + committed) << "round " << round;
        EXPECT_EQ(run("sqlite3 '" + file + "' 'SELECT COUNT(*) FROM sensor_last'"), rows ? "2\n" : "0\n");
        before = rows;
    }
    EXPECT_GT(commits_seen, 0) << "no round lived long enough to commit";
    EXPECT_GT(before, 0);
}

} // namespace
