// The 24-hour sub-screen on the year database (graph_year_db.hpp), driven
// through a started graph app, each against an anchor in the same run.
//
// - DayView/z: query_sensor_data_and_plot() of a node and day no iteration
//   read before (raw slots reset, one ranged query, bins at zoom z, drawn);
//   the anchor is the store's bare query of another such day into nothing.
// - DaySearch: "<<" or ">>" (the search statement, then the found day
//   queried and drawn); the anchor is the search statement alone through
//   sqlite3.
// Counters: p50, p90 and max in ms, x_goal = p90 over 10 ms, and the bytes
// a line at 115200 baud (11.52 bytes a millisecond) brings during the
// longest run and one 6 ms pass: rx_bytes_max. The port's poll takes only
// what its 512-byte ring has room for and the screen empties the received
// queue on every pass, so the queue itself never overflows; the rest waits
// in the tty's 4096-byte kernel buffer (the adapter layer holds 64 KiB).
// dropped_115200 is what would not fit there (goal 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apps/graph/app_graph.hpp"
#include "apps/graph/scr_wsns_graphs.hpp"
#include "bench/graph_year_db.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_cwd.hpp"

using namespace benchyear;
using Scr = App_Graph::SCR_WSNS_DB;

namespace {

constexpr uint32_t PASS_MS = 6;
constexpr double BYTES_PER_MS = 115200.0 / 10 / 1000;
constexpr double TTY_BUFFER = 4096;

// The graph app on the database tab over a hard link to the year database.
struct Rig {
    std::unique_ptr<App_Graph> app;
    Rig() {
        const fs::path log = bench_dir() / "graph_views_log";
        std::error_code ec;
        fs::remove_all(log, ec);
        fs::create_directories(log);
        fs::create_hard_link(big_db(), log / "zvnkestra_WSns.sqlite");
        ZVNSYS::TestClock::enable(1000000);
        ZVN::the_cwd._dir_log.resize(0);
        ZVN::the_cwd._dir_log << log.c_str();
        ZVN::the_cwd._filename_exe = L"zvnkestra";
        the_uart_queue.recreate(512);
        app = std::make_unique<App_Graph>(2);
        app->setup();
        pass();
    }
    ~Rig() {
        app.reset();
        ZVNSYS::TestClock::disable();
    }
    void pass() {
        ZVNSYS::TestClock::advance(PASS_MS);
        app->loop();
    }
    Scr& scr() { return static_cast<Scr&>(*app->_hndlr_dc); }
    // The 24-hour screen on a node and day.
    Scr::subscr_24hrs* day(uint32_t sid, int64_t t) {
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

// The n-th node and day: consecutive n walk the nodes, each turn another
// day (never the first or the last of the year, so both searches find one).
struct NodeDay {
    uint32_t sid;
    int64_t first;
};
NodeDay node_day(int n) {
    const int node = n % NODES;
    const int day = 1 + (n / NODES * 41 + node * 13 + 7) % 362;
    return {SID_BASE + uint32_t(node), year_start() + int64_t(day) * DAY + 3600};
}
int s_next = 0;

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void put(benchmark::State& state, const std::string& who, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters[who + "_p50"] = ms[ms.size() / 2];
    state.counters[who + "_p90"] = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    state.counters[who + "_max"] = ms.back();
}

void put_goal(benchmark::State& state, std::vector<double> view, std::vector<double> anchor) {
    put(state, "view", view);
    put(state, "anchor", anchor);
    std::sort(view.begin(), view.end());
    std::sort(anchor.begin(), anchor.end());
    const size_t p90 = std::min(view.size() - 1, view.size() * 9 / 10);
    state.counters["x_goal"] = view[p90] / 10.0;
    state.counters["x_anchor_p90"] = view[p90] / anchor[p90];
    const double rx = (view.back() + PASS_MS) * BYTES_PER_MS;
    state.counters["rx_bytes_max"] = rx;
    state.counters["dropped_115200"] = std::max(0.0, rx - TTY_BUFFER);
}

void BM_DayView(benchmark::State& state) {
    Rig rig;
    const uint8_t zoom = uint8_t(state.range(0));
    std::vector<double> view, anchor;
    for (auto _ : state) {
        NodeDay q = node_day(s_next++);
        Scr::subscr_24hrs* d = rig.day(q.sid, q.first);
        if (!d) {
            state.SkipWithError("no 24-hour screen");
            return;
        }
        Scr::_VIEW& v = *rig.scr()._view;
        if (v._zoom != zoom) v._rebuild(zoom);
        q = node_day(s_next++);
        ZVNSYS::ZvnLocalTime lt;
        lt.set_epoch(uint64_t(q.first));
        rig.scr()._sel = {&rig.scr(), q.sid, lt.year, lt.month, lt.day, {}, {}, false};
        auto t0 = Clock::now();
        d->query_sensor_data_and_plot();
        const double a = ms_since(t0);
        view.push_back(a);
        state.SetIterationTime(a / 1e3);
        q = node_day(s_next++);
        const int64_t mid = q.first - 3600;
        int rows = 0;
        t0 = Clock::now();
        rig.scr()._db->query_sensor_data(q.sid, uint64_t(mid), uint64_t(mid + DAY - 1),
                                         [&](WSnsDb::SENSOR_DATA&) { rows++; }, 0);
        anchor.push_back(ms_since(t0));
        benchmark::DoNotOptimize(rows);
    }
    put_goal(state, view, anchor);
    state.SetLabel("zoom " + std::to_string(zoom) + " (goal view_p90 < 10 ms)");
}
BENCHMARK(BM_DayView)->Arg(1)->Arg(192)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DaySearch(benchmark::State& state) {
    Rig rig;
    std::vector<double> view, anchor;
    DirectDb g(big_db());
    bool next = false;
    for (auto _ : state) {
        const NodeDay q = node_day(s_next++);
        Scr::subscr_24hrs* d = rig.day(q.sid, q.first);
        if (!d) {
            state.SkipWithError("no 24-hour screen");
            return;
        }
        d->query_sensor_data_and_plot(); // the day the search starts from, not timed
        next = !next;
        auto t0 = Clock::now();
        d->day_with_data(next);
        const double a = ms_since(t0);
        view.push_back(a);
        state.SetIterationTime(a / 1e3);
        const NodeDay r = node_day(s_next++);
        const int64_t mid = r.first - 3600;
        t0 = Clock::now();
        Stmt st(g.db, next ? WSnsDb::SQL::NEXT_DAY_MIN : WSnsDb::SQL::PREV_DAY_MAX);
        sqlite3_bind_int(st.st, 1, int32_t(r.sid));
        if (next) {
            sqlite3_bind_int64(st.st, 2, mid + DAY);
            sqlite3_bind_int64(st.st, 3, 253402300799);
        } else {
            sqlite3_bind_int64(st.st, 2, mid - 1);
        }
        if (st.step()) benchmark::DoNotOptimize(sqlite3_column_int64(st.st, 0));
        anchor.push_back(ms_since(t0));
    }
    put_goal(state, view, anchor);
    state.SetLabel("search, then the found day queried and drawn (goal view_p90 < 10 ms)");
}
BENCHMARK(BM_DaySearch)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
