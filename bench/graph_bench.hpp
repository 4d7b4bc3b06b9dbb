#pragma once
// What the graph app's benchmarks share: wall milliseconds and their p50,
// p90 and max counters, a day's rows and the day preview's sample read
// through the sqlite3 C API, the checks that an anchor's connection is set
// up as the store's and runs the statements the program runs, the CPU time
// of the store's checkpoint thread, and the graph app started on the
// virtual clock over a log folder of its own.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apps/graph/app_graph.hpp"
#include "apps/graph/scr_wsns_db.hpp"
#include "apps/graph/scr_wsns_graphs.hpp"
#include "apps/graph/wsns_checkpoint.hpp"
#include "bench/anchor.hpp"
#include "bench/graph_year_db.hpp"
#include "bench/task_cpu.hpp"
#include "core/settings/zvn_nvm.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_cwd.hpp"

namespace benchyear {

using Clock = std::chrono::steady_clock;
inline double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The q-quantile of ms (sorted in place); 0 for no times.
inline double quantile(std::vector<double>& ms, double q) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(double(ms.size()) * q))];
}

// who_p50, who_p90 and who_max of a run's times in ms.
inline void put_spread(benchmark::State& state, const std::string& who, std::vector<double> ms) {
    if (ms.empty()) return;
    state.counters[who + "_p50"] = quantile(ms, 0.5);
    state.counters[who + "_p90"] = quantile(ms, 0.9);
    state.counters[who + "_max"] = ms.back();
}

// False, and the benchmark stops with an error, when the anchor's
// connection reports other settings than the store's.
inline bool same_settings(benchmark::State& state, WSnsDb& store, sqlite3* anchor) {
    const std::string d = settings_differ(store.db()->getHandle(), anchor);
    if (d.empty()) return true;
    state.SkipWithError(("the anchor's connection is set up otherwise than the store's: " + d).c_str());
    return false;
}

// The texts of the statements db starts while f runs, in order.
template <class F>
std::vector<std::string> statements_run(sqlite3* db, F&& f) {
    std::vector<std::string> texts;
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void* out, void* st, void*) {
            static_cast<std::vector<std::string>*>(out)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(st)));
            return 0;
        },
        &texts);
    f();
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    return texts;
}

// False, and the benchmark stops with an error, when ours (on the store's
// connection) starts other statements than the anchor (on its own).
template <class A, class B>
bool same_statements(benchmark::State& state, WSnsDb& store, A&& ours, sqlite3* anchor, B&& direct) {
    const std::vector<std::string> a = statements_run(store.db()->getHandle(), ours);
    const std::vector<std::string> b = statements_run(anchor, direct);
    if (a == b) return true;
    std::string why = "the program runs other statements than its anchor:";
    for (const auto* side : {&a, &b}) {
        why += side == &a ? " ours" : "; the anchor";
        for (const std::string& t : *side) why += " [" + t + "]";
    }
    state.SkipWithError(why.c_str());
    return false;
}

// CPU seconds the store's checkpoint threads have run so far (0 before the
// first): read while the store is open, as a thread's count ends with it.
inline double checkpoint_cpu_s() {
    return std::max(0.0, zvnbench::cpu_ns(getpid(), WSnsCheckpointer::THREAD_NAME)) / 1e9;
}

// The current row of st, each field read as the store reads it; true when
// it has a value.
inline bool direct_row(sqlite3_stmt* st, int64_t* ts = nullptr) {
    WSnsDb::SENSOR_DATA d;
    d.sid = sqlite3_column_int(st, 1);
    d.ts = sqlite3_column_int64(st, 2);
    d.ts_msec = sqlite3_column_int(st, 3);
    d.year = sqlite3_column_int(st, 4);
    d.month = sqlite3_column_int(st, 5);
    d.day = sqlite3_column_int(st, 6);
    d.hour = sqlite3_column_int(st, 7);
    for (int c = 8; c < 24; c++) {
        if (sqlite3_column_type(st, c) == SQLITE_NULL) continue;
        if (c >= 12 && c <= 15) benchmark::DoNotOptimize(sqlite3_column_double(st, c));
        else benchmark::DoNotOptimize(sqlite3_column_int(st, c));
    }
    d.value = sqlite3_column_double(st, 12);
    benchmark::DoNotOptimize(d);
    if (ts) *ts = *d.ts;
    return bool(d.value);
}

