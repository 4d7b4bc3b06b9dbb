#pragma once
// The sensor database: one SQLite file with every decoded sensor row
// (sensor_data), the newest row of each node (sensor_last) and one naming
// row per node (sensor_node).
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/utils/zvn_buffer.hpp"
#include "core/utils/zvn_stream.hpp"
#include "host/linux_term/zvn_wrtcon.hpp"

class WSnsCheckpointer;
struct sqlite3;

namespace ZVN {
// x truncated toward zero when lo <= x <= hi, otherwise fallback (also NaN).
int32_t convert_double_to_int32_t(double x, int32_t lo, int32_t hi, int32_t fallback);
} // namespace ZVN

// An SQL text known at compile time; values always go in as bound parameters.
struct WSnsSql {
    const char* text;
    consteval WSnsSql(const char* t) : text(t) {}
};

class WSnsDb {
public:
    // One row of sensor_data (without _uqid), in column order.
    struct SENSOR_DATA {
        std::optional<int32_t> sid;
        std::optional<int64_t> ts;
        std::optional<int32_t> ts_msec;
        std::optional<int32_t> year = 1970;
        std::optional<int32_t> month = 1;
        std::optional<int32_t> day = 1;
        std::optional<int32_t> hour = 0;
        std::optional<int32_t> lid;
        std::optional<int32_t> lqi;
        std::optional<int32_t> pkt_seq;
        std::optional<int32_t> pkt_type;
        std::optional<double> value;
        std::optional<double> value1;
        std::optional<double> value2;
        std::optional<double> value3;
        std::optional<int32_t> val_vcc_mv;
        std::optional<int32_t> val_dio;
        std::optional<int32_t> val_adc1_mv;
        std::optional<int32_t> val_adc2_mv;
        std::optional<int32_t> val_aux;
        std::optional<int32_t> ev_src;
        std::optional<int32_t> ev_id;
        std::optional<int32_t> ev_param;
    };

    using RowCallback = std::function<void(SENSOR_DATA&)>;
    // A node's newest row and its name (empty without one).
    using NodeCallback = std::function<void(SENSOR_DATA&, const ZVNUTILS::SmplBuf_WChar& name)>;

