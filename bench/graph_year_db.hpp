#pragma once
// The year database of the graph benchmarks: one row a minute for 30 nodes
// (about 16 million rows), built once into the benchmark's folder (or
// ZVN_BENCH_GRAPH_DB) and reused by later runs; and the direct sqlite3
// connection the benchmarks compare the store with.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "apps/graph/wsns_db.hpp"

namespace benchyear {

namespace fs = std::filesystem;

constexpr int NODES = 30;
constexpr int64_t MINUTES = 365 * 24 * 60;
constexpr uint32_t SID_BASE = 0x810A0000u; // top bit set, as real serials are
constexpr int64_t DAY = 86400;

inline int64_t year_start() {
    struct tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mday = 1;
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}

inline fs::path bench_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::temp_directory_path() : exe.parent_path();
}

inline void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The direct connection, set up as the store sets up its own: the schema
// with its settings, the memory map, and the store's log settings (in place
// of SQLite's automatic checkpoint a hook that keeps the log's length; the
// store checkpoints off the writer's thread, at its own times).
struct DirectDb {
    sqlite3* db = nullptr;
    WSnsDb::LogLength log; // the log's length at the last commit
    explicit DirectDb(const std::string& path) {
        check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db, "open");
        for (const WSnsSql& s : WSnsDb::SQL::SCHEMA) check(sqlite3_exec(db, s.text, nullptr, nullptr, nullptr), db, s.text);
        check(sqlite3_exec(db, WSnsDb::SQL::READ_MAPPED.text, nullptr, nullptr, nullptr), db, "mmap");
        check(WSnsDb::set_up_log(db, &log), db, "log settings");
    }
    ~DirectDb() { sqlite3_close_v2(db); }
    DirectDb(const DirectDb&) = delete;
    DirectDb& operator=(const DirectDb&) = delete;
    void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }
};

// "" when the two connections report the same settings for how they write,
// log, checkpoint and read the file; else the first one that differs,
// "name: a against b".
inline std::string settings_differ(sqlite3* a, sqlite3* b) {
    static const char* const NAMES[] = {
        "journal_mode", "journal_size_limit", "wal_autocheckpoint", "synchronous",  "locking_mode",
        "page_size",    "cache_size",         "cache_spill",        "mmap_size",    "temp_store",
        "busy_timeout", "secure_delete",      "automatic_index",    "foreign_keys", "query_only"};
    const auto value = [](sqlite3* db, const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        std::string v = "?";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            v = t ? reinterpret_cast<const char*>(t) : "NULL";
        }
        sqlite3_finalize(st);
        return v;
    };
    for (const char* n : NAMES) {
        const std::string sql = std::string("PRAGMA ") + n;
        const std::string va = value(a, sql), vb = value(b, sql);
        if (va != vb) return std::string(n) + ": " + va + " against " + vb;
    }
    return "";
}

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
inline WSnsDb::SENSOR_DATA sample(uint32_t sid, int64_t ts, int64_t n) {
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

inline void bind_opt_i(sqlite3_stmt* st, int i, const std::optional<int32_t>& v) {
    if (v) sqlite3_bind_int(st, i, *v);
    else sqlite3_bind_null(st, i);
}
inline void bind_opt_i(sqlite3_stmt* st, int i, const std::optional<int64_t>& v) {
    if (v) sqlite3_bind_int64(st, i, *v);
    else sqlite3_bind_null(st, i);
}
inline void bind_opt_d(sqlite3_stmt* st, int i, const std::optional<double>& v) {
    if (v) sqlite3_bind_double(st, i, *v);
    else sqlite3_bind_null(st, i);
}

inline void bind_data(sqlite3_stmt* st, const WSnsDb::SENSOR_DATA& d) {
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

inline void bind_last(sqlite3_stmt* st, const WSnsDb::SENSOR_DATA& d) {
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

// The node's last row (d) and its node row, named by its serial in hex.
inline void put_node(sqlite3* db, const WSnsDb::SENSOR_DATA& d) {
    const uint32_t sid = uint32_t(d.sid.value_or(0));
    Stmt last(db, WSnsDb::SQL::LAST_REPLACE);
    bind_last(last.st, d);
    last.step();
    Stmt node(db, WSnsDb::SQL::NODE_INSERT);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", unsigned(sid));
    sqlite3_bind_int(node.st, 1, int32_t(sid));
    sqlite3_bind_text(node.st, 2, hex, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(node.st, 3, WSnsDb::NO_DESC, -1, SQLITE_STATIC);
    node.step();
}

inline void fill_calendar(WSnsDb::SENSOR_DATA& d) {
    time_t t = time_t(*d.ts);
    struct tm lt{};
    localtime_r(&t, &lt);
    d.year = lt.tm_year + 1900;
    d.month = lt.tm_mon + 1;
    d.day = lt.tm_mday;
    d.hour = lt.tm_hour;
}

// Builds the year database once; a finished file is reused.
inline const std::string& big_db() {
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
                put_node(g.db, d);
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

} // namespace benchyear
