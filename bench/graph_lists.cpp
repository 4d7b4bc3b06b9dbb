// The list sub-screens on the year database (graph_year_db.hpp), driven
// through a started graph app, each against an anchor in the same run.
//
// - NodeListFill: the node list's reload (sensor_last newest first, the 30
//   names, the lines); the anchor is the same two statements through
//   sqlite3, rows only read.
// - YearList, MonthList, DayList: a list's setup() with its probes for a
//   node no iteration probed before; the anchor runs the same statements
//   (MIN and MAX, or one probe per month or day) through sqlite3.
// Counters: p50, p90 and max in ms, x_goal = p90 over 10 ms, x_anchor_p90,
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

void BM_NodeListFill(benchmark::State& state) {
    ListRig rig;
    Scr::subscr_list_nodes* n = rig.enter<Scr::subscr_list_nodes>(Scr::SUB_NODES);
    if (!n) return state.SkipWithError("no node list");
    DirectDb g(big_db());
    std::vector<double> list, anchor;
    for (auto _ : state) {
        auto t0 = Clock::now();
        n->update_list(true);
        n->_lv.update_view(true, -1, -1);
        const double a = ms_since(t0);
        list.push_back(a);
        state.SetIterationTime(a / 1e3);
        t0 = Clock::now();
        int64_t r = direct(g.db, WSnsDb::SQL::LAST_NEWER_FIRST, 0, -1, -1, true);
        for (int k = 0; k < NODES; k++) r += direct(g.db, WSnsDb::SQL::NODE_ONE, SID_BASE + uint32_t(k));
        anchor.push_back(ms_since(t0));
        benchmark::DoNotOptimize(r);
    }
    if (n->_ents.length() != uint32_t(NODES)) state.SkipWithError("not every node listed");
    put_pass_goal(state, "list", list, anchor, "queue_dropped", QUEUE_BYTES);
    state.SetLabel("30 nodes (goal list_p90 < 10 ms)");
}
BENCHMARK(BM_NodeListFill)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// code 2, 3 or 4: the list's setup() for node k of the year's June.
template <class L>
void period_list(benchmark::State& state, int code) {
    ListRig rig;
    DirectDb g(big_db());
    std::vector<double> list, anchor;
    int k = 0;
    const int y = 2025, m = 6;
    for (auto _ : state) {
        Scr& s = rig.scr();
        s._sel.sid = SID_BASE + uint32_t(k++ % NODES);
        s._sel.year = int16_t(y);
        s._sel.month = int16_t(m);
        L* l = rig.enter<L>(code);
        if (!l) return state.SkipWithError("no list");
        auto t0 = Clock::now();
        l->setup();
        const double a = ms_since(t0);
        list.push_back(a);
        state.SetIterationTime(a / 1e3);
        ZVN::the_keyboard->clear();
        const uint32_t sid = SID_BASE + uint32_t(k++ % NODES);
        int64_t r = 0;
        t0 = Clock::now();
        if (code == Scr::SUB_YEARS) {
            r = direct(g.db, WSnsDb::SQL::MIN_TS, sid) + direct(g.db, WSnsDb::SQL::MAX_TS, sid);
        } else if (code == Scr::SUB_MONTHS) {
            for (int mm = 1; mm <= 12; mm++)
                r += direct(g.db, WSnsDb::SQL::PROBE_PERIOD, sid, local(y, mm, 1), local(y, mm + 1, 1) - 1);
        } else {
            for (int d = 1; d <= 30; d++)
                r += direct(g.db, WSnsDb::SQL::PROBE_PERIOD, sid, local(y, m, d), local(y, m, d + 1) - 1);
        }
        anchor.push_back(ms_since(t0));
        benchmark::DoNotOptimize(r);
    }
    put_pass_goal(state, "list", list, anchor, "queue_dropped", QUEUE_BYTES);
    state.SetLabel("goal list_p90 < 10 ms");
}
void BM_YearList(benchmark::State& s) { period_list<Scr::subscr_list_years>(s, Scr::SUB_YEARS); }
void BM_MonthList(benchmark::State& s) { period_list<Scr::subscr_list_months>(s, Scr::SUB_MONTHS); }
void BM_DayList(benchmark::State& s) { period_list<Scr::subscr_list_days>(s, Scr::SUB_DAYS); }
BENCHMARK(BM_YearList)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthList)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayList)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