    // Every statement the program issues on the database.
    struct SQL {
        static constexpr WSnsSql SCHEMA[5] = {
            "CREATE TABLE IF NOT EXISTS sensor_node (  sid INTEGER PRIMARY KEY, sid_text TEXT, desc TEXT)",
            "CREATE TABLE IF NOT EXISTS sensor_last (  sid INTEGER PRIMARY KEY, ts INTEGER not null, lid INTEGER, lqi INTEGER, pkt_type INTEGER not null, value REAL not null, value1 REAL, value2 REAL, value3 REAL, val_vcc_mv INTEGER, val_dio, ev_id)",
            "CREATE TABLE IF NOT EXISTS sensor_data (  _uqid integer primary key autoincrement, sid INTEGER not null, ts INTEGER not null, ts_msec INTEGER not null, year INTEGER not null, month INTEGER not null, day INTEGER not null, hour INTEGER not null, lid INTEGER, lqi INTEGER, pkt_seq INTEGER, pkt_type INTEGER not null, value REAL not null, value1 REAL, value2 REAL, value3 REAL, val_vcc_mv INTEGER, val_dio INTEGER, val_adc1_mv INTEGER, val_adc2_mv INTEGER, val_aux INTEGER, ev_src INTEGER, ev_id INTEGER, ev_param INTEGER)",
            "CREATE INDEX IF NOT EXISTS idx_ts ON sensor_data (sid, ts)",
            "PRAGMA main.page_size = 4096;PRAGMA main.cache_size = 10000;PRAGMA main.synchronous = NORMAL;PRAGMA main.journal_mode = WAL;PRAGMA main.cache_size = 5000;PRAGMA main.temp_store = MEMORY;",
        };
        // The connection reads the file through a memory map (SQLite caps
        // the size at its build's limit and falls back to reads when the
        // map cannot be made): a day's rows lie on some 1440 pages, each
        // otherwise a read call.
        static constexpr WSnsSql READ_MAPPED = "PRAGMA mmap_size = 2147418112;";
        // The log file cut back to LOG_LIMIT_BYTES when it starts over.
        static constexpr WSnsSql LOG_LIMIT = "PRAGMA main.journal_size_limit = 4120032;";
        static constexpr WSnsSql DATA_INSERT =
            "INSERT INTO sensor_data VALUES(null,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
        static constexpr WSnsSql LAST_REPLACE = "REPLACE INTO sensor_last VALUES (?,?,?,?,?,?,?,?,?,?,?,?)";
        static constexpr WSnsSql NODE_INSERT = "INSERT INTO sensor_node VALUES (?,?,?)";
        static constexpr WSnsSql NODE_ALL = "SELECT * FROM sensor_node ORDER BY sid ASC";
        static constexpr WSnsSql NODE_ONE = "SELECT * FROM sensor_node WHERE (sid = ?)";
        static constexpr WSnsSql LAST_ONE = "SELECT * FROM sensor_last WHERE sid = ?";
        static constexpr WSnsSql LAST_NEWER_FIRST = "SELECT * FROM sensor_last ORDER BY ts DESC";
        // LAST_NEWER_FIRST with each node's desc behind the columns: the
        // node list in one statement instead of one look-up per node.
        static constexpr WSnsSql LAST_NEWER_FIRST_NAMED =
            "SELECT sensor_last.*, sensor_node.desc FROM sensor_last "
            "LEFT JOIN sensor_node ON sensor_node.sid = sensor_last.sid ORDER BY sensor_last.ts DESC";
        static constexpr WSnsSql MIN_TS = "SELECT MIN(ts) FROM sensor_data WHERE sid = ?";
        static constexpr WSnsSql MAX_TS = "SELECT MAX(ts) FROM sensor_data WHERE sid = ?";
        // query_sensor_data variants 0 to 2, each bound (serial, first, last).
        // Variant 2 (the day preview) reads the sample through the three
        // SAMPLE_ statements instead: ORDER BY random() reads and sorts every
        // row of the range.
        static constexpr WSnsSql DATA_RANGE[3] = {
            "SELECT * FROM sensor_data WHERE (sid=?) and (ts BETWEEN ? and ?)",
            "SELECT * FROM sensor_data WHERE (sid=?) and (ts BETWEEN ? and ?) ORDER BY ts ASC",
            "SELECT * FROM sensor_data WHERE (sid=?) and (ts BETWEEN ? and ?) ORDER BY random() LIMIT 512",
        };
        // Bound (serial, first, last, SAMPLE_ROWS): a row when the range
        // holds more than SAMPLE_ROWS rows (read from the index alone).
        static constexpr WSnsSql SAMPLE_PROBE =
            "SELECT ts FROM sensor_data WHERE (sid=?) AND (ts BETWEEN ? and ?) ORDER BY ts ASC LIMIT 1 OFFSET ?";
        static constexpr WSnsSql SAMPLE_LAST =
            "SELECT ts FROM sensor_data WHERE (sid=?) AND (ts BETWEEN ? and ?) ORDER BY ts DESC LIMIT 1";
        static constexpr WSnsSql SAMPLE_SEEK =
            "SELECT * FROM sensor_data WHERE (sid=?) AND (ts BETWEEN ? and ?) ORDER BY ts ASC LIMIT 1";
        // Prepared by the lists, the 24-hour screen and the day export.
        static constexpr WSnsSql PROBE_PERIOD = "SELECT month from sensor_data WHERE (sid=?) AND (ts BETWEEN ? and ?)";
        static constexpr WSnsSql NEXT_DAY_MIN =
            "SELECT MIN(ts) FROM sensor_data WHERE (sid = ?) AND (ts BETWEEN ? AND ?)";
        static constexpr WSnsSql PREV_DAY_MAX = "SELECT MAX(ts) FROM sensor_data WHERE (sid = ?) AND (ts BETWEEN 0 AND ?)";
        static constexpr WSnsSql NODE_RENAME = "REPLACE INTO sensor_node VALUES (?,?,?)";
        static constexpr WSnsSql TABLE_INFO = "PRAGMA table_info(\"sensor_data\");";
        static constexpr WSnsSql DAY_EXPORT = DATA_RANGE[1];
    };
    static constexpr int QUERY_VARIANTS = 3;
    // Most rows variant 2 delivers.
    static constexpr uint32_t SAMPLE_ROWS = 512;
    static constexpr uint32_t PATH_MAX_BYTES = 255;
    static constexpr const char* NO_DESC = "-no desc--";
    static constexpr int32_t PKT_TYPE_NULL = 0xFFFF;
    // The log length at a commit from which it is worth checkpointing
    // (SQLite's own automatic checkpoint starts at this length).
    static constexpr int LOG_CHECKPOINT_FRAMES = 1000;
    // The log file is cut back to this size (the bytes of that length in
    // 4096-byte pages) when it starts over.
    static constexpr int64_t LOG_LIMIT_BYTES = 4120032;
    static_assert(LOG_LIMIT_BYTES == 32 + int64_t(LOG_CHECKPOINT_FRAMES) * (24 + 4096));

