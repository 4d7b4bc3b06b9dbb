// The graph view of the database screen, each measure beside an anchor in
// the same run, the two taking turns at going first; p50, p90 and max in
// ms. Every direct connection is set up as the store's (the benchmark
// stops with an error when the settings the two report differ).
//
// - DayGraph/z: a day of one node from the year database (one row a minute,
//   graph_year_db.hpp) from the query to the frame buffer as the 24-hour
//   screen does it: raw slots emptied, the ordered day query into them, the
//   rebuild at zoom z, plot_graph (goal: under 20 ms). Anchor: the same
//   day's rows read through the sqlite3 C API alone.
// - Plot/z: plot_graph of a filled day (the frame buffer only). Anchor: one
//   fill of the graph area.
// - Preview/db: plot_day_preview on a day of one row a second (db 0) and on
//   the year database (db 1) (goal: under 10 ms). Anchor: the store's probe
//   and index seeks for the same kind of day, made directly through the
//   sqlite3 C API in one read transaction.
//   These three report ours and anchor as the p90s.
// - DayGraphNodes/n: the 24-hour screen's whole path (the day's query, raw
//   slots, bins at zoom 1, plot_graph, the texts) on a database of n nodes
//   at one row a minute, over a year (500 nodes: see node_days()). Warm:
//   the day is read once through each connection before it is timed.
//   Anchor: the same day's rows through the sqlite3 C API; beside them the
//   store's own query of the day, so that ours_store_query (the screen's
//   p50 over the store query's) shows what the screen adds to its query
//   (goal: at most 1.2). ours and anchor are the p50s; at 500 nodes the
//   screen's p90 has a goal too (under 10 ms). The three take turns at
//   going first.
// - ScreenMemory: resident MB with the 24-hour screen showing a day of one
//   row a minute; anchor: the root menu in the same process. Goal:
//   ours_over, the MB over the anchor, at most 10.
// - RecordingSoak: the database screen with the 24-hour screen on today
//   while 132 rows/s arrive (30 nodes), SOAK_MINUTES minutes of program
//   time in 50 ms passes; the resident memory split into our heap, SQLite's
//   heap (its page cache) and the mapped files, in MB a minute over the
//   first and the last ten minutes (the minutes also go to stderr). The
//   24-hour screen keeps a record a second of its node (a day at most):
//   ours is what our heap takes beside those records over the last ten
//   minutes; goal: flat (at most 1 KB a minute).
// On the year database every iteration reads a node and day no iteration
// of the process read before.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/graph/app_graph.hpp"
#include "apps/graph/scr_wsns_view.hpp"
#include "bench/anchor.hpp"
#include "bench/graph_bench.hpp"
#include "core/settings/zvn_nvm.hpp"
#include "apps/graph/scr_wsns_graphs.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/shell_rootmenu/app_rootmenu.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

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

