// An existing sensor database file that is damaged or not a database at
// all: opening it and every query either works or prints one "SQLite
// exception: " line; nothing crashes and no exception escapes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "apps/graph/wsns_db.hpp"
#include "tests/fuzz/fuzz_tmp.hpp"

namespace {

struct Lines : ZVN::IStreamOut {
    std::string s;
    ZVN::IStreamOut& operator()(char c) override { s += c; return *this; }
};

// Runs one of the statements the screens prepare themselves, as they do.
void prepared(WSnsDb& db, WSnsSql sql, int32_t sid, int64_t a, int64_t b, int nargs) {
    try {
        SQLite::Statement st = nargs == 3 ? db.sql_statement(sql, sid, a, b)
                               : nargs == 2 ? db.sql_statement(sql, sid, b)
                                            : db.sql_statement(sql);
        for (int i = 0; i < 64 && st.executeStep(); i++)
            for (int c = 0; c < st.getColumnCount(); c++) (void)st.getColumn(c).getText();
    } catch (const std::exception& e) {
        db.on_exception(e);
    }
}

} // namespace

// Freed memory is held back less long than by default: each input opens a
// database afresh, and memory long out of the cache for every allocation is
// what slows the target down. An input frees some 140 KB, so a use after
// free within one input is still caught.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=2"; }

// Every connection holds its file's lock from its first read to its close,
// so that each statement does not take and drop it again; the target is the
// file's only user. WAL then keeps its index in memory, with no -shm file.
namespace {
int exclusive(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE;", nullptr, nullptr, nullptr);
    return SQLITE_OK;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(exclusive));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = zvnfuzz::tmp_dir() + "/sensor.sqlite";
    for (const char* ext : {"", "-wal", "-shm", "-journal"}) std::remove((path + ext).c_str());
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }

    Lines err;
    {
        WSnsDb db;
        db.set_error_output(err);
        db.open(path.c_str());
        std::optional<int64_t> ts, oldest, newest;
        int rows = 0;
        auto count = [&](WSnsDb::SENSOR_DATA&) { rows++; };
        db.sensor_node_check();
        db.query_sorted_sensor_list_newer_first(count);
        db.query_sorted_sensor_list_named([&](WSnsDb::SENSOR_DATA&, const ZVNUTILS::SmplBuf_WChar&) { rows++; });
        const auto& sids = db.sid_list();
        for (uint32_t i = 0; i <= sids.length() && i < 4; i++) {
            uint32_t sid = i < sids.length() ? sids[int(i)] : 0x81000001u;
            db.query_latest_ts(sid, ts);
            db.query_oldest_and_newest(sid, oldest, newest);
            for (int v = 0; v < WSnsDb::QUERY_VARIANTS; v++) db.query_sensor_data(sid, 0, UINT64_MAX, count, v);
            ZVNUTILS::SmplBuf_WChar name;
            db.query_sid_string(sid, name);
            const int32_t s = int32_t(sid);
            prepared(db, WSnsDb::SQL::PROBE_PERIOD, s, 0, INT64_MAX, 3);
            prepared(db, WSnsDb::SQL::NEXT_DAY_MIN, s, 0, INT64_MAX, 3);
            prepared(db, WSnsDb::SQL::PREV_DAY_MAX, s, 0, INT64_MAX, 2);
        }
        prepared(db, WSnsDb::SQL::TABLE_INFO, 0, 0, 0, 0);
        WSnsDb::SENSOR_DATA d;
        d.sid = int32_t(0x81000002u);
        d.ts = 1700000000;
        d.ts_msec = 0;
        d.pkt_type = 1;
        d.value = 21.5;
        db.sensor_data_add(d);
        db.sensor_node_add(0x81000002u, "node");
    }
    // Every message is one whole line of its own.
    for (size_t at = 0; at < err.s.size();) {
        if (err.s.compare(at, 18, "SQLite exception: ") != 0) std::abort();
        size_t end = err.s.find("\r\n", at);
        if (end == std::string::npos) std::abort();
        at = end + 2;
    }
    return 0;
}
