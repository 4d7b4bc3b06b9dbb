// The 24-hour sub-screen on the year database (graph_year_db.hpp), driven
// through a started graph app, each against an anchor in the same run on a
// direct connection set up as the store's.
//
// - DayView/z: query_sensor_data_and_plot() of a node and day no iteration
//   read before (raw slots reset, one ranged query, bins at zoom z, drawn);
//   the anchor reads another such day's rows through the sqlite3 C API.
// - DaySearch: "<<" or ">>" (the search statement, then the found day
//   queried and drawn); the anchor runs the search statement and reads the
//   found day's rows through the sqlite3 C API. Each side's starting day
//   is read just before, not timed, so both start equally warm.
// Counters: p50, p90 and max in ms; ours and anchor the p90s, ratio = ours
// / anchor, ours against the goal (under 10 ms); and the bytes a line at
// 115200 baud (11.52 bytes a millisecond) brings during the longest run
// and one 6 ms pass: rx_bytes_max. The port's poll takes only what its
// 512-byte ring has room for and the screen empties the received queue on
// every pass, so the queue itself never overflows; the rest waits in the
// tty's 4096-byte kernel buffer (the adapter layer holds 64 KiB).
// ours_dropped_115200 is what would not fit there (goal: none). The two
// sides take turns at going first.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "apps/graph/scr_wsns_graphs.hpp"
#include "bench/anchor.hpp"
#include "bench/graph_bench.hpp"

using namespace benchyear;
using Scr = App_Graph::SCR_WSNS_DB;

namespace {

constexpr double TTY_BUFFER = 4096;

// The graph app on the database tab over the year database.
struct Rig : GraphRig {
    Rig() : GraphRig(2, "graph_views_log", true) {}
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

void BM_DayView(benchmark::State& state) {
    Rig rig;
    DirectDb g(big_db());
    if (!rig.scr()._db || !same_settings(state, *rig.scr()._db, g.db)) return;
    const uint8_t zoom = uint8_t(state.range(0));
    std::vector<double> view, anchor;
    for (auto _ : state) {
        const NodeDay q = node_day(s_next++);
        Scr::subscr_24hrs* d = rig.day_screen(q.sid, q.first);
        if (!d) {
            state.SkipWithError("no 24-hour screen");
            return;
        }
        Scr::_VIEW& v = *rig.scr()._view;
        if (v._zoom != zoom) v._rebuild(zoom);
        const auto ours = [&] {
            const NodeDay o = node_day(s_next++);
            ZVNSYS::ZvnLocalTime lt;
            lt.set_epoch(uint64_t(o.first));
            rig.scr()._sel = {&rig.scr(), o.sid, lt.year, lt.month, lt.day, {}, {}, false};
            const auto t0 = Clock::now();
            d->query_sensor_data_and_plot();
            const double a = ms_since(t0);
            view.push_back(a);
            state.SetIterationTime(a / 1e3);
        };
        const auto direct_side = [&] {
            const NodeDay r = node_day(s_next++);
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(direct_day(g.db, WSnsDb::SQL::DATA_RANGE[0], r.sid, r.first - 3600));
            anchor.push_back(ms_since(t0));
        };
        zvnbench::in_turns(state, ours, direct_side);
    }
    put_pass_goal(state, "view", view, anchor, "dropped_115200", TTY_BUFFER,
                  "zoom " + std::to_string(zoom) + "; anchor: another such day's rows through sqlite3");
}
BENCHMARK(BM_DayView)->Arg(1)->Arg(192)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DaySearch(benchmark::State& state) {
    Rig rig;
    std::vector<double> view, anchor;
    DirectDb g(big_db());
    if (!rig.scr()._db || !same_settings(state, *rig.scr()._db, g.db)) return;
    bool next = false;
    for (auto _ : state) {
        const NodeDay q = node_day(s_next++), r = node_day(s_next++);
        Scr::subscr_24hrs* d = rig.day_screen(q.sid, q.first);
        if (!d) {
            state.SkipWithError("no 24-hour screen");
            return;
        }
        // The days the searches start from, read before, not timed.
        const int64_t mid = r.first - 3600;
        d->query_sensor_data_and_plot();
        benchmark::DoNotOptimize(direct_day(g.db, WSnsDb::SQL::DATA_RANGE[0], r.sid, mid));
        // The direction changes every other search, so that each side goes
        // first in both directions.
        if (state.iterations() % 2 == 0) next = !next;
        const auto ours = [&] {
            const auto t0 = Clock::now();
            d->day_with_data(next);
            const double a = ms_since(t0);
            view.push_back(a);
            state.SetIterationTime(a / 1e3);
        };
        const auto direct_side = [&] {
            const auto t0 = Clock::now();
            Stmt st(g.db, next ? WSnsDb::SQL::NEXT_DAY_MIN : WSnsDb::SQL::PREV_DAY_MAX);
            sqlite3_bind_int(st.st, 1, int32_t(r.sid));
            if (next) {
                sqlite3_bind_int64(st.st, 2, mid + DAY);
                sqlite3_bind_int64(st.st, 3, 253402300799);
            } else {
                sqlite3_bind_int64(st.st, 2, mid - 1);
            }
            if (st.step() && sqlite3_column_type(st.st, 0) != SQLITE_NULL) {
                // The found day's rows, from its local midnight.
                const time_t found = time_t(sqlite3_column_int64(st.st, 0));
                struct tm lt{};
                localtime_r(&found, &lt);
                lt.tm_hour = lt.tm_min = lt.tm_sec = 0;
                lt.tm_isdst = -1;
                benchmark::DoNotOptimize(direct_day(g.db, WSnsDb::SQL::DATA_RANGE[0], r.sid, int64_t(mktime(&lt))));
            }
            anchor.push_back(ms_since(t0));
        };
        zvnbench::in_turns(state, ours, direct_side);
    }
    put_pass_goal(state, "view", view, anchor, "dropped_115200", TTY_BUFFER,
                  "search, then the found day queried and drawn; anchor: the search and the day's rows through sqlite3");
}
BENCHMARK(BM_DaySearch)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