// ours and anchor the two p90s, ratio = ours / anchor; ours against
// goal_ms unless it is 0.
void report(benchmark::State& state, Spread& view, Spread& anchor, double goal_ms) {
    zvnbench::put_anchor(state, view.p(0.9), anchor.p(0.9));
    if (goal_ms > 0) zvnbench::put_goal(state, view.p(0.9), goal_ms);
    view.put(state, "view");
    anchor.put(state, "anchor");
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
    if (!same_settings(state, *rig.screen()._db, direct.db)) return;
    Spread view, anchor, query, rest;
    int rows = 0;
    const auto ours = [&] {
        const auto t0 = Clock::now();
        rows = day_graph(rig.view(), *rig.screen()._db, year_day(), z);
        const double a = ms_since(t0);
        view.ms.push_back(a);
        query.ms.push_back(s_query_ms);
        rest.ms.push_back(a - s_query_ms);
        state.SetIterationTime(a / 1000);
    };
    const auto direct_side = [&] {
        const NodeDay q = year_day();
        const auto t0 = Clock::now();
        direct_day(direct.db, WSnsDb::SQL::DATA_RANGE[1], q.sid, q.first);
        anchor.ms.push_back(ms_since(t0));
    };
    for (auto _ : state) zvnbench::in_turns(state, ours, direct_side);
    report(state, view, anchor, 20);
    query.put(state, "query");
    rest.put(state, "slots_bins_plot");
    state.counters["rows"] = rows;
    zvnbench::set_label(state, "p90 ms", "query to frame buffer, one row a minute; anchor: the day's rows through sqlite3");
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
    const auto ours = [&] {
        const auto t0 = Clock::now();
        v.plot_graph(false);
        const double a = ms_since(t0);
        view.ms.push_back(a);
        state.SetIterationTime(a / 1000);
    };
    const auto fill = [&] {
        const ZVNARD::Rect& r = v._area_graph;
        const auto t0 = Clock::now();
        M5.Lcd.fillRect(r.x, r.y, r.w, r.h, ZVNARD::RGBA(0xF8, 0xF8, 0xF8));
        anchor.ms.push_back(ms_since(t0));
    };
    for (auto _ : state) zvnbench::in_turns(state, ours, fill);
    report(state, view, anchor, 0);
    zvnbench::set_label(state, "p90 ms", "plot_graph of a day; anchor: one fill of the graph area");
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
    if (!same_settings(state, *rig.screen()._db, direct.db)) return;
    Spread view, anchor;
    int rows = 0;
    const auto ours = [&] {
        const NodeDay q = dense ? dense_day() : year_day();
        ZVNSYS::ZvnLocalTime lt;
        lt.set_epoch(uint64_t(q.first));
        const auto t0 = Clock::now();
        rig.view().plot_day_preview(q.sid, lt.year, lt.month, lt.day);
        const double a = ms_since(t0);
        view.ms.push_back(a);
        state.SetIterationTime(a / 1000);
    };
    const auto direct_side = [&] {
        const NodeDay q = dense ? dense_day() : year_day();
        const auto t0 = Clock::now();
        rows = direct_sample(direct.db, q.sid, q.first);
        anchor.ms.push_back(ms_since(t0));
    };
    for (auto _ : state) zvnbench::in_turns(state, ours, direct_side);
    if (rig.view()._bins_with_data == 0) state.SkipWithError("the preview found no rows");
    report(state, view, anchor, 10);
    state.counters["rows"] = rows;
    zvnbench::set_label(state, "p90 ms",
                        std::string(dense ? "one row a second" : "one row a minute") +
                            "; anchor: the same seeks done directly");
}
BENCHMARK(BM_Preview)->Arg(0)->Arg(1)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

