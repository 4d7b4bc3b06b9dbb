// Sensor database store against the sqlite3 C API doing the same work, each
// pair in the same run: x_direct is the store's time over the direct one.
//
// Inserts: the direct floor prepares its two statements once and resets
// them per row. Day queries: every query reads a node and day that no
// query of the process read before, on a fresh connection (opened just
// before it, not timed) and on one kept open; p50, p90 and max in ms, and
// x_goal = the store's p90 over 10 ms.
//
// The query benchmarks run on a generated database of one year of one row a
// minute for 30 nodes (about 16 million rows). It is built once into the
// benchmark's folder (or ZVN_BENCH_GRAPH_DB) and reused by later runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/graph/wsns_db.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int NODES = 30;
constexpr int64_t MINUTES = 365 * 24 * 60;
constexpr uint32_t SID_BASE = 0x810A0000u; // top bit set, as real serials are
constexpr int64_t DAY = 86400;

int64_t year_start() {
    struct tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mday = 1;
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}

fs::path bench_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::temp_directory_path() : exe.parent_path();
}

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The direct connection, set up as the store sets up its own.
struct DirectDb {
    sqlite3* db = nullptr;
    explicit DirectDb(const std::string& path) {
        check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db, "open");
        for (const WSnsSql& s : WSnsDb::SQL::SCHEMA) check(sqlite3_exec(db, s.text, nullptr, nullptr, nullptr), db, s.text);
    }
    ~DirectDb() { sqlite3_close_v2(db); }
    void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }
};

struct Stmt {
    sqlite3_stmt* st = nullptr;
    Stmt(sqlite3* db, WSnsSql sql) { check(sqlite3_prepare_v2(db, sql.text, -1, &st, nullptr), db, sql.text); }
    ~Stmt() { sqlite3_finalize(st); }
    bool step() {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) return true;
        check(rc, sqlite3_db_handle(st), "step");
        return false;
    }
};

// One row of the kind the recorder writes (temperature and humidity tag).
WSnsDb::SENSOR_DATA sample(uint32_t sid, int64_t ts, int64_t n) {
    WSnsDb::SENSOR_DATA d;
    d.sid = int32_t(sid);
    d.ts = ts;
    d.ts_msec = int32_t(n % 1000);
    d.lid = int32_t(sid & 0x7F);
    d.lqi = int32_t(100 + n % 50);
    d.pkt_seq = int32_t(n & 0xFFFF);
    d.pkt_type = 6;
    d.value = 20.0 + std::sin(double(n) / 500.0) * 5.0;
    d.value1 = 50.0 + double(n % 30);
    d.val_vcc_mv = 3000 - int32_t(n % 200);
    return d;
}

void bind_opt_i(sqlite3_stmt* st, int i, const std::optional<int32_t>& v) {
    if (v) sqlite3_bind_int(st, i, *v);
    else sqlite3_bind_null(st, i);
}
void bind_opt_i(sqlite3_stmt* st, int i, const std::optional<int64_t>& v) {
    if (v) sqlite3_bind_int64(st, i, *v);
    else sqlite3_bind_null(st, i);
}
void bind_opt_d(sqlite3_stmt* st, int i, const std::optional<double>& v) {
    if (v) sqlite3_bind_double(st, i, *v);
    else sqlite3_bind_null(st, i);
}

void bind_data(sqlite3_stmt* st, const WSnsDb::SENSOR_DATA& d) {
    const std::optional<int32_t>* ints1[] = {&d.ts_msec, &d.year, &d.month, &d.day,     &d.hour,
                                              &d.lid,     &d.lqi,  &d.pkt_seq, &d.pkt_type};
    const std::optional<double>* dbls[] = {&d.value, &d.value1, &d.value2, &d.value3};
    const std::optional<int32_t>* ints2[] = {&d.val_vcc_mv, &d.val_dio, &d.val_adc1_mv, &d.val_adc2_mv,
                                              &d.val_aux,    &d.ev_src,  &d.ev_id,       &d.ev_param};
    int i = 1;
    bind_opt_i(st, i++, d.sid);
    bind_opt_i(st, i++, d.ts);
    for (auto* v : ints1) bind_opt_i(st, i++, *v);
    for (auto* v : dbls) bind_opt_d(st, i++, *v);
    for (auto* v : ints2) bind_opt_i(st, i++, *v);
}

void bind_last(sqlite3_stmt* st, const WSnsDb::SENSOR_DATA& d) {
    bind_opt_i(st, 1, d.sid);
    bind_opt_i(st, 2, d.ts);
    bind_opt_i(st, 3, d.lid);
    bind_opt_i(st, 4, d.lqi);
    bind_opt_i(st, 5, d.pkt_type);
    bind_opt_d(st, 6, d.value);
    bind_opt_d(st, 7, d.value1);
    bind_opt_d(st, 8, d.value2);
    bind_opt_d(st, 9, d.value3);
    bind_opt_i(st, 10, d.val_vcc_mv);
    bind_opt_i(st, 11, d.val_dio);
    bind_opt_i(st, 12, d.ev_id);
}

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

void fill_calendar(WSnsDb::SENSOR_DATA& d) {
    time_t t = time_t(*d.ts);
    struct tm lt{};
    localtime_r(&t, &lt);
    d.year = lt.tm_year + 1900;
    d.month = lt.tm_mon + 1;
    d.day = lt.tm_mday;
    d.hour = lt.tm_hour;
}

