// The list sub-screens on the year database (graph_year_db.hpp), driven
// through a started graph app, each against an anchor in the same run on a
// direct connection set up as the store's.
//
// - NodeListFill: the node list's reload (sensor_last newest first with
//   each node's name, the lines); the anchor runs the same joined statement
//   through sqlite3, prepared once as the store keeps it, its rows read as
//   the store reads them (the benchmark stops with an error when the list
//   runs other statements). The ratio shows the list's own cost.
// - YearList, MonthList, DayList: a list's setup() with its probes for a
//   node (and month) neither side probed before; the anchor runs the same
//   statements (MIN and MAX, or one probe per month or day) through sqlite3
//   for another fresh node.
// The two sides take turns at going first. Counters: p50, p90 and max in
// ms; ours and anchor the p90s, ratio = ours / anchor, ours against the
// goal (under 10 ms); and rx_bytes_max, the bytes a line at 115200 baud
// (11.52 a millisecond) brings during the longest run and one 6 ms pass.
// The port's poll takes at most its 512-byte read a pass and the database
// screen empties the received queue every pass, so ours_queue_dropped
// (what exceeds 512 bytes in one pass; goal: none) stays 0 while a list
// fill takes under about 38 ms.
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

// The direct statement for sid with its other arguments, stepped once.
int64_t direct(sqlite3* db, WSnsSql sql, uint32_t sid, int64_t a = -1, int64_t b = -1) {
    Stmt st(db, sql);
    int n = 1;
    sqlite3_bind_int(st.st, n++, int32_t(sid));
    if (a >= 0) sqlite3_bind_int64(st.st, n++, a);
    if (b >= 0) sqlite3_bind_int64(st.st, n++, b);
    return st.step() ? sqlite3_column_int64(st.st, 0) : 0;
}

int64_t local(int y, int m, int d) {
    struct tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}

// The node list's statement, prepared once and run again for each fill, its
// rows read as the store reads them; the rows.
struct NamedNodes {
    Stmt st;
    explicit NamedNodes(sqlite3* db) : st(db, WSnsDb::SQL::LAST_NEWER_FIRST_NAMED) {}
    int operator()() {
        int n = 0;
        for (; st.step(); n++) {
            direct_last_row(st.st);
            benchmark::DoNotOptimize(sqlite3_column_text(st.st, 12));
        }
        sqlite3_reset(st.st);
        return n;
    }
};

void BM_NodeListFill(benchmark::State& state) {
    ListRig rig;
    Scr::subscr_list_nodes* n = rig.enter<Scr::subscr_list_nodes>(Scr::SUB_NODES);
    if (!n) return state.SkipWithError("no node list");
    DirectDb g(big_db());
    NamedNodes nodes(g.db);
    WSnsDb& store = *rig.scr()._db;
    if (!same_settings(state, store, g.db) ||
        !same_statements(state, store, [&] { n->update_list(true); }, g.db, [&] { nodes(); }))
        return;
    std::vector<double> list, anchor;
    const auto fill = [&] {
        const auto t0 = Clock::now();
        n->update_list(true);
        n->_lv.update_view(true, -1, -1);
        const double a = ms_since(t0);
        list.push_back(a);
        state.SetIterationTime(a / 1e3);
    };
    const auto statement = [&] {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(nodes());
        anchor.push_back(ms_since(t0));
    };
    for (auto _ : state) zvnbench::in_turns(state, fill, statement);
    if (n->_ents.length() != uint32_t(NODES)) state.SkipWithError("not every node listed");
    put_pass_goal(state, "list", list, anchor, "queue_dropped", QUEUE_BYTES,
                  "30 nodes; anchor: the same joined statement through sqlite3, prepared once");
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
    if (!same_settings(state, *s._db, g.db)) return;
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
    put_pass_goal(state, "list", list, anchor, "queue_dropped", QUEUE_BYTES, "anchor: the same probes through sqlite3");
}
void BM_YearList(benchmark::State& s) { period_list<Scr::subscr_list_years>(s, Scr::SUB_YEARS); }
void BM_MonthList(benchmark::State& s) { period_list<Scr::subscr_list_months>(s, Scr::SUB_MONTHS); }
void BM_DayList(benchmark::State& s) { period_list<Scr::subscr_list_days>(s, Scr::SUB_DAYS); }
constexpr int ONE_PER_NODE = (NODES - FIRST_NODE) / 2;
BENCHMARK(BM_YearList)->Iterations(ONE_PER_NODE)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthList)->Iterations(ONE_PER_NODE)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayList)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
