// The graph view of the database screen, each measure beside an anchor in
// the same run; p50, p90 and max in ms, x_goal = p90 over the goal.
//
// - DayGraph/z: a day of one node from the year database (one row a minute,
//   graph_year_db.hpp) from the query to the frame buffer as the 24-hour
//   screen does it: raw slots emptied, the ordered day query into them, the
//   rebuild at zoom z, plot_graph (goal 20 ms). Anchor: the same day's rows
//   read through the sqlite3 C API alone.
// - Plot/z: plot_graph of a filled day (the frame buffer only). Anchor: one
//   fill of the graph area.
// - Preview/db: plot_day_preview on a day of one row a second (db 0) and on
//   the year database (db 1) (goal 10 ms). Anchor: the same day through
//   ORDER BY random() LIMIT 512, the plain form of a random sample, read
//   through the sqlite3 C API.
// On the year database every iteration reads a node and day no iteration
// of the process read before.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/graph/app_graph.hpp"
#include "apps/graph/scr_wsns_view.hpp"
#include "bench/graph_bench.hpp"
#include "core/settings/zvn_nvm.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_cwd.hpp"

namespace fs = std::filesystem;
using namespace benchyear;
using View = App_Graph::SCR_WSNS_DB::_VIEW;

namespace {


// Three days of one node at one row a second, built once beside the year
// database.
constexpr uint32_t DENSE_SID = 0x810B0001u;
constexpr int DENSE_DAYS = 3;
const std::string& dense_db() {
    static const std::string path = [] {
        fs::path p = bench_dir() / "graph_view_1hz.sqlite";
        if (fs::exists(p)) return p.string();
        fs::path tmp = p;
        tmp += ".part";
        fs::remove(tmp);
        std::fprintf(stderr, "building %s (%d rows)...\n", p.c_str(), int(DENSE_DAYS * DAY));
        {
            DirectDb g(tmp.string());
            g.exec("PRAGMA synchronous = OFF");
            g.exec("BEGIN");
            const int64_t t0 = year_start();
            Stmt ins(g.db, WSnsDb::SQL::DATA_INSERT);
            for (int64_t s = 0; s < DENSE_DAYS * DAY; s++) {
                WSnsDb::SENSOR_DATA d = sample(DENSE_SID, t0 + s, s);
                fill_calendar(d);
                bind_data(ins.st, d);
                ins.step();
                sqlite3_reset(ins.st);
            }
            WSnsDb::SENSOR_DATA last = sample(DENSE_SID, t0 + DENSE_DAYS * DAY - 1, 0);
            Stmt l(g.db, WSnsDb::SQL::LAST_REPLACE);
            bind_last(l.st, last);
            l.step();
            g.exec("COMMIT");
            g.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        fs::rename(tmp, p);
        return p.string();
    }();
    return path;
}

// The graph app on its Sensor Graph tab with the given database file in
// place of its own.
struct Rig : GraphRig {
    explicit Rig(const std::string& db) : GraphRig(2, "graph_view_log") {
        auto store = std::make_unique<WSnsDb>();
        if (store->open(db.c_str())) screen()._db = std::move(store);
    }
    App_Graph::SCR_WSNS_DB& screen() { return scr(); }
    View& view() { return *screen()._view; }
    bool ok() { return app->_hndlr_dc && screen()._db && screen()._db->is_open(); }
};

struct NodeDay {
    uint32_t sid;
    int64_t first;
};
int s_next = 0; // shared by every benchmark of the process
NodeDay year_day() {
    const int n = s_next++;
    const int node = n % NODES;
    const int day = (n / NODES * 41 + node * 13 + 5) % 364;
    return {SID_BASE + uint32_t(node), year_start() + int64_t(day) * DAY};
}
int s_next_dense = 0;
NodeDay dense_day() { return {DENSE_SID, year_start() + int64_t(s_next_dense++ % DENSE_DAYS) * DAY}; }

struct Spread {
    std::vector<double> ms;
    double p(double q) { return quantile(ms, q); }
    void put(benchmark::State& state, const std::string& who) { put_spread(state, who, ms); }
};

void report(benchmark::State& state, Spread& view, Spread& anchor, double goal_ms) {
    view.put(state, "view");
    anchor.put(state, "anchor");
    state.counters["x_anchor_p90"] = view.p(0.9) / anchor.p(0.9);
    state.counters["x_goal"] = view.p(0.9) / goal_ms;
}

// The 24-hour screen's query and plot of one day; the ms of the query.
double s_query_ms = 0;
int day_graph(View& v, WSnsDb& db, const NodeDay& q, uint8_t z) {
    v._t0 = uint64_t(q.first);
    v._t1 = v._t0 + DAY;
    v._offset = 0;
    v._pick_slot = -1;
    v._clear_raw();
    int n = 0;
    const auto t0 = Clock::now();
    db.query_sensor_data(
        q.sid, uint64_t(q.first), uint64_t(q.first + DAY - 1),
        [&](WSnsDb::SENSOR_DATA& d) {
            const int64_t s = *d.ts - q.first;
            if (s >= 0 && s < DAY) v._raw[int(s)] = d;
            n++;
        },
        1);
    s_query_ms = ms_since(t0);
    v._rebuild(z);
    v.plot_graph(false);
    return n;
}

void BM_DayGraph(benchmark::State& state) {
    const uint8_t z = uint8_t(state.range(0));
    Rig rig(big_db());
    if (!rig.ok()) {
        state.SkipWithError("no database");
        return;
    }
    DirectDb direct(big_db());
    Spread view, anchor, query, rest;
    int rows = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        rows = day_graph(rig.view(), *rig.screen()._db, year_day(), z);
        const double a = ms_since(t0);
        view.ms.push_back(a);
        query.ms.push_back(s_query_ms);
        rest.ms.push_back(a - s_query_ms);
        state.SetIterationTime(a / 1000);
        t0 = Clock::now();
        const NodeDay q = year_day();
        direct_day(direct.db, WSnsDb::SQL::DATA_RANGE[1], q.sid, q.first);
        anchor.ms.push_back(ms_since(t0));
    }
    report(state, view, anchor, 20);
    query.put(state, "query");
    rest.put(state, "slots_bins_plot");
    state.counters["rows"] = rows;
    state.SetLabel("query to frame buffer, one row a minute (goal view_p90 < 20 ms)");
}
BENCHMARK(BM_DayGraph)->Arg(1)->Arg(192)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Plot(benchmark::State& state) {
    const uint8_t z = uint8_t(state.range(0));
    Rig rig(big_db());
    if (!rig.ok()) {
        state.SkipWithError("no database");
        return;
    }
    View& v = rig.view();
    day_graph(v, *rig.screen()._db, year_day(), z);
    v._offset = v._n_bins / 2 - View::COLUMNS / 2;
    Spread view, anchor;
    for (auto _ : state) {
        auto t0 = Clock::now();
        v.plot_graph(false);
        const double a = ms_since(t0);
        view.ms.push_back(a);
        state.SetIterationTime(a / 1000);
        const ZVNARD::Rect& r = v._area_graph;
        t0 = Clock::now();
        M5.Lcd.fillRect(r.x, r.y, r.w, r.h, ZVNARD::RGBA(0xF8, 0xF8, 0xF8));
        anchor.ms.push_back(ms_since(t0));
    }
    report(state, view, anchor, 20);
    state.SetLabel("plot_graph of a day");
}
BENCHMARK(BM_Plot)->Arg(1)->Arg(192)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Preview(benchmark::State& state) {
    const bool dense = state.range(0) == 0;
    const std::string& path = dense ? dense_db() : big_db();
    Rig rig(path);
    if (!rig.ok()) {
        state.SkipWithError("no database");
        return;
    }
    DirectDb direct(path);
    Spread view, anchor;
    int rows = 0;
    for (auto _ : state) {
        NodeDay q = dense ? dense_day() : year_day();
        ZVNSYS::ZvnLocalTime lt;
        lt.set_epoch(uint64_t(q.first));
        auto t0 = Clock::now();
        rig.view().plot_day_preview(q.sid, lt.year, lt.month, lt.day);
        const double a = ms_since(t0);
        view.ms.push_back(a);
        state.SetIterationTime(a / 1000);
        q = dense ? dense_day() : year_day();
        t0 = Clock::now();
        rows = direct_day(direct.db, WSnsDb::SQL::DATA_RANGE[2], q.sid, q.first);
        anchor.ms.push_back(ms_since(t0));
    }
    if (rig.view()._bins_with_data == 0) state.SkipWithError("the preview found no rows");
    report(state, view, anchor, 10);
    state.counters["rows"] = rows;
    state.SetLabel(std::string(dense ? "one row a second" : "one row a minute") +
                   " (goal view_p90 < 10 ms; anchor: ORDER BY random() LIMIT 512)");
}
BENCHMARK(BM_Preview)->Arg(0)->Arg(1)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
