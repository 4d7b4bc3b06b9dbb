// The sensor recorder in the graph app's database screen, against the
// sqlite3 C API doing the same inserts with statements prepared once, on a
// direct connection set up as the store's (the benchmark stops with an
// error when the settings the two report differ): neither checkpoints the
// log at commit.
//
// - RecorderInsert: the store's insert of a row the recorder made, in the
//   open transaction and in autocommit, its checkpoint thread's CPU time
//   counted in (checkpoint_us a row); the anchor, the same two statements
//   through sqlite3 with the calendar fields, a row each in turn, taking
//   turns at going first (goal: ratio at most 1.5). RecorderFrame: a whole
//   received frame through parse_a_byte (framing, decoding, trace, row,
//   store, live ring).
// - Commit10s: the ten-second commit of 2300 rows (230 frames/s), then the
//   new transaction; the anchor commits the same rows directly, the two
//   taking turns at going first. When its log has reached the length from
//   which the store checkpoints, each side checkpoints it as the store
//   does, passively: the store on its thread, the anchor after its COMMIT.
//   /0 times the commit alone (what the application pass waits for); /1
//   counts the CPU time of the commit and of that checkpoint (the store's
//   thread's CPU time included). Each side's checkpoint ends before the
//   other side goes on.
// - PumpPass230fps: three runs of 60 s of 6 ms application passes with 230
//   frames/s arriving; no anchor: the longest pass and the p99 of all
//   passes against the goal (under 16 ms), and the bytes the 512-byte
//   received queue dropped (goal: none).
// Counters ours and anchor (us a row, ms a commit) and ratio = ours /
// anchor; PumpPass230fps: ours (the longest pass) and ours_p99 in ms,
// ours_dropped in bytes.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/anchor.hpp"
#include "bench/graph_bench.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

using namespace ZVNTEST;
using namespace benchyear;