// A database of n nodes at one row a minute each (node k at second
// k * 60 / n of every minute), built once beside the benchmark.
// 500 nodes over a year are 263 million rows (some 26 GB, most of an hour
// to build): the days of that database come from ZVN_BENCH_500_DAYS, else
// NODES_500_DAYS.
constexpr int NODES_500_DAYS = 40;
int node_days(int nodes) {
    if (nodes < 500) return 365;
    const char* env = std::getenv("ZVN_BENCH_500_DAYS");
    const int d = env ? std::atoi(env) : 0;
    return d >= 3 && d <= 365 ? d : NODES_500_DAYS;
}
const std::string& nodes_db(int nodes) {
    static std::map<int, std::string> paths;
    auto it = paths.find(nodes);
    if (it != paths.end()) return it->second;
    const int days = node_days(nodes);
    char name[64];
    if (days == 365) std::snprintf(name, sizeof name, "graph_view_nodes_%d.sqlite", nodes);
    else std::snprintf(name, sizeof name, "graph_view_nodes_%d_%dd.sqlite", nodes, days);
    fs::path p = bench_dir() / name;
    if (!fs::exists(p)) {
        fs::path tmp = p;
        tmp += ".part";
        fs::remove(tmp);
        std::fprintf(stderr, "building %s (%lld rows)...\n", p.c_str(), (long long)nodes * days * 1440);
        DirectDb g(tmp.string());
        g.exec("PRAGMA synchronous = OFF");
        g.exec("PRAGMA journal_mode = OFF");
        // The index built after the rows, unless its sort would not fit in
        // memory (the rows come in time order, so each node's part of the
        // index takes its rows at one place).
        const bool index_after = int64_t(nodes) * days * 1440 <= 100000000;
        if (index_after) g.exec("DROP INDEX idx_ts");
        g.exec("BEGIN");
        const int64_t t0 = year_start();
        {
            Stmt ins(g.db, WSnsDb::SQL::DATA_INSERT);
            for (int64_t m = 0; m < int64_t(days) * 1440; m++) {
                for (int n = 0; n < nodes; n++) {
                    WSnsDb::SENSOR_DATA d = sample(SID_BASE + uint32_t(n), t0 + m * 60 + n * 60 / nodes, m);
                    fill_calendar(d);
                    bind_data(ins.st, d);
                    ins.step();
                    sqlite3_reset(ins.st);
                }
            }
        }
        for (int n = 0; n < nodes; n++) {
            WSnsDb::SENSOR_DATA d = sample(SID_BASE + uint32_t(n), t0 + (int64_t(days) * 1440 - 1) * 60, 0);
            put_node(g.db, d);
        }
        g.exec("COMMIT");
        if (index_after) g.exec(WSnsDb::SQL::SCHEMA[3].text);
        g.exec("PRAGMA journal_mode = WAL");
        g.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    if (!fs::exists(p)) fs::rename(fs::path(p.string() + ".part"), p);
    return paths[nodes] = p.string();
}

using Scr = App_Graph::SCR_WSNS_DB;

int64_t local_midnight(int64_t t) {
    ZVNSYS::ZvnLocalTime lt;
    lt.set_epoch(uint64_t(t));
    ZVNSYS::ZvnLocalTime m;
    m.year = lt.year;
    m.month = lt.month;
    m.day = lt.day;
    return m.get_epoch();
}

// The day's rows through the store as the 24-hour screen queries them.
int store_day(WSnsDb& db, uint32_t sid, int64_t t0) {
    int n = 0;
    db.query_sensor_data(
        sid, uint64_t(t0), uint64_t(t0 + DAY - 1), [&](WSnsDb::SENSOR_DATA& d) { n += bool(d.value); }, 0);
    return n;
}

void BM_DayGraphNodes(benchmark::State& state) {
    const int nodes = int(state.range(0));
    Rig rig(nodes_db(nodes));
    if (!rig.ok()) {
        state.SkipWithError("no database");
        return;
    }
    WSnsDb& db = *rig.screen()._db;
    DirectDb direct(nodes_db(nodes));
    if (!same_settings(state, db, direct.db)) return;
    Scr::subscr_24hrs* d = rig.day_screen(SID_BASE, year_start() + DAY);
    if (!d) {
        state.SkipWithError("no 24-hour screen");
        return;
    }
    Spread ours, anchor, store_query, rebuild, plot;
    int rows = 0, direct_rows = 0, k = 0;
    const int days = node_days(nodes);
    for (auto _ : state) {
        const int node = k % nodes;
        const int day = 1 + (k / nodes * 37 + node * 11 + 3) % (days - 2);
        const uint32_t sid = SID_BASE + uint32_t(node);
        const int64_t t0 = local_midnight(year_start() + int64_t(day) * DAY + 3600);
        Scr::SELECTION& sel = rig.screen()._sel;
        ZVNSYS::ZvnLocalTime lt;
        lt.set_epoch(uint64_t(t0));
        sel.sid = sid;
        sel.year = lt.year;
        sel.month = lt.month;
        sel.day = lt.day;
        // Warm: the day read once through each connection.
        store_day(db, sid, t0);
        direct_day(direct.db, WSnsDb::SQL::DATA_RANGE[0], sid, t0);
        // The screen, the day's rows through sqlite3, the store's query:
        // each goes first in turn.
        for (int turn = 0; turn < 3; turn++) {
            const auto c0 = Clock::now();
            switch ((turn + k) % 3) {
            case 0: {
                d->query_sensor_data_and_plot();
                const double a = ms_since(c0);
                ours.ms.push_back(a);
                state.SetIterationTime(a / 1000);
                break;
            }
            case 1:
                direct_rows = direct_day(direct.db, WSnsDb::SQL::DATA_RANGE[0], sid, t0);
                anchor.ms.push_back(ms_since(c0));
                break;
            default:
                rows = store_day(db, sid, t0);
                store_query.ms.push_back(ms_since(c0));
            }
        }
        k++;
        // The view's own parts again on the same day, for the split.
        View& v = rig.view();
        auto c0 = Clock::now();
        v._rebuild(v._zoom);
        rebuild.ms.push_back(ms_since(c0));
        c0 = Clock::now();
        v.plot_graph(false);
        plot.ms.push_back(ms_since(c0));
    }
    if (rows != direct_rows) state.SkipWithError("the store and the direct query read different row counts");
    zvnbench::put_anchor(state, ours.p(0.5), anchor.p(0.5));
    zvnbench::put_goal(state, ours.p(0.5) / store_query.p(0.5), 1.2, "store_query", zvnbench::Bound::AT_MOST);
    if (nodes == 500) zvnbench::put_goal(state, ours.p(0.9), 10, "p90");
    state.counters["store_query_ms"] = store_query.p(0.5);
    state.counters["rebuild_ms"] = rebuild.p(0.5);
    state.counters["plot_ms"] = plot.p(0.5);
    state.counters["p90_ms"] = ours.p(0.9);
    state.counters["anchor_p90_ms"] = anchor.p(0.9);
    state.counters["rows"] = rows;
    zvnbench::set_label(state, "p50 ms",
                        std::to_string(nodes) + " nodes x " + std::to_string(days) +
                            " days, warm; anchor: the day's rows through sqlite3",
                        {{"store_query", "x"}, {"p90", "p90 ms"}});
}
BENCHMARK(BM_DayGraphNodes)->Arg(1)->Arg(10)->Arg(100)->Arg(500)->Iterations(200)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// Resident memory of the process from /proc/self/smaps_rollup: all of it,
// the anonymous part (heaps) and the rest (mapped files), in MB.
struct Rss {
    double total = 0, anon = 0, file = 0;
};
Rss rss_now() {
    Rss r;
    std::ifstream f("/proc/self/smaps_rollup");
    std::string key;
    double kb;
    while (f >> key) {
        if (key == "Rss:" && f >> kb) r.total = kb / 1024;
        else if (key == "Anonymous:" && f >> kb) r.anon = kb / 1024;
        else f.ignore(1 << 20, '\n');
    }
    r.file = r.total - r.anon;
    return r;
}
double rss_settled() {
    malloc_trim(0);
    return rss_now().total;
}

void BM_ScreenMemory(benchmark::State& state) {
    const std::string& db = nodes_db(10);
    std::vector<double> ours, anchor;
    int k = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; turn++) {
            if ((turn == 0) == (k % 2 == 0)) {
                Rig rig(db);
                Scr::subscr_24hrs* d = rig.ok() ? rig.day_screen(SID_BASE + 3, year_start() + 100 * DAY) : nullptr;
                if (!d) {
                    state.SkipWithError("no 24-hour screen");
                    return;
                }
                for (int i = 0; i < 20; i++) rig.pass();
                ours.push_back(rss_settled());
            } else {
                // The root menu on the same virtual clock.
                ZVNSYS::TestClock::enable(1000000);
                {
                    App_RootMenu menu(0);
                    menu.setup();
                    for (int i = 0; i < 20; i++) {
                        ZVNSYS::TestClock::advance(GraphRig::PASS_MS);
                        menu.loop();
                    }
                    anchor.push_back(rss_settled());
                }
                ZVNSYS::TestClock::disable();
            }
        }
        k++;
    }
    const double o = quantile(ours, 0.5), a = quantile(anchor, 0.5);
    zvnbench::put_anchor(state, o, a);
    zvnbench::put_goal(state, o - a, 10, "over", zvnbench::Bound::AT_MOST);
    zvnbench::set_label(state, "MB resident", "24-hour screen; anchor: the root menu (goal: at most 10 MB over it)",
                        {{"over", "MB"}});
}
BENCHMARK(BM_ScreenMemory)->Iterations(6)->Unit(benchmark::kMillisecond);

