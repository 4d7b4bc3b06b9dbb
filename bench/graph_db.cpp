// Sensor database store against the sqlite3 C API doing the same work, each
// pair in the same run and taking turns at going first: ours (the store),
// anchor (direct) and ratio = ours / anchor.
//
// Every direct connection is set up as the store's (the benchmark stops
// with an error when the settings the two report differ): neither
// checkpoints the log at commit.
//
// Inserts: the direct floor prepares its two statements once and resets
// them per row; the store's figure counts the CPU time of its checkpoint
// thread too (checkpoint_us a row). Node list and oldest/newest: the same
// statements with every column the store reads. Day queries: every query
// reads a node and day that no query of the process read before, on a
// connection kept open or on a fresh one (opened just before, not timed),
// with the file's pages in the OS cache (read once beforehand through
// another connection) or, on a fresh one, dropped from it (posix_fadvise
// DONTNEED before each side's query); p50, p90 and max in ms, ours and
// anchor the p90, ours against the goal (under 10 ms). The day preview's
// anchor makes the store's own probe and index seeks directly.
//
// The query benchmarks run on the year database (graph_year_db.hpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/anchor.hpp"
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
    if (!same_settings(state, s.db, g.db)) return;
    std::unique_ptr<SQLite::Transaction> t;
    if (in_transaction) {
        t = std::make_unique<SQLite::Transaction>(*s.db.db());
        g.exec("BEGIN");
    }
    double store = 0, direct = 0;
    const double ckpt0 = checkpoint_cpu_s();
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
    const double ckpt = checkpoint_cpu_s() - ckpt0;
    if (t) s.db.commit(*t);
    if (in_transaction) g.exec("COMMIT");
    const double n = double(state.iterations());
    state.counters["checkpoint_us"] = ckpt / n * 1e6;
    zvnbench::put_anchor(state, (store + ckpt) / n * 1e6, direct / n * 1e6);
    if (in_transaction) zvnbench::put_ratio_goal(state, 1.5, zvnbench::Bound::AT_MOST);
    zvnbench::set_label(state, "us a row",
                        std::string(in_transaction ? "in a transaction (goal: ratio at most 1.5)" : "autocommit") +
                            "; ours with its checkpoint thread's CPU time");
}
BENCHMARK(BM_Insert)->Arg(1)->Arg(0)->UseManualTime();

// Runs ours and the anchor once each, in turns at going first; their
// seconds add up in ours_s and anchor_s, ours is the iteration's time.
template <class A, class B>
void in_turns(benchmark::State& state, double& ours_s, double& anchor_s, A&& ours, B&& anchor) {
    const auto timed = [](auto& f) {
        const auto t0 = Clock::now();
        f();
        return seconds_since(t0);
    };
    if (state.iterations() & 1) {
        anchor_s += timed(anchor);
        const double a = timed(ours);
        ours_s += a;
        state.SetIterationTime(a);
    } else {
        const double a = timed(ours);
        ours_s += a;
        state.SetIterationTime(a);
        anchor_s += timed(anchor);
    }
}

void put_us(benchmark::State& state, double ours_s, double anchor_s) {
    const double n = double(state.iterations());
    zvnbench::put_anchor(state, ours_s / n * 1e6, anchor_s / n * 1e6);
    zvnbench::set_label(state, "us", "anchor: the same statements through sqlite3");
}

void BM_NodeList(benchmark::State& state) {
    Store s(big_db());
    DirectDb g(big_db());
    if (!same_settings(state, s.db, g.db)) return;
    double ours = 0, anchor = 0;
    for (auto _ : state) {
        in_turns(
            state, ours, anchor,
            [&] {
                int n = 0;
                s.db.query_sorted_sensor_list_newer_first([&](WSnsDb::SENSOR_DATA& d) { n += d.ts.has_value(); });
                benchmark::DoNotOptimize(n);
            },
            [&] {
                Stmt q(g.db, WSnsDb::SQL::LAST_NEWER_FIRST);
                int n = 0;
                for (; q.step(); n++) direct_last_row(q.st);
                benchmark::DoNotOptimize(n);
            });
    }
    put_us(state, ours, anchor);
}
BENCHMARK(BM_NodeList)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_OldestNewest(benchmark::State& state) {
    Store s(big_db());
    DirectDb g(big_db());
    if (!same_settings(state, s.db, g.db)) return;
    double ours = 0, anchor = 0;
    for (auto _ : state) {
        in_turns(
            state, ours, anchor,
            [&] {
                std::optional<int64_t> lo, hi;
                s.db.query_oldest_and_newest(QUERY_SID, lo, hi);
                if (!lo || !hi) state.SkipWithError("no range");
                benchmark::DoNotOptimize(lo);
            },
            [&] {
                // Both statements alive until the end: one read transaction.
                int64_t r[2] = {};
                Stmt q[2] = {{g.db, WSnsDb::SQL::MIN_TS}, {g.db, WSnsDb::SQL::MAX_TS}};
                for (int k = 0; k < 2; k++) {
                    sqlite3_bind_int(q[k].st, 1, int32_t(QUERY_SID));
                    if (q[k].step()) r[k] = sqlite3_column_int64(q[k].st, 0);
                }
                benchmark::DoNotOptimize(r);
            });
    }
    put_us(state, ours, anchor);
}
BENCHMARK(BM_OldestNewest)->UseManualTime()->Unit(benchmark::kMicrosecond);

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

