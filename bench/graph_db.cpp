// Sensor database store against the sqlite3 C API doing the same work, each
// pair in the same run: x_direct is the store's time over the direct one.
//
// Inserts: the direct floor prepares its two statements once and resets
// them per row; the store and the floor take turns at going first. Day queries: every query reads a node and day that no
// query of the process read before, on a fresh connection (opened just
// before it, not timed) and on one kept open; p50, p90 and max in ms, and
// x_goal = the store's p90 over 10 ms.
//
// The query benchmarks run on the year database (graph_year_db.hpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/graph_bench.hpp"

namespace fs = std::filesystem;
using namespace benchyear;

namespace {

// The data row and the node's newest row, as sensor_data_add writes them,
// with both statements prepared once.
struct DirectInsert {
    Stmt data, last;
    explicit DirectInsert(sqlite3* db) : data(db, WSnsDb::SQL::DATA_INSERT), last(db, WSnsDb::SQL::LAST_REPLACE) {}
    void operator()(const WSnsDb::SENSOR_DATA& d) {
        sqlite3_reset(data.st);
        bind_data(data.st, d);
        data.step();
        sqlite3_reset(last.st);
        bind_last(last.st, d);
        last.step();
    }
};

// A fresh file for the insert benchmarks.
std::string fresh_db(const char* name) {
    fs::path p = bench_dir() / name;
    for (const char* ext : {"", "-wal", "-shm"}) fs::remove(p.string() + ext);
    return p.string();
}

// The node of the range queries.
constexpr uint32_t QUERY_SID = SID_BASE + 7;

struct Store {
    WSnsDb db;
    explicit Store(const std::string& path) {
        if (!db.open(path.c_str())) throw std::runtime_error("cannot open " + path);
    }
};

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Rows into the store and into the direct floor in turn, each timed.
void BM_Insert(benchmark::State& state) {
    const bool in_transaction = state.range(0) != 0;
    Store s(fresh_db("graph_db_insert_store.sqlite"));
    DirectDb g(fresh_db("graph_db_insert_direct.sqlite"));
    std::unique_ptr<SQLite::Transaction> t;
    if (in_transaction) {
        t = std::make_unique<SQLite::Transaction>(*s.db.db());
        g.exec("BEGIN");
    }
    double store = 0, direct = 0;
    {
        DirectInsert ins(g.db);
        int64_t n = 0, ts = year_start();
        const auto store_row = [&] {
            WSnsDb::SENSOR_DATA d = sample(SID_BASE + uint32_t(n % NODES), ts + n, n);
            const auto t0 = Clock::now();
            if (s.db.sensor_data_add(d)) state.SkipWithError("insert failed");
            const double a = seconds_since(t0);
            store += a;
            state.SetIterationTime(a);
        };
        const auto direct_row = [&] {
            WSnsDb::SENSOR_DATA e = sample(SID_BASE + uint32_t(n % NODES), ts + n, n);
            const auto t0 = Clock::now();
            fill_calendar(e);
            ins(e);
            direct += seconds_since(t0);
        };
        // Each goes first on every other row: the second of a pair runs
        // some 20 % faster, whichever it is.
        for (auto _ : state) {
            if (n & 1) {
                direct_row();
                store_row();
            } else {
                store_row();
                direct_row();
            }
            n++;
        }
    }
    if (t) s.db.commit(*t);
    if (in_transaction) g.exec("COMMIT");
    const double n = double(state.iterations());
    state.counters["store_us"] = store / n * 1e6;
    state.counters["direct_us"] = direct / n * 1e6;
    state.counters["x_direct"] = store / direct;
    state.SetLabel(in_transaction ? "in a transaction (goal x_direct <= 1.5)" : "autocommit");
}
BENCHMARK(BM_Insert)->Arg(1)->Arg(0)->UseManualTime();

void BM_NodeList_Store(benchmark::State& state) {
    Store s(big_db());
    for (auto _ : state) {
        int n = 0;
        s.db.query_sorted_sensor_list_newer_first([&](WSnsDb::SENSOR_DATA& d) { n += d.ts.has_value(); });
        benchmark::DoNotOptimize(n);
    }
}
void BM_NodeList_Direct(benchmark::State& state) {
    DirectDb g(big_db());
    for (auto _ : state) {
        Stmt q(g.db, WSnsDb::SQL::LAST_NEWER_FIRST);
        int n = 0;
        while (q.step()) {
            WSnsDb::SENSOR_DATA d;
            d.sid = sqlite3_column_int(q.st, 0);
            d.ts = sqlite3_column_int64(q.st, 1);
            d.value = sqlite3_column_double(q.st, 5);
            n += d.ts.has_value();
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_NodeList_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeList_Direct)->Unit(benchmark::kMillisecond);

void BM_OldestNewest_Store(benchmark::State& state) {
    Store s(big_db());
    for (auto _ : state) {
        std::optional<int64_t> lo, hi;
        s.db.query_oldest_and_newest(QUERY_SID, lo, hi);
        if (!lo || !hi) state.SkipWithError("no range");
        benchmark::DoNotOptimize(lo);
    }
}
void BM_OldestNewest_Direct(benchmark::State& state) {
    DirectDb g(big_db());
    for (auto _ : state) {
        int64_t r[2] = {};
        const WSnsSql texts[2] = {WSnsDb::SQL::MIN_TS, WSnsDb::SQL::MAX_TS};
        for (int k = 0; k < 2; k++) {
            Stmt q(g.db, texts[k]);
            sqlite3_bind_int(q.st, 1, int32_t(QUERY_SID));
            if (q.step()) r[k] = sqlite3_column_int64(q.st, 0);
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_OldestNewest_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldestNewest_Direct)->Unit(benchmark::kMillisecond);

// The n-th node and day no query read before: consecutive n walk the
// nodes, and every node gets a day of its own for each turn.
struct NodeDay {
    uint32_t sid;
    int64_t first;
};
NodeDay node_day(int n) {
    const int node = n % NODES;
    const int day = (n / NODES * 37 + node * 11 + 3) % 364;
    return {SID_BASE + uint32_t(node), year_start() + int64_t(day) * DAY};
}
int s_next_node_day = 0; // shared by every day-query benchmark of the process

int store_day(WSnsDb& db, const NodeDay& q, int variant) {
    int n = 0;
    db.query_sensor_data(q.sid, uint64_t(q.first), uint64_t(q.first + DAY - 1),
                         [&](WSnsDb::SENSOR_DATA& d) { n += bool(d.value); }, variant);
    return n;
}

// One iteration: the store and the direct connection each query a node and
// day not read before; fresh = both connections opened just before.
void BM_DayQuery(benchmark::State& state) {
    const bool fresh = state.range(0) != 0;
    const int variant = int(state.range(1));
    const std::string& path = big_db();
    std::unique_ptr<Store> s;
    std::unique_ptr<DirectDb> g;
    std::vector<double> store_ms, direct_ms;
    int rows = 0;
    for (auto _ : state) {
        if (fresh || !s) {
            s.reset();
            g.reset();
            s = std::make_unique<Store>(path);
            g = std::make_unique<DirectDb>(path);
        }
        auto t0 = Clock::now();
        rows = store_day(s->db, node_day(s_next_node_day++), variant);
        const double a = seconds_since(t0);
        store_ms.push_back(a * 1e3);
        state.SetIterationTime(a);
        t0 = Clock::now();
        const NodeDay q = node_day(s_next_node_day++);
        direct_day(g->db, WSnsDb::SQL::DATA_RANGE[variant], q.sid, q.first);
        direct_ms.push_back(seconds_since(t0) * 1e3);
    }
    put_spread(state, "store", store_ms);
    put_spread(state, "direct", direct_ms);
    const double p90 = quantile(store_ms, 0.9);
    state.counters["x_direct_p90"] = p90 / quantile(direct_ms, 0.9);
    state.counters["x_goal"] = p90 / 10.0;
    state.counters["rows"] = double(rows);
    state.SetLabel(std::string(variant == 2 ? "day preview" : "day") + (fresh ? ", fresh connection" : ", kept connection") +
                   " (goal store_p90 < 10 ms)");
}
BENCHMARK(BM_DayQuery)
    ->ArgsProduct({{1, 0}, {0, 2}})
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