// Builds the year database once; a finished file is reused.
const std::string& big_db() {
    static const std::string path = [] {
        const char* env = std::getenv("ZVN_BENCH_GRAPH_DB");
        fs::path p = env && *env ? fs::path(env) : bench_dir() / "graph_db_year.sqlite";
        if (fs::exists(p)) return p.string();
        fs::path tmp = p;
        tmp += ".part";
        fs::remove(tmp);
        std::fprintf(stderr, "building %s (%lld rows)...\n", p.c_str(), (long long)(MINUTES * NODES));
        {
            // One prepared insert, the index built after the rows.
            DirectDb g(tmp.string());
            g.exec("PRAGMA synchronous = OFF");
            g.exec("DROP INDEX idx_ts");
            g.exec("BEGIN");
            const int64_t t0 = year_start();
            WSnsDb::SENSOR_DATA d;
            {
                Stmt ins(g.db, WSnsDb::SQL::DATA_INSERT);
                for (int64_t m = 0; m < MINUTES; m++) {
                    for (int n = 0; n < NODES; n++) {
                        d = sample(SID_BASE + uint32_t(n), t0 + m * 60 + n, m);
                        fill_calendar(d);
                        bind_data(ins.st, d);
                        ins.step();
                        sqlite3_reset(ins.st);
                    }
                }
            }
            for (int n = 0; n < NODES; n++) {
                d = sample(SID_BASE + uint32_t(n), t0 + (MINUTES - 1) * 60 + n, MINUTES - 1);
                Stmt last(g.db, WSnsDb::SQL::LAST_REPLACE);
                bind_last(last.st, d);
                last.step();
                Stmt node(g.db, WSnsDb::SQL::NODE_INSERT);
                char hex[9];
                std::snprintf(hex, sizeof hex, "%08X", unsigned(SID_BASE + uint32_t(n)));
                sqlite3_bind_int(node.st, 1, int32_t(SID_BASE + uint32_t(n)));
                sqlite3_bind_text(node.st, 2, hex, -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(node.st, 3, WSnsDb::NO_DESC, -1, SQLITE_STATIC);
                node.step();
            }
            g.exec("COMMIT");
            g.exec(WSnsDb::SQL::SCHEMA[3].text);
            g.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        fs::rename(tmp, p);
        return p.string();
    }();
    return path;
}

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

using Clock = std::chrono::steady_clock;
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
        for (auto _ : state) {
            WSnsDb::SENSOR_DATA d = sample(SID_BASE + uint32_t(n % NODES), ts + n, n);
            auto t0 = Clock::now();
            if (s.db.sensor_data_add(d)) state.SkipWithError("insert failed");
            const double a = seconds_since(t0);
            store += a;
            state.SetIterationTime(a);
            WSnsDb::SENSOR_DATA e = sample(SID_BASE + uint32_t(n % NODES), ts + n, n);
            t0 = Clock::now();
            fill_calendar(e);
            ins(e);
            direct += seconds_since(t0);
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

int direct_day(sqlite3* db, const NodeDay& q, int variant) {
    Stmt st(db, WSnsDb::SQL::DATA_RANGE[variant]);
    sqlite3_bind_int(st.st, 1, int32_t(q.sid));
    sqlite3_bind_int64(st.st, 2, q.first);
    sqlite3_bind_int64(st.st, 3, q.first + DAY - 1);
    int n = 0;
    while (st.step()) {
        // The same fields the store reads, by position.
        WSnsDb::SENSOR_DATA d;
        d.sid = sqlite3_column_int(st.st, 1);
        d.ts = sqlite3_column_int64(st.st, 2);
        d.ts_msec = sqlite3_column_int(st.st, 3);
        d.year = sqlite3_column_int(st.st, 4);
        d.month = sqlite3_column_int(st.st, 5);
        d.day = sqlite3_column_int(st.st, 6);
        d.hour = sqlite3_column_int(st.st, 7);
        for (int c = 8; c < 24; c++) {
            if (sqlite3_column_type(st.st, c) == SQLITE_NULL) continue;
            if (c >= 12 && c <= 15) benchmark::DoNotOptimize(sqlite3_column_double(st.st, c));
            else benchmark::DoNotOptimize(sqlite3_column_int(st.st, c));
        }
        d.value = sqlite3_column_double(st.st, 12);
        n += bool(d.value);
    }
    return n;
}

void put_spread(benchmark::State& state, const char* who, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    const std::string w = who;
    state.counters[w + "_p50"] = ms[ms.size() / 2];
    state.counters[w + "_p90"] = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    state.counters[w + "_max"] = ms.back();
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
        direct_day(g->db, node_day(s_next_node_day++), variant);
        direct_ms.push_back(seconds_since(t0) * 1e3);
    }
    put_spread(state, "store", store_ms);
    put_spread(state, "direct", direct_ms);
    std::vector<double> a = store_ms, b = direct_ms;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    const size_t p90 = std::min(a.size() - 1, a.size() * 9 / 10);
    state.counters["x_direct_p90"] = a[p90] / b[p90];
    state.counters["x_goal"] = a[p90] / 10.0;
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