namespace {

constexpr int FRAMES_PER_S = 230;
constexpr uint32_t PASS_MS = GraphRig::PASS_MS;

// A temperature/humidity tag frame of node n.
std::string frame(uint32_t n) {
    JovBuilder j;
    j.board = 6;
    j.source = 0x82000000u + (n % 30);
    j.seq = uint16_t(n);
    j.volt(3000).data_info(0x01).u16(0x30, 0x01, {1200}).u8(0x00, 0x00, {1})
        .u16(0x01, 0, {uint16_t(2000 + n % 100)}).u16(0x02, 0, {5000});
    return ascii_frame(j.build());
}

// The graph app on one tab with its database in a fresh log folder.
struct Rig : GraphRig {
    explicit Rig(int tab) : GraphRig(tab, "graph_recorder_log") {}
    App_Graph::SCR_WSNS_DB& db_screen() { return scr(); }
    // Until the first transaction is open.
    void into_transaction() {
        while (!db_screen()._commit.in_transaction()) pass();
    }
};

// A whole frame through parse_a_byte.
void recorder_frame(benchmark::State& state, bool in_transaction) {
    Rig rig(2);
    App_Graph::SCR_WSNS_DB& s = rig.db_screen();
    if (!s._db) {
        state.SkipWithError("database did not open");
        return;
    }
    if (in_transaction) rig.into_transaction();
    uint32_t n = 0;
    for (auto _ : state) {
        for (char c : frame(n)) s.parse_a_byte(c);
        n++;
    }
    if (s._live.count() == 0) state.SkipWithError("nothing recorded");
    state.SetItemsProcessed(n);
}

// The same two statements the store runs per row, prepared once.
struct Direct {
    DirectDb g{(fresh_folder("graph_recorder_direct") / "direct.sqlite").string()};
    Stmt ins_st{g.db, WSnsDb::SQL::DATA_INSERT}, last_st{g.db, WSnsDb::SQL::LAST_REPLACE};
    sqlite3* db = g.db;
    sqlite3_stmt* ins = ins_st.st;
    sqlite3_stmt* last = last_st.st;
    void exec(const char* sql) { g.exec(sql); }
    void row(uint32_t n) {
        const int32_t sid = int32_t(0x82000000u + n % 30);
        const int64_t ts = 1750000000 + n;
        const time_t tt = time_t(ts);
        struct tm lt{};
        localtime_r(&tt, &lt);
        sqlite3_bind_int(ins, 1, sid);
        sqlite3_bind_int64(ins, 2, ts);
        const int ints[] = {250, lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, 1, 120, int(n & 0xFFFF), 6};
        for (int i = 0; i < 9; i++) sqlite3_bind_int(ins, 3 + i, ints[i]);
        sqlite3_bind_double(ins, 12, 20.0 + n % 100 / 100.0);
        sqlite3_bind_double(ins, 13, 50.0);
        for (int i = 14; i <= 15; i++) sqlite3_bind_null(ins, i);
        sqlite3_bind_int(ins, 16, 3000);
        sqlite3_bind_int(ins, 17, 17 << 24);
        sqlite3_bind_int(ins, 18, 1200);
        for (int i = 19; i <= 23; i++) sqlite3_bind_null(ins, i);
        check(sqlite3_step(ins), db, "insert");
        sqlite3_reset(ins);
        sqlite3_bind_int(last, 1, sid);
        sqlite3_bind_int64(last, 2, ts);
        sqlite3_bind_int(last, 3, 1);
        sqlite3_bind_int(last, 4, 120);
        sqlite3_bind_int(last, 5, 6);
        sqlite3_bind_double(last, 6, 20.0);
        sqlite3_bind_double(last, 7, 50.0);
        for (int i = 8; i <= 9; i++) sqlite3_bind_null(last, i);
        sqlite3_bind_int(last, 10, 3000);
        sqlite3_bind_int(last, 11, 17 << 24);
        sqlite3_bind_null(last, 12);
        check(sqlite3_step(last), db, "replace");
        sqlite3_reset(last);
    }
};

// The row the recorder makes of a frame, stored as parse_a_byte stores it,
// and the anchor's row, in turns.
void recorder_insert(benchmark::State& state, bool in_transaction) {
    using Clock = std::chrono::steady_clock;
    Rig rig(2);
    App_Graph::SCR_WSNS_DB& s = rig.db_screen();
    if (!s._db) {
        state.SkipWithError("database did not open");
        return;
    }
    if (in_transaction) rig.into_transaction();
    ZVNSERCMD::AsciiParser parser(512);
    for (char c : frame(0)) parser._u8Parse(uint8_t(c));
    const ZVNFMT::spZvnPacket pkt = ZVNFMT::newZvnPacket(parser.get_payload());
    WSnsDb::SENSOR_DATA row;
    ZVNUTILS::SmplBuf_ByteSL<256> trace;
    if (!WSnsRec::fill_record(pkt.get(), row, trace)) {
        state.SkipWithError("no row");
        return;
    }
    Direct direct;
    if (!same_settings(state, *s._db, direct.g.db)) return;
    if (in_transaction) direct.exec("BEGIN");
    uint32_t n = 0;
    double ours = 0, anchor = 0;
    const double ckpt0 = checkpoint_cpu_s();
    const auto store_row = [&] {
        WSnsDb::SENSOR_DATA d = row;
        d.sid = int32_t(0x82000000u + n % 30);
        d.ts = 1750000000 + n;
        d.ts_msec = 250;
        const auto t0 = Clock::now();
        if (s._db->sensor_data_add(d)) state.SkipWithError("insert failed");
        const double a = std::chrono::duration<double>(Clock::now() - t0).count();
        ours += a;
        state.SetIterationTime(a);
    };
    const auto direct_row = [&] {
        const auto t0 = Clock::now();
        direct.row(n);
        anchor += std::chrono::duration<double>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        if (n & 1) direct_row(), store_row();
        else store_row(), direct_row();
        n++;
    }
    const double ckpt = checkpoint_cpu_s() - ckpt0;
    if (in_transaction) direct.exec("COMMIT");
    state.SetItemsProcessed(n);
    state.counters["checkpoint_us"] = ckpt / n * 1e6;
    zvnbench::put_anchor(state, (ours + ckpt) / n * 1e6, anchor / n * 1e6);
    zvnbench::put_ratio_goal(state, 1.5, zvnbench::Bound::AT_MOST);
    zvnbench::set_label(state, "us a row",
                        "ours with its checkpoint thread's CPU time; anchor: the same statements through sqlite3 "
                        "(goal: ratio at most 1.5)");
}

void BM_RecorderInsert_InTransaction(benchmark::State& s) { recorder_insert(s, true); }
void BM_RecorderInsert_Autocommit(benchmark::State& s) { recorder_insert(s, false); }
void BM_RecorderFrame_InTransaction(benchmark::State& s) { recorder_frame(s, true); }
BENCHMARK(BM_RecorderInsert_InTransaction)->UseManualTime();
BENCHMARK(BM_RecorderInsert_Autocommit)->UseManualTime();
BENCHMARK(BM_RecorderFrame_InTransaction);

constexpr int ROWS_PER_COMMIT = FRAMES_PER_S * 10;

// The anchor's log checkpointed as the store's is, passively, when it has
// reached the store's length for it; true when it was.
bool direct_checkpoint(DirectDb& g) {
    if (g.log.frames < WSnsDb::LOG_CHECKPOINT_FRAMES) return false;
    check(sqlite3_wal_checkpoint_v2(g.db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr), g.db, "checkpoint");
    return true;
}

void BM_Commit10s(benchmark::State& state) {
    const bool cpu = state.range(0) != 0;
    Rig rig(2);
    App_Graph::SCR_WSNS_DB& s = rig.db_screen();
    rig.into_transaction();
    Direct d;
    if (!same_settings(state, *s._db, d.g.db)) return;
    d.exec("BEGIN");
    uint32_t n = 0, m = 0;
    double ours = 0, anchor = 0;
    int checkpoints = 0, anchor_checkpoints = 0;
    const auto store_commit = [&] {
        const double c0 = zvnbench::thread_cpu_s(), k0 = checkpoint_cpu_s();
        const auto t0 = Clock::now();
        if (!s._commit.restart(*s._db)) state.SkipWithError("commit failed");
        const double wall = ms_since(t0) / 1e3, main_cpu = zvnbench::thread_cpu_s() - c0;
        // The checkpoint it started ends, then a pass lets the rows go on.
        checkpoints += s._db->checkpoint_running();
        while (s._db->checkpoint_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        s._commit.tick(s._db.get(), s._commit.last_second() * 1000);
        const double a = cpu ? main_cpu + checkpoint_cpu_s() - k0 : wall;
        ours += a;
        state.SetIterationTime(a);
    };
    const auto direct_commit = [&] {
        const double c0 = zvnbench::thread_cpu_s();
        auto t0 = Clock::now();
        d.exec("COMMIT");
        double wall = ms_since(t0) / 1e3;
        anchor_checkpoints += direct_checkpoint(d.g);
        t0 = Clock::now();
        d.exec("BEGIN");
        wall += ms_since(t0) / 1e3;
        anchor += cpu ? zvnbench::thread_cpu_s() - c0 : wall;
    };
    for (auto _ : state) {
        for (int i = 0; i < ROWS_PER_COMMIT; i++) {
            for (char c : frame(n++)) s.parse_a_byte(c);
            d.row(m++);
        }
        zvnbench::in_turns(state, store_commit, direct_commit);
    }
    d.exec("COMMIT");
    const double k = double(state.iterations());
    state.counters["checkpoints"] = checkpoints;
    state.counters["anchor_checkpoints"] = anchor_checkpoints;
    zvnbench::put_anchor(state, ours / k * 1e3, anchor / k * 1e3);
    if (cpu)
        zvnbench::set_label(state, "CPU ms a commit",
                            "2300 rows, the commit and the log's checkpoint (the store's on its thread); "
                            "anchor: COMMIT, the same checkpoint and BEGIN through sqlite3");
    else
        zvnbench::set_label(state, "ms a commit",
                            "2300 rows, the commit alone (each side's checkpoint after it, not timed); "
                            "anchor: COMMIT and BEGIN through sqlite3");
}
BENCHMARK(BM_Commit10s)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the passes saw of the log: how often it started over after a
// checkpoint, and its greatest length in pages.
struct LogSeen {
    uint64_t restarts = 0;
    int longest_log = 0;
};

// 60 s of passes on the database tab (six commits; the log grows long and
// is checkpointed): bytes arrive at 230 frames/s before each pass; the time
// of every pass in ms goes to ms, their sum is the iteration's time.

void pump(benchmark::State& state, std::vector<double>& ms, uint64_t& dropped, uint64_t& frames, LogSeen& log) {
    constexpr uint32_t PASSES = 60000 / PASS_MS;
    Rig rig(2);
    std::string pending;
    uint32_t n = 0;
    double total_ms = 0;
    int log_frames = 0;
    for (uint32_t p = 0; p < PASSES; p++) {
        const uint32_t due = uint32_t(uint64_t(p + 1) * PASS_MS * FRAMES_PER_S / 1000);
        while (n < due) pending += frame(n++);
        for (char c : pending) {
            if (the_uart_queue.count() == the_uart_queue.capacity()) dropped++;
            the_uart_queue.push(uint8_t(c));
        }
        pending.clear();
        const auto t0 = std::chrono::steady_clock::now();
        rig.pass();
        const double d = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ms.push_back(d);
        total_ms += d;
        if (const WSnsDb* db = rig.db_screen()._db.get()) {
            log.restarts += db->log_frames() < log_frames;
            log_frames = db->log_frames();
            log.longest_log = std::max(log.longest_log, log_frames);
        }
    }
    frames += n;
    state.SetIterationTime(total_ms / 1e3);
}

// Several runs of pump(): the longest pass and the p99 of all of them
// against the goal.
void BM_PumpPass230fps(benchmark::State& state) {
    constexpr double GOAL_MS = 16;
    std::vector<double> ms;
    uint64_t dropped = 0, frames = 0;
    LogSeen log;
    for (auto _ : state) pump(state, ms, dropped, frames, log);
    const double p99 = quantile(ms, 0.99); // sorts ms
    zvnbench::put_goal(state, ms.back(), GOAL_MS);
    zvnbench::put_goal(state, p99, GOAL_MS, "p99");
    zvnbench::put_goal(state, double(dropped), 0, "dropped", zvnbench::Bound::AT_MOST);
    state.counters["p50_pass_ms"] = quantile(ms, 0.5);
    state.counters["frames"] = double(frames);
    state.counters["log_restarts"] = double(log.restarts);
    state.counters["longest_log_pages"] = double(log.longest_log);
    zvnbench::set_label(state, "ms a pass",
                        "longest pass (and p99) of all runs (goal: under 16 ms each, none dropped; "
                        "log_restarts: the log checkpointed and started over)",
                        {{"dropped", "bytes"}});
}
BENCHMARK(BM_PumpPass230fps)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