    // The log's length as a connection's hook sees it.
    struct LogLength {
        int frames = 0;       // at the connection's last commit
        bool asked = false;   // a checkpoint was asked for since then
    };
    // The log settings of a connection that writes the file, after the
    // schema (which puts it in WAL mode): SQLite's automatic checkpoint
    // replaced by a hook that keeps the log's length in *length (none when
    // null), a lock another connection holds for a moment waited out
    // briefly, and the log file cut back to LOG_LIMIT_BYTES as it starts
    // over. SQLite's result code.
    static int set_up_log(sqlite3* conn, LogLength* length);

    WSnsDb();
    ~WSnsDb();
    WSnsDb(const WSnsDb&) = delete;
    WSnsDb& operator=(const WSnsDb&) = delete;

    // Opens (creating when missing) the file at the UTF-8 path, runs the
    // schema and learns the known nodes. False when the path is longer than
    // PATH_MAX_BYTES or opening or the schema failed (the message printed,
    // and kept in open_failure()); every file that this open made is
    // removed again, and a database that was there before is kept whole.
    // A log left by an earlier session that did not close counts as the
    // log's length (log_frames()), so it is checkpointed as soon as asked.
    bool open(const char* path_utf8);
    // SQLite's words for why the last open failed, with the system's
    // cause where SQLite has one; empty when it did not fail.
    const std::string& open_failure() const { return _open_failure; }
    bool is_open() const { return bool(_db); }
    const char* path() { return _path.c_str(); }
    // The open handle, for statements prepared elsewhere; null until open.
    SQLite::Database* db() { return _db.get(); }

    // Stream that receives exception messages (by default the console, each
    // as a line for the person).
    void set_error_output(ZVN::IStreamOut& out) { _err = &out; }
    void on_exception(const std::exception& e);
    // A line of its own on the error output.
    void report(const char* utf8_line);
    // Failures because the database or the disk is full, counted; while
    // quiet they are not printed (one message per full-disk episode).
    uint32_t full_failures() const { return _full_failures; }
    void set_quiet_when_full(bool quiet) { _quiet_full = quiet; }

    // Stores the record and updates the node's newest row; true on failure.
    // Without ts the record gets the current time and its milliseconds; the
    // local year, month, day and hour of ts are always filled in.
    bool sensor_data_add(SENSOR_DATA& d);
    // The time fields sensor_data_add fills in.
    static void stamp(SENSOR_DATA& d);
    bool sensor_last_add_or_update(uint32_t sid, const SENSOR_DATA& d);
    void sensor_node_add(uint32_t sid, const char* name_utf8 = nullptr);
    void sensor_node_check();

    void query_latest_ts(uint32_t sid, std::optional<int64_t>& ts);
    void query_oldest_and_newest(uint32_t sid, std::optional<int64_t>& oldest, std::optional<int64_t>& newest);
    // Rows of a node in [first, last]: variant 0 in store order, 1 in time
    // order, 2 at most SAMPLE_ROWS rows spread over the range (all of them
    // when there are no more), in time order.
    void query_sensor_data(uint32_t sid, uint64_t first, uint64_t last, const RowCallback& cb, int variant);
    void query_sid_string(uint32_t sid, ZVNUTILS::SmplBuf_WChar& text);
    void query_sorted_sensor_list_newer_first(const RowCallback& cb);
    // The same rows, each with its node's name as query_sid_string gives it.
    void query_sorted_sensor_list_named(const NodeCallback& cb);

    // Commits t; on failure prints the message and leaves the transaction
    // open, so its rows go in with the next successful commit. Never throws.
    bool commit(SQLite::Transaction& t) noexcept;