// A temperature/humidity tag frame of node n of 30.
std::string tag_frame(uint32_t n) {
    ZVNTEST::JovBuilder j;
    j.board = 6;
    j.source = 0x82000000u + (n % 30);
    j.seq = uint16_t(n);
    j.volt(3000).data_info(0x01).u16(0x30, 0x01, {1200}).u8(0x00, 0x00, {1})
        .u16(0x01, 0, {uint16_t(2000 + n % 100)}).u16(0x02, 0, {5000});
    return ZVNTEST::ascii_frame(j.build());
}

constexpr int SOAK_MINUTES = 40;
constexpr double FLAT_MB_A_MINUTE = 1.0 / 1024; // the heap's own steps, not a growth
constexpr int SOAK_ROWS_PER_S = 132;

void BM_RecordingSoak(benchmark::State& state) {
    for (auto _ : state) {
        GraphRig rig(2, "graph_view_soak_log");
        Scr& s = rig.scr();
        if (!s._db) {
            state.SkipWithError("no database");
            return;
        }
        the_uart_queue.recreate(16384);
        // Rows get the wall clock's time: keep it on the virtual one.
        const int64_t start = year_start() + 200 * DAY + 12 * 3600;
        ZVNSYS::TestClock::set_wall_ns(start * 1000000000);
        s._now.now();
        const std::string f0 = tag_frame(0);
        for (const char c : f0) the_uart_queue.push(uint8_t(c));
        rig.pass(); // the node is known
        if (!rig.day_screen(0x82000000u, start)) {
            state.SkipWithError("no 24-hour screen");
            return;
        }
        std::vector<Rss> rss;
        std::vector<double> sq_mb, heap_mb, kept_mb;
        uint32_t n = 1;
        constexpr int PASSES_PER_S = 20;
        for (int sec = 0; sec < SOAK_MINUTES * 60; sec++) {
            for (int p = 0; p < PASSES_PER_S; p++) {
                const int frames = SOAK_ROWS_PER_S * (p + 1) / PASSES_PER_S - SOAK_ROWS_PER_S * p / PASSES_PER_S;
                for (int i = 0; i < frames; i++)
                    for (const char c : tag_frame(n++)) the_uart_queue.push(uint8_t(c));
                ZVNSYS::TestClock::set_wall_ns((start * 1000 + sec * 1000 + p * 1000 / PASSES_PER_S) * 1000000);
                ZVNSYS::TestClock::advance(1000 / PASSES_PER_S);
                rig.app->loop();
            }
            if (sec % 60 == 59) {
                rss.push_back(rss_now());
                sq_mb.push_back(double(sqlite3_memory_used()) / (1 << 20));
                const struct mallinfo2 mi = mallinfo2();
                heap_mb.push_back(double(mi.uordblks + mi.hblkhd) / (1 << 20));
                kept_mb.push_back(double(s._view->_raw.kept_bytes()) / (1 << 20));
            }
        }
        ZVNSYS::TestClock::set_wall_ns(0);
        // MB a minute over the first and the last ten minutes.
        auto rate = [&](auto get, bool last) {
            const size_t a = last ? rss.size() - 11 : 0, b = last ? rss.size() - 1 : 10;
            return (get(b) - get(a)) / double(b - a);
        };
        for (bool last : {false, true}) {
            const std::string w = last ? "_last10" : "_first10";
            state.counters["rss_mb_min" + w] = rate([&](size_t i) { return rss[i].total; }, last);
            state.counters["file_mb_min" + w] = rate([&](size_t i) { return rss[i].file; }, last);
            state.counters["sqlite_mb_min" + w] = rate([&](size_t i) { return sq_mb[i]; }, last);
            state.counters["our_heap_mb_min" + w] = rate([&](size_t i) { return heap_mb[i] - sq_mb[i]; }, last);
            state.counters["kept_mb_min" + w] = rate([&](size_t i) { return kept_mb[i]; }, last);
            state.counters["beside_kept_mb_min" + w] =
                rate([&](size_t i) { return heap_mb[i] - sq_mb[i] - kept_mb[i]; }, last);
        }
        state.counters["sqlite_mb_end"] = sq_mb.back();
        state.counters["rows"] = double(n);
        // The records the 24-hour screen keeps (one a second of its node, a
        // day at most) are its day; what else our heap takes stays flat.
        zvnbench::put_goal(state, state.counters["beside_kept_mb_min_last10"], FLAT_MB_A_MINUTE, "",
                           zvnbench::Bound::AT_MOST);
        for (size_t i = 0; i < rss.size(); i++)
            std::fprintf(stderr, "soak min %2zu: rss %.1f (anon %.1f, file %.1f) sqlite %.1f heap %.1f (kept records %.3f) MB\n",
                         i + 1, rss[i].total, rss[i].anon, rss[i].file, sq_mb[i], heap_mb[i], kept_mb[i]);
    }
    zvnbench::set_label(state, "MB a minute",
                        "our heap beside the 24-hour screen's kept records over the last ten minutes, 132 rows/s "
                        "(goal: flat, at most 1 KB a minute)");
}
BENCHMARK(BM_RecordingSoak)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
