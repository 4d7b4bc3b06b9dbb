// The list sub-screens on the year database (graph_year_db.hpp), driven
// through a started graph app, each against an anchor in the same run.
//
// - NodeListFill: the node list's reload (sensor_last newest first, the 30
//   names, the lines); the anchor runs the same 31 statements through
//   sqlite3, rows only read; anchor2 reads the same rows in one statement
//   (sensor_last joined with sensor_node). The three take turns at going
//   first.
// - YearList, MonthList, DayList: a list's setup() with its probes for a
//   node (and month) neither side probed before; the anchor runs the same
//   statements (MIN and MAX, or one probe per month or day) through sqlite3
//   for another fresh node; the two take turns at going first.
// Counters: ours, anchor (and anchor2) = the p90s in ms, ratio (ratio2) =
// ours / anchor; p50, p90 and max in ms, x_goal = p90 over 10 ms, x_anchor_p90,
// and rx_bytes_max, the bytes a line at 115200 baud (11.52 a millisecond)
// brings during the longest run and one 6 ms pass. The port's poll takes at
// most its 512-byte read a pass and the database screen empties the
// received queue every pass, so queue_dropped (what exceeds 512 bytes in one
// pass) stays 0 while a list fill takes under about 38 ms.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "apps/graph/scr_wsns_lists.hpp"
#include "bench/anchor.hpp"
#include "bench/graph_bench.hpp"

using namespace benchyear;
using Scr = App_Graph::SCR_WSNS_DB;