// The file's pages out of the OS cache (those no process has mapped).
void drop_from_cache(const std::string& path) {
    for (const char* ext : {"", "-wal"}) {
        const int fd = ::open((path + ext).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// The query of one side: the day's rows, or for the preview its sample.
int direct_query(sqlite3* db, const NodeDay& q, int variant) {
    if (variant == 2) return direct_sample(db, q.sid, q.first);
    return direct_day(db, WSnsDb::SQL::DATA_RANGE[variant], q.sid, q.first);
}

enum Connection { KEPT, FRESH_CACHED, FRESH_DROPPED };

// One iteration: the store and the direct connection each query a node and
// day not read before, taking turns at going first. FRESH_*: both
// connections opened just before. KEPT and FRESH_CACHED read both days once
// beforehand through another connection (whatever ran before, the file's
// pages are in the OS cache); FRESH_DROPPED drops the file from the OS cache
// before each side's query.
void BM_DayQuery(benchmark::State& state, Connection how) {
    const int variant = int(state.range(0));
    const std::string& path = big_db();
    std::unique_ptr<Store> s;
    std::unique_ptr<DirectDb> g;
    std::unique_ptr<DirectDb> warmer;
    if (how != FRESH_DROPPED) warmer = std::make_unique<DirectDb>(path);
    std::vector<double> store_ms, direct_ms;
    int rows = 0, direct_rows = 0;
    bool store_first = true;
    for (auto _ : state) {
        if (how != KEPT || !s) {
            s.reset();
            g.reset();
            s = std::make_unique<Store>(path);
            g = std::make_unique<DirectDb>(path);
            if (!same_settings(state, s->db, g->db)) return;
        }
        const NodeDay qs = node_day(s_next_node_day++), qd = node_day(s_next_node_day++);
        if (warmer) {
            direct_day(warmer->db, WSnsDb::SQL::DATA_RANGE[0], qs.sid, qs.first);
            direct_day(warmer->db, WSnsDb::SQL::DATA_RANGE[0], qd.sid, qd.first);
        }
        const auto store_side = [&] {
            if (how == FRESH_DROPPED) drop_from_cache(path);
            const auto t0 = Clock::now();
            rows = store_day(s->db, qs, variant);
            const double a = seconds_since(t0);
            store_ms.push_back(a * 1e3);
            state.SetIterationTime(a);
        };
        const auto direct_side = [&] {
            if (how == FRESH_DROPPED) drop_from_cache(path);
            const auto t0 = Clock::now();
            direct_rows = direct_query(g->db, qd, variant);
            direct_ms.push_back(seconds_since(t0) * 1e3);
        };
        if (store_first) store_side(), direct_side();
        else direct_side(), store_side();
        store_first = !store_first;
    }
    if (rows != direct_rows) state.SkipWithError("the store and the direct query read different row counts");
    put_spread(state, "store", store_ms);
    put_spread(state, "direct", direct_ms);
    const double p90 = quantile(store_ms, 0.9);
    zvnbench::put_anchor(state, p90, quantile(direct_ms, 0.9));
    zvnbench::put_goal(state, p90, 10);
    state.counters["rows"] = double(rows);
    static const char* const HOW[3] = {", kept connection, file in the OS cache", ", fresh connection, file in the OS cache",
                                       ", fresh connection, file dropped from the OS cache"};
    zvnbench::set_label(state, "p90 ms", std::string(variant == 2 ? "day preview" : "day") + HOW[how] + " (goal: under 10 ms)");
}
// The argument: the query variant (0 a day, 2 the day preview).
BENCHMARK_CAPTURE(BM_DayQuery, fresh_cached, FRESH_CACHED)
    ->Arg(0)->Arg(2)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DayQuery, fresh_dropped, FRESH_DROPPED)
    ->Arg(0)->Arg(2)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DayQuery, kept, KEPT)
    ->Arg(0)->Arg(2)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