// The current row of st, a sensor_last row by column position, read as the
// node list reads it.
inline void direct_last_row(sqlite3_stmt* st) {
    WSnsDb::SENSOR_DATA d;
    d.sid = sqlite3_column_int(st, 0);
    d.ts = sqlite3_column_int64(st, 1);
    d.lid = sqlite3_column_int(st, 2);
    d.lqi = sqlite3_column_int(st, 3);
    d.pkt_type = sqlite3_column_int(st, 4);
    d.value = sqlite3_column_double(st, 5);
    for (int c = 6; c < 12; c++)
        if (sqlite3_column_type(st, c) != SQLITE_NULL)
            benchmark::DoNotOptimize(c <= 8 ? sqlite3_column_double(st, c) : sqlite3_column_int(st, c));
    benchmark::DoNotOptimize(d);
}

// The rows of sid from first for a day through sql (one of DATA_RANGE),
// each field read as the store reads it; the rows with a value.
inline int direct_day(sqlite3* db, WSnsSql sql, uint32_t sid, int64_t first) {
    Stmt st(db, sql);
    sqlite3_bind_int(st.st, 1, int32_t(sid));
    sqlite3_bind_int64(st.st, 2, first);
    sqlite3_bind_int64(st.st, 3, first + DAY - 1);
    int n = 0;
    while (st.step()) n += direct_row(st.st);
    return n;
}

// The day preview's sample of sid's day from first done directly: the same
// probe and index seeks as the store's (SAMPLE_ statements, the seek
// prepared once and rebound), or the whole ordered day when it holds no
// more than SAMPLE_ROWS rows; the rows with a value.
inline int direct_sample_seeks(sqlite3* db, uint32_t sid, int64_t first) {
    const int64_t last = first + DAY - 1;
    const auto bound = [&](WSnsSql sql) {
        auto st = std::make_unique<Stmt>(db, sql);
        sqlite3_bind_int(st->st, 1, int32_t(sid));
        sqlite3_bind_int64(st->st, 2, first);
        sqlite3_bind_int64(st->st, 3, last);
        return st;
    };
    {
        auto probe = bound(WSnsDb::SQL::SAMPLE_PROBE);
        sqlite3_bind_int64(probe->st, 4, WSnsDb::SAMPLE_ROWS);
        if (!probe->step()) return direct_day(db, WSnsDb::SQL::DATA_RANGE[1], sid, first);
    }
    int64_t hi = 0;
    {
        auto q = bound(WSnsDb::SQL::SAMPLE_LAST);
        if (!q->step()) return 0;
        hi = sqlite3_column_int64(q->st, 0);
    }
    auto seek = bound(WSnsDb::SQL::SAMPLE_SEEK);
    constexpr int64_t STEPS = WSnsDb::SAMPLE_ROWS - 1;
    int64_t lo = 0, prev = 0;
    int n = 0;
    for (int64_t k = 0; k < int64_t(WSnsDb::SAMPLE_ROWS); k++) {
        int64_t from = first;
        if (k > 0) {
            if (prev >= hi) break;
            const int64_t span = hi - lo;
            from = std::max(prev + 1, lo + span / STEPS * k + span % STEPS * k / STEPS);
        }
        sqlite3_reset(seek->st);
        sqlite3_bind_int64(seek->st, 2, from);
        if (!seek->step()) break;
        n += direct_row(seek->st, &prev);
        if (k == 0) lo = prev;
    }
    return n;
}

// direct_sample_seeks in one read transaction, as the library is best
// used: a statement stepped alone begins and ends a transaction of its own
// each time (file locks and checks for every seek).
inline int direct_sample(sqlite3* db, uint32_t sid, int64_t first) {
    const bool own = sqlite3_get_autocommit(db) != 0;
    if (own) check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "BEGIN");
    const int n = direct_sample_seeks(db, sid, first);
    if (own) check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "COMMIT");
    return n;
}