    // The write-ahead log: this connection never checkpoints it (copying
    // and syncing would run on the application pass); a WSnsCheckpointer of
    // the store does, when asked.
    //
    // The log's length in pages at this connection's last commit.
    int log_frames() const { return _log.frames; }
    // The log is LOG_CHECKPOINT_FRAMES long or longer and no checkpoint was
    // asked for since it last grew: one is worth starting.
    bool log_long() const { return _log.frames >= LOG_CHECKPOINT_FRAMES && !_log.asked; }
    // Starts a checkpoint of the log; false while one runs or when none can
    // start.
    bool checkpoint_log();
    // The checkpoint asked for has not ended. A failed one is told here on
    // the error output, once until one goes well again.
    bool checkpoint_running();
    // The record has every value the table requires (else the insert is
    // refused).
    static bool complete(const SENSOR_DATA& d);

    // Prepares the text and binds the arguments by position from 1: optional
    // values bind NULL when absent; serials go in as signed 32-bit values.
    template <typename... A>
    SQLite::Statement sql_statement(WSnsSql sql, const A&... args) {
        SQLite::Statement st(open_db(), sql.text);
        int i = 1;
        (bind_one(st, i++, args), ...);
        return st;
    }

    // The serials met so far, ascending by unsigned value.
    const ZVNUTILS::SimpleBuffer<uint32_t>& sid_list() const { return _sids; }

private:
    ZVNUTILS::SimpleBufferL<char, PATH_MAX_BYTES> _path;
    std::unique_ptr<SQLite::Database> _db;
    ZVN_PutLine_CONIO _console;
    ZVN::IStreamOut* _err;
    std::string _open_failure;
    uint32_t _full_failures = 0;
    bool _quiet_full = false;
    ZVNUTILS::SimpleBuffer<uint32_t> _sids;
    // The inserts and the node list's reads, prepared at their first use
    // after an open and reused (destroyed before the database they belong to).
    std::unique_ptr<SQLite::Statement> _ins_data, _ins_last, _ins_node, _sel_node, _sel_named;
    ZVNUTILS::SmplBuf_WChar _name; // the name of query_sorted_sensor_list_named's row
    LogLength _log;
    std::unique_ptr<WSnsCheckpointer> _ckpt;
    uint32_t _ckpt_seen = 0;   // checkpoints ended that were looked at
    bool _ckpt_told = false;   // a failure told, none went well since

    static int count_log_frames(void* length, sqlite3*, const char*, int frames);
    // The frames of a log file left beside the database, by its size.
    int leftover_log_frames();
    // Removes what a failed open made (existed: the database file, its
    // log, the log's index and its rollback journal were there before).
    void remove_made_files(const bool (&existed)[4]);

    SQLite::Database& open_db();
    void close_db();
    // Binds the arguments as sql_statement does to the kept statement of
    // the text (prepared when there is none).
    template <typename... A>
    SQLite::Statement& bind_kept(std::unique_ptr<SQLite::Statement>& st, WSnsSql sql, const A&... args) {
        if (!st) st = std::make_unique<SQLite::Statement>(open_db(), sql.text);
        st->tryReset(); // the state of an earlier failure goes
        int i = 1;
        (bind_one(*st, i++, args), ...);
        return *st;
    }
    template <typename... A>
    void exec_kept(std::unique_ptr<SQLite::Statement>& st, WSnsSql sql, const A&... args) {
        bind_kept(st, sql, args...).exec();
    }
    void query_sample(uint32_t sid, uint64_t first, uint64_t last, const RowCallback& cb);
    // A sensor_last row by column position, as the node list reads it.
    static void read_last_row(SQLite::Statement& q, SENSOR_DATA& d);
    bool sid_known(uint32_t sid) const;
    void sid_insert(uint32_t sid);

    static void bind_one(SQLite::Statement& st, int i, int32_t v) { st.bind(i, v); }
    static void bind_one(SQLite::Statement& st, int i, int64_t v) { st.bind(i, v); }
    static void bind_one(SQLite::Statement& st, int i, uint64_t v) {
        st.bind(i, int64_t(v > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : v));
    }
    static void bind_one(SQLite::Statement& st, int i, double v) { st.bind(i, v); }
    static void bind_one(SQLite::Statement& st, int i, const char* v) {
        if (v) st.bind(i, v);
        else st.bind(i);
    }
    // Serials must be converted to int32_t first: the unsigned bind would
    // store another number than the existing files hold.
    static void bind_one(SQLite::Statement& st, int i, uint32_t v) = delete;
    template <typename T>
    static void bind_one(SQLite::Statement& st, int i, const std::optional<T>& v) {
        if (v) bind_one(st, i, *v);
        else st.bind(i);
    }
};