namespace {

constexpr double QUEUE_BYTES = 512;

// The graph app on the database tab over the year database; a pass leaves
// no key behind.
struct ListRig : GraphRig {
    ListRig() : GraphRig(2, "graph_lists_log", true) { ZVN::the_keyboard->clear(); }
    void step() {
        pass();
        ZVN::the_keyboard->clear();
    }
    template <class L>
    L* enter(int code) {
        Scr& s = scr();
        if (!s._db) return nullptr;
        s._requested = code;
        step();
        return s._current == code ? static_cast<L*>(s._hndlr_dc.get()) : nullptr;
    }
};

// The direct statement with its arguments, stepped once or through.
int64_t direct(sqlite3* db, WSnsSql sql, uint32_t sid, int64_t a = -1, int64_t b = -1, bool all = false) {
    Stmt st(db, sql);
    int n = 1;
    if (sql.text != WSnsDb::SQL::LAST_NEWER_FIRST.text) sqlite3_bind_int(st.st, n++, int32_t(sid));
    if (a >= 0) sqlite3_bind_int64(st.st, n++, a);
    if (b >= 0) sqlite3_bind_int64(st.st, n++, b);
    int64_t r = 0;
    while (st.step()) {
        r += sqlite3_column_int64(st.st, 0);
        if (!all) break;
    }
    return r;
}

int64_t local(int y, int m, int d) {
    struct tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}

// The node list's rows in one statement: the newest rows with their names.
constexpr WSnsSql NODES_JOINED = "SELECT l.*, n.desc FROM sensor_last l LEFT JOIN sensor_node n ON n.sid = l.sid "
                                 "ORDER BY l.ts DESC";

int64_t joined(sqlite3* db) {
    Stmt st(db, NODES_JOINED);
    int64_t r = 0;
    while (st.step()) {
        r += sqlite3_column_int64(st.st, 0) + sqlite3_column_int64(st.st, 1);
        benchmark::DoNotOptimize(sqlite3_column_text(st.st, 12));
    }
    return r;
}

void BM_NodeListFill(benchmark::State& state) {
    ListRig rig;
    Scr::subscr_list_nodes* n = rig.enter<Scr::subscr_list_nodes>(Scr::SUB_NODES);
    if (!n) return state.SkipWithError("no node list");
    DirectDb g(big_db());
    std::vector<double> list, same, one;
    const auto fill = [&] {
        const auto t0 = Clock::now();
        n->update_list(true);
        n->_lv.update_view(true, -1, -1);
        const double a = ms_since(t0);
        list.push_back(a);
        state.SetIterationTime(a / 1e3);
    };
    const auto statements = [&] {
        const auto t0 = Clock::now();
        int64_t r = direct(g.db, WSnsDb::SQL::LAST_NEWER_FIRST, 0, -1, -1, true);
        for (int k = 0; k < NODES; k++) r += direct(g.db, WSnsDb::SQL::NODE_ONE, SID_BASE + uint32_t(k));
        same.push_back(ms_since(t0));
        benchmark::DoNotOptimize(r);
    };
    const auto statement = [&] {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(joined(g.db));
        one.push_back(ms_since(t0));
    };
    // Each of the three goes first in turn.
    int turn = 0;
    for (auto _ : state) {
        const int k = turn++ % 3;
        if (k == 0) fill(), statements(), statement();
        else if (k == 1) statements(), statement(), fill();
        else statement(), fill(), statements();
    }
    if (n->_ents.length() != uint32_t(NODES)) state.SkipWithError("not every node listed");
    put_spread(state, "anchor2", one);
    put_pass_goal(state, "list", list, same, "queue_dropped", QUEUE_BYTES);
    zvnbench::put_anchor(state, state.counters["list_p90"], state.counters["anchor_p90"]);
    zvnbench::put_anchor(state, state.counters["list_p90"], state.counters["anchor2_p90"], "2");
    zvnbench::set_label(state, "p90 ms",
                        "30 nodes; anchor: the same 31 statements, anchor2: one joined statement "
                        "(goal list_p90 < 10 ms)");
}
BENCHMARK(BM_NodeListFill)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first timed node; node 0 is the one the list is entered on.
constexpr int FIRST_NODE = 1;

// code 2, 3 or 4: the list's setup() for a node (and for the day list a
// month) that neither side of any iteration probed before, against the same
// statements through sqlite3 for another such node; the two take turns at
// going first. The year and month lists have one set of probes per node, so
// they run (NODES - 1) / 2 iterations; the day list walks the months too.
template <class L>
void period_list(benchmark::State& state, int code) {
    ListRig rig;
    DirectDb g(big_db());
    const int y = 2025;
    Scr& s = rig.scr();
    s._sel.sid = SID_BASE;
    s._sel.year = int16_t(y);
    s._sel.month = 1;
    L* l = rig.enter<L>(code);
    if (!l) return state.SkipWithError("no list");
    std::vector<double> list, anchor;
    int next = 0;
    // The n-th fresh node and month.
    const auto fresh = [&](uint32_t& sid, int& m) {
        const int i = next++;
        sid = SID_BASE + uint32_t(FIRST_NODE + i % (NODES - FIRST_NODE));
        m = 1 + i / (NODES - FIRST_NODE) % 12;
    };
    const auto ours = [&] {
        uint32_t sid;
        int m;
        fresh(sid, m);
        s._sel.sid = sid;
        s._sel.month = int16_t(m);
        const auto t0 = Clock::now();
        l->setup();
        const double a = ms_since(t0);
        list.push_back(a);
        state.SetIterationTime(a / 1e3);
        ZVN::the_keyboard->clear();
    };
    const auto direct_probes = [&] {
        uint32_t sid;
        int m;
        fresh(sid, m);
        int64_t r = 0;
        const auto t0 = Clock::now();
        if (code == Scr::SUB_YEARS) {
            r = direct(g.db, WSnsDb::SQL::MIN_TS, sid) + direct(g.db, WSnsDb::SQL::MAX_TS, sid);
        } else if (code == Scr::SUB_MONTHS) {
            for (int mm = 1; mm <= 12; mm++)
                r += direct(g.db, WSnsDb::SQL::PROBE_PERIOD, sid, local(y, mm, 1), local(y, mm + 1, 1) - 1);
        } else {
            for (int d = 1; local(y, m, d) < local(y, m + 1, 1); d++)
                r += direct(g.db, WSnsDb::SQL::PROBE_PERIOD, sid, local(y, m, d), local(y, m, d + 1) - 1);
        }
        anchor.push_back(ms_since(t0));
        benchmark::DoNotOptimize(r);
    };
    bool ours_first = true;
    for (auto _ : state) {
        if (ours_first) ours(), direct_probes();
        else direct_probes(), ours();
        ours_first = !ours_first;
    }
    if (l->_values.length() == 0) state.SkipWithError("the list found nothing");
    put_pass_goal(state, "list", list, anchor, "queue_dropped", QUEUE_BYTES);
    zvnbench::put_anchor(state, state.counters["list_p90"], state.counters["anchor_p90"]);
    zvnbench::set_label(state, "p90 ms", "goal list_p90 < 10 ms");
}
void BM_YearList(benchmark::State& s) { period_list<Scr::subscr_list_years>(s, Scr::SUB_YEARS); }
void BM_MonthList(benchmark::State& s) { period_list<Scr::subscr_list_months>(s, Scr::SUB_MONTHS); }
void BM_DayList(benchmark::State& s) { period_list<Scr::subscr_list_days>(s, Scr::SUB_DAYS); }
constexpr int ONE_PER_NODE = (NODES - FIRST_NODE) / 2;
BENCHMARK(BM_YearList)->Iterations(ONE_PER_NODE)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthList)->Iterations(ONE_PER_NODE)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayList)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