// The folder name beside the benchmark, emptied.
inline fs::path fresh_folder(const char* name) {
    const fs::path d = bench_dir() / name;
    std::error_code ec;
    fs::remove_all(d, ec);
    fs::create_directories(d);
    return d;
}

// The graph app on one tab, on the virtual clock, with the fresh folder
// log_name as its log folder (where its database lives); with year_db that
// database is a hard link to the year database. Its settings file stays out
// of the working folder.
struct GraphRig {
    static constexpr uint32_t PASS_MS = 6;
    std::unique_ptr<App_Graph> app;
    std::string settings;
    GraphRig(int tab, const char* log_name, bool year_db = false) {
        const fs::path log = fresh_folder(log_name);
        if (year_db) fs::create_hard_link(big_db(), log / "zvnkestra_WSns.sqlite");
        settings = (log / "stgs.sav").string();
        zvnsettings_save_filepath = settings.c_str();
        ZVNSYS::TestClock::enable(1000000);
        ZVN::the_cwd._dir_log.resize(0);
        ZVN::the_cwd._dir_log << log.c_str();
        ZVN::the_cwd._filename_exe = L"zvnkestra";
        the_uart_queue.recreate(512);
        app = std::make_unique<App_Graph>(tab);
        app->setup();
        pass();
    }
    ~GraphRig() {
        app.reset();
        ZVNSYS::TestClock::disable();
        zvnsettings_save_filepath = nullptr;
    }
    GraphRig(const GraphRig&) = delete;
    GraphRig& operator=(const GraphRig&) = delete;
    void pass() {
        ZVNSYS::TestClock::advance(PASS_MS);
        app->loop();
    }
    App_Graph::SCR_WSNS_DB& scr() { return static_cast<App_Graph::SCR_WSNS_DB&>(*app->_hndlr_dc); }
    // The 24-hour screen on a node and day (t: any time of that local day).
    App_Graph::SCR_WSNS_DB::subscr_24hrs* day_screen(uint32_t sid, int64_t t) {
        using Scr = App_Graph::SCR_WSNS_DB;
        Scr& s = scr();
        if (!s._db) return nullptr;
        ZVNSYS::ZvnLocalTime lt;
        lt.set_epoch(uint64_t(t));
        s._sel.sid = sid;
        s._sel.year = lt.year;
        s._sel.month = lt.month;
        s._sel.day = lt.day;
        s._db->query_oldest_and_newest(sid, s._sel.oldest, s._sel.newest);
        if (s._current != Scr::SUB_24HRS) {
            s._requested = Scr::SUB_24HRS;
            pass();
        }
        if (s._current != Scr::SUB_24HRS) return nullptr;
        return static_cast<Scr::subscr_24hrs*>(s._hndlr_dc.get());
    }
};

// The screen's times and the anchor's (who_p50 ... anchor_max); ours and
// anchor the two p90, ours against the 10 ms goal; the bytes 115200 baud
// brings in during the longest pass (rx_bytes_max), and of them what the
// room cannot hold as ours_dropped (goal: none). The label: text, the unit
// p90 ms, dropped in bytes.
inline void put_pass_goal(benchmark::State& state, const std::string& who, std::vector<double> ms,
                          std::vector<double> anchor, const char* dropped, double room, const std::string& text) {
    if (ms.empty() || anchor.empty()) return;
    put_spread(state, who, ms);
    put_spread(state, "anchor", anchor);
    const double p90 = state.counters[who + "_p90"];
    zvnbench::put_anchor(state, p90, state.counters["anchor_p90"]);
    zvnbench::put_goal(state, p90, 10);
    const double rx = (state.counters[who + "_max"] + GraphRig::PASS_MS) * (115200.0 / 10 / 1000);
    state.counters["rx_bytes_max"] = rx;
    zvnbench::put_goal(state, std::max(0.0, rx - room), 0, dropped, zvnbench::Bound::AT_MOST);
    zvnbench::set_label(state, "p90 ms", text, {{dropped, "bytes"}});
}

} // namespace benchyear
