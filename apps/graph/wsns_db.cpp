/*
 * Stores sensor records through one SQLite connection and reads them back. A record gets its time
 * fields, is inserted into sensor_data, then replaces its node's sensor_last row; a serial not met
 * before also gets a sensor_node row. The sorted serial list in _sids decides what counts as new,
 * and open(), the inserts and the node lists all add to it. Range and list queries hand each row
 * to a callback while their statement is still open. Commits update the log length through a hook;
 * the caller asks for a checkpoint from that and must poll checkpoint_running() to have a failure
 * told.
 */
#include "apps/graph/wsns_db.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "apps/graph/wsns_checkpoint.hpp"
#include "core/utils/zvn_sys.hpp"
#include "core/utils/zvn_utf8.hpp"
#include "host/process/zvn_busy.hpp"

namespace ZVN {
// The range is tested on the double because casting a value outside int32_t is undefined. Nothing
// is clamped: with lo 0 and hi 10, 3.9 gives 3 but 10.5 gives fallback.
int32_t convert_double_to_int32_t(double x, int32_t lo, int32_t hi, int32_t fallback) {
    if (x >= double(lo) && x <= double(hi)) return int32_t(x);
    return fallback;
}
} // namespace ZVN

namespace {

// SQLite reads NULL as 0, so the null test is what keeps a missing value apart from a measured
// zero.
std::optional<int32_t> opt_int(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    return c.getInt();
}

std::optional<double> opt_double(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    return c.getDouble();
}

// A lock another connection of the file holds for a moment (the
// checkpointer, when it reads the log's header while a commit rewrites it,
// takes the writer's lock to read it again): tried again for about 2 ms,
// never longer.
int retry_briefly(void*, int tries) {
    // tries counts from 0, so 20 sleeps of 100 microseconds pass before the 0 makes SQLite give up
    // with SQLITE_BUSY.
    if (tries >= 20) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    return 1;
}

// The files of a database: itself, its log, the log's index and its
// rollback journal.
constexpr const char* FILE_ENDINGS[4] = {"", "-wal", "-shm", "-journal"};

// A kept statement reset when the scope ends: one left on a row would keep
// its read of the file open.
struct ResetAfter {
    // tryReset() is used because it reports an error by its result: a throw from this destructor
    // during unwinding would end the program.
    SQLite::Statement& q;
    ~ResetAfter() { q.tryReset(); }
};

// A node's desc into text; false (text unchanged) when it is not TEXT.
bool decode_name(const SQLite::Column& desc, ZVNUTILS::SmplBuf_WChar& text) {
    // Bytes are fed singly, and a character is added when the decoder reports one complete. An
    // empty desc is still TEXT and gives an empty name with true.
    if (!desc.isText()) return false;
    text.resize(0);
    ZVNUTILS::Utf8Decoder dec;
    wchar_t w;
    for (const char* p = desc.getText(); *p; p++)
        if (dec.feed(uint8_t(*p), w)) text.push_back(w);
    return true;
}

} // namespace

WSnsDb::WSnsDb() : _err(&_console), _sids(1024) {}

WSnsDb::~WSnsDb() {
    try {
        close_db();
    } catch (const std::exception& e) {
        on_exception(e);
    }
}

// The kept statements go before _db because they belong to its connection. Works on a closed
// object too, which open() relies on. _path and _sids stay as they are.
void WSnsDb::close_db() {
    // The checkpointer's connection first: the last one to close copies
    // what is left of the log into the file and removes the log.
    _ckpt.reset();
    _ckpt_seen = 0;
    _ckpt_told = false;
    _log = {};
    _ins_data.reset();
    _ins_last.reset();
    _ins_node.reset();
    _sel_node.reset();
    _sel_named.reset();
    _db.reset();
}

// The low byte of an SQLite code is its primary code, so extended codes are matched too. Full-disk
// failures are counted even when not printed; other failures are printed even while quiet.
void WSnsDb::on_exception(const std::exception& e) {
    const auto* se = dynamic_cast<const SQLite::Exception*>(&e);
    if (se && (se->getErrorCode() & 0xFF) == SQLITE_FULL) {
        _full_failures++;
        if (_quiet_full) return;
    }
    if (!_err) return;
    *_err << "SQLite exception: " << e.what() << ZVN::crlf;
}

void WSnsDb::report(const char* utf8_line) {
    if (_err) *_err << utf8_line << ZVN::crlf;
}

// Throwing here lets the methods that prepare statements inside their try block treat a closed
// database like any other SQLite failure.
SQLite::Database& WSnsDb::open_db() {
    if (!_db) throw std::runtime_error("database not open");
    return *_db;
}

// The earlier database is closed and its serials forgotten before the path is checked, so a
// refused path also leaves the object closed.
bool WSnsDb::open(const char* path_utf8) {
    close_db();
    _path.clear();
    _sids.resize(0);
    _open_failure.clear();
    if (!path_utf8 || std::strlen(path_utf8) > PATH_MAX_BYTES) return false;
    _path << path_utf8;
    bool existed[4];
    // Must run before SQLite can create anything. lstat counts a dangling link as present, and an
    // error other than ENOENT counts as present too, so a file in doubt is not removed later.
    for (int i = 0; i < 4; i++) {
        struct stat st{};
        existed[i] = ::lstat((std::string(_path.c_str()) + FILE_ENDINGS[i]).c_str(), &st) == 0 || errno != ENOENT;
    }
    try {
        _db = std::make_unique<SQLite::Database>(_path.c_str(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const WSnsSql& s : SQL::SCHEMA) _db->exec(s.text);
        _db->exec(SQL::READ_MAPPED.text);
        // The hook keeps the address of _log, which therefore has to outlive the connection.
        // Throwing the code sends this failure through the same clean-up as the others.
        if (const int rc = set_up_log(_db->getHandle(), &_log); rc != SQLITE_OK)
            throw SQLite::Exception(_db->getHandle(), rc);
        // Known nodes already have their node row.
        SQLite::Statement q = sql_statement(SQL::NODE_ALL);
        while (q.executeStep()) {
            const SQLite::Column c = q.getColumn(0);
            // Serials are stored signed: -2130706432 in the file is 0x81000000 here. Signed order
            // puts such rows first, so sid_insert() has to re-sort them.
            if (!c.isNull()) sid_insert(uint32_t(c.getInt()));
        }
        // The hook reports only at a commit; until the first one, the file size is the only
        // measure of the log.
        _log.frames = leftover_log_frames();
    } catch (const std::exception& e) {
        _open_failure = e.what();
        // SQLite keeps the system's error of a failed read or write (a full disk: ENOSPC).
        const auto* se = dynamic_cast<const SQLite::Exception*>(&e);
        // For example SQLITE_IOERR_WRITE, 778, becomes 10, SQLITE_IOERR.
        const int code = se ? se->getErrorCode() & 0xFF : SQLITE_OK;
        const bool io = code == SQLITE_IOERR || code == SQLITE_CANTOPEN;
        // Read while the connection still exists, so before close_db(). _db is null when the
        // constructor itself threw.
        const int sys = _db && io ? sqlite3_system_errno(_db->getHandle()) : 0;
        if (sys) _open_failure = _open_failure + " (" + std::strerror(sys) + ")";
        report(("SQLite exception: " + _open_failure).c_str());
        // Closing comes first, as SQLite may still write to or remove these files while it closes.
        close_db();
        remove_made_files(existed);
        return false;
    }
    return true;
}

int WSnsDb::set_up_log(sqlite3* conn, LogLength* length) {
    // In place of SQLite's automatic checkpoint at commit.
    sqlite3_wal_hook(conn, &WSnsDb::count_log_frames, length);
    sqlite3_busy_handler(conn, &retry_briefly, nullptr);
    return sqlite3_exec(conn, SQL::LOG_LIMIT.text, nullptr, nullptr, nullptr);
}

// A log is a 32-byte header, then per frame 24 bytes and one page. With 4096-byte pages, 4120032
// bytes give 4120000 / 4120 = 1000 frames, enough for log_long(). A partial frame is dropped.
// SQLite reuses the file from its start, so the size can count frames of an earlier round.
int WSnsDb::leftover_log_frames() {
    struct stat st{};
    if (::stat((std::string(_path.c_str()) + "-wal").c_str(), &st) != 0 || st.st_size <= 32) return 0;
    const int64_t frame = 24 + _db->execAndGet("PRAGMA page_size").getInt64();
    return int(std::min<int64_t>((st.st_size - 32) / frame, INT32_MAX));
}

// Size -1 marks a missing or non-regular file, which is left alone. Beside an older database, the
// -shm file goes whatever its size, since SQLite can rebuild it from the log.
void WSnsDb::remove_made_files(const bool (&existed)[4]) {
    std::string name[4];
    off_t size[4];
    bool made[4];
    for (int i = 0; i < 4; i++) {
        name[i] = std::string(_path.c_str()) + FILE_ENDINGS[i];
        struct stat st{};
        size[i] = ::lstat(name[i].c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
        made[i] = !existed[i] && size[i] >= 0;
    }
    if (existed[0]) {
        // Beside a database that was there before, a journal this open made
        // that holds pages may be what keeps the database whole: it stays.
        made[1] = made[1] && size[1] == 0;
        made[3] = made[3] && size[3] == 0;
    }
    for (int i = 0; i < 4; i++)
        if (made[i]) ::unlink(name[i].c_str());
}

bool WSnsDb::commit(SQLite::Transaction& t) noexcept {
    try {
        t.commit();
        return true;
    } catch (const std::exception& e) {
        on_exception(e);
        return false;
    }
}

// SQLite calls this after each commit with the total frames in the log. Clearing asked lets
// log_long() become true again. Any result but SQLITE_OK would be passed on as an error of the
// statement that committed.
int WSnsDb::count_log_frames(void* length, sqlite3*, const char*, int frames) {
    if (auto* l = static_cast<LogLength*>(length)) *l = {frames, false};
    return SQLITE_OK;
}

bool WSnsDb::checkpoint_log() {
    if (!_db) return false;
    // Set even if the request then fails, so log_long() stays false until the next commit and a
    // failed start is not repeated at every poll.
    _log.asked = true;
    if (!_ckpt) _ckpt = std::make_unique<WSnsCheckpointer>(_path.c_str());
    if (_ckpt->request()) return true;
    checkpoint_running(); // a thread that could not start is told
    return false;
}

// The count of ended checkpoints makes each outcome be looked at once, however often this is
// polled. For outcomes failed, failed, good, failed, the first and the last are reported.
bool WSnsDb::checkpoint_running() {
    if (!_ckpt) return false;
    if (_ckpt->running()) return true;
    const WSnsCheckpointer::Outcome o = _ckpt->outcome();
    if (o.ended != _ckpt_seen) {
        _ckpt_seen = o.ended;
        if (!o.ok && !_ckpt_told) report(("SQLite exception: log checkpoint: " + o.why).c_str());
        _ckpt_told = !o.ok;
    }
    return false;
}

// Tests presence, not value: serial 0 or a value of 0.0 counts as there.
bool WSnsDb::complete(const SENSOR_DATA& d) {
    return d.sid && d.ts && d.ts_msec && d.year && d.month && d.day && d.hour && d.pkt_type && d.value;
}

// Binary search over the half-open range [lo, hi); needs _sids ascending by unsigned value. In {5,
// 9, 12}, looking for 9, mid is 1 and hits at once. An empty list gives false.
bool WSnsDb::sid_known(uint32_t sid) const {
    uint32_t lo = 0, hi = _sids.length();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t v = _sids[int(mid)];
        if (v == sid) return true;
        if (v < sid) lo = mid + 1;
        else hi = mid;
    }
    return false;
}

// Keeps _sids ascending and free of duplicates, as sid_known() needs. Adding 9 to {5, 12} appends
// it, then swaps once. sid_list() hands out this same buffer, so positions in it can shift after
// any insert.
void WSnsDb::sid_insert(uint32_t sid) {
    if (sid_known(sid)) return;
    uint32_t n = _sids.length();
    _sids.push_back(sid);
    if (_sids.length() == n) return; // no room left
    // Move the new serial down to its place.
    for (uint32_t i = n; i > 0 && _sids[int(i - 1)] > sid; i--) _SmplBuf_Swap(_sids, int(i - 1), int(i));
}

// A given ts keeps the record's own ts_msec, even an absent one, which the table then refuses. The
// date fields are overwritten in both cases.
void WSnsDb::stamp(SENSOR_DATA& d) {
    ZVNSYS::ZvnLocalTime lt;
    if (!d.ts) {
        lt.now();
        d.ts = lt.epoch;
        d.ts_msec = lt.millisecond;
    } else {
        lt.set_epoch(uint64_t(*d.ts));
    }
    d.year = lt.year;
    d.month = lt.month;
    d.day = lt.day;
    d.hour = lt.hour;
}

bool WSnsDb::sensor_data_add(SENSOR_DATA& d) {
    ScreenBusy busy;
    stamp(d);
    try {
        // The INSERT names no columns, so this order must match sensor_data exactly, after the
        // null that lets SQLite number the row.
        exec_kept(_ins_data, SQL::DATA_INSERT, d.sid, d.ts, d.ts_msec, d.year, d.month, d.day, d.hour, d.lid, d.lqi,
                  d.pkt_seq, d.pkt_type, d.value, d.value1, d.value2, d.value3, d.val_vcc_mv, d.val_dio,
                  d.val_adc1_mv, d.val_adc2_mv, d.val_aux, d.ev_src, d.ev_id, d.ev_param);
    } catch (const std::exception& e) {
        on_exception(e);
        return true;
    }
    // A record without sid was already refused by the insert. True from here means the sensor_data
    // row went in but sensor_last was not updated.
    return sensor_last_add_or_update(uint32_t(d.sid.value_or(0)), d);
}

// sid is the primary key, so REPLACE keeps one row per node. Timestamps are not compared: a record
// with an older ts also takes the place of a newer one.
bool WSnsDb::sensor_last_add_or_update(uint32_t sid, const SENSOR_DATA& d) {
    ScreenBusy busy;
    try {
        exec_kept(_ins_last, SQL::LAST_REPLACE, int32_t(sid), d.ts, d.lid, d.lqi, d.pkt_type, d.value, d.value1,
                  d.value2, d.value3, d.val_vcc_mv, d.val_dio, d.ev_id);
    } catch (const std::exception& e) {
        on_exception(e);
        return true;
    }
    // The serial is learned even if its node row could not be written, so later records do not try
    // again; sensor_node_check() adds such a missing row.
    if (!sid_known(sid)) {
        sensor_node_add(sid);
        sid_insert(sid);
    }
    return false;
}

// A plain INSERT is refused when the node has a row, so an existing name is not overwritten. The
// buffer holds 8 hex digits and the terminator.
void WSnsDb::sensor_node_add(uint32_t sid, const char* name_utf8) {
    ScreenBusy busy;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", unsigned(sid));
    try {
        exec_kept(_ins_node, SQL::NODE_INSERT, int32_t(sid), hex, name_utf8 ? name_utf8 : NO_DESC);
    } catch (const std::exception& e) {
        on_exception(e);
    }
}

void WSnsDb::sensor_node_check() {
    ZVNUTILS::SimpleBuffer<uint32_t> seen(_sids.length() + 1);
    try {
        SQLite::Statement q = sql_statement(SQL::NODE_ALL);
        while (q.executeStep()) {
            const SQLite::Column c = q.getColumn(0);
            // Only known serials are kept, and sid is unique in the table, so seen needs no more
            // than _sids.length() entries.
            if (!c.isNull() && sid_known(uint32_t(c.getInt()))) seen.push_back(uint32_t(c.getInt()));
        }
    } catch (const std::exception& e) {
        on_exception(e);
        // An incomplete seen list would make existing nodes look missing.
        return;
    }
    // Rows come in ascending signed order; a linear look-up is enough here.
    for (uint32_t sid : _sids) {
        bool found = false;
        for (uint32_t s : seen) found = found || s == sid;
        if (!found) sensor_node_add(sid);
    }
}

// Reads the node's single sensor_last row by key instead of searching sensor_data.
void WSnsDb::query_latest_ts(uint32_t sid, std::optional<int64_t>& ts) {
    ts.reset();
    try {
        SQLite::Statement q = sql_statement(SQL::LAST_ONE, int32_t(sid));
        if (q.executeStep()) ts = q.getColumn("ts").getInt64();
    } catch (const std::exception& e) {
        on_exception(e);
    }
}

void WSnsDb::query_oldest_and_newest(uint32_t sid, std::optional<int64_t>& oldest, std::optional<int64_t>& newest) {
    // Cleared first, so a node without rows never shows another node's range.
    oldest.reset();
    newest.reset();
    try {
        // MIN over no rows still returns one row, holding NULL, hence the null test. Asked
        // separately, MIN and MAX can each be read from one end of idx_ts.
        SQLite::Statement qmin = sql_statement(SQL::MIN_TS, int32_t(sid));
        if (qmin.executeStep() && !qmin.getColumn(0).isNull()) oldest = qmin.getColumn(0).getInt64();
        SQLite::Statement qmax = sql_statement(SQL::MAX_TS, int32_t(sid));
        if (qmax.executeStep() && !qmax.getColumn(0).isNull()) newest = qmax.getColumn(0).getInt64();
    } catch (const std::exception& e) {
        on_exception(e);
        return;
    }
    if (!oldest || !newest) {
        oldest.reset();
        newest.reset();
    }
}

namespace {

// The columns of a sensor_data row by name, found once per statement.
struct DataColumns {
    // The order here fixes the indexes used in read(); change both together. Looking columns up by
    // name keeps reads independent of their order in the file, and a missing column throws.
    static constexpr const char* NAMES[23] = {
        "sid",        "ts",      "ts_msec",     "year",        "month",   "day",    "hour",  "lid",
        "lqi",        "pkt_seq", "pkt_type",    "value",       "value1",  "value2", "value3",
        "val_vcc_mv", "val_dio", "val_adc1_mv", "val_adc2_mv", "val_aux", "ev_src", "ev_id", "ev_param"};
    int c[23];
    explicit DataColumns(SQLite::Statement& q) {
        for (int i = 0; i < 23; i++) c[i] = q.getColumnIndex(NAMES[i]);
    }
    void read(SQLite::Statement& q, WSnsDb::SENSOR_DATA& d) const {
        d.sid = q.getColumn(c[0]).getInt();
        d.ts = q.getColumn(c[1]).getInt64();
        d.ts_msec = q.getColumn(c[2]).getInt();
        d.year = q.getColumn(c[3]).getInt();
        d.month = q.getColumn(c[4]).getInt();
        d.day = q.getColumn(c[5]).getInt();
        d.hour = q.getColumn(c[6]).getInt();
        d.lid = opt_int(q.getColumn(c[7]));
        d.lqi = opt_int(q.getColumn(c[8]));
        d.pkt_seq = opt_int(q.getColumn(c[9]));
        d.pkt_type = opt_int(q.getColumn(c[10]));
        d.value = q.getColumn(c[11]).getDouble();
        d.value1 = opt_double(q.getColumn(c[12]));
        d.value2 = opt_double(q.getColumn(c[13]));
        d.value3 = opt_double(q.getColumn(c[14]));
        d.val_vcc_mv = opt_int(q.getColumn(c[15]));
        d.val_dio = opt_int(q.getColumn(c[16]));
        d.val_adc1_mv = opt_int(q.getColumn(c[17]));
        d.val_adc2_mv = opt_int(q.getColumn(c[18]));
        d.val_aux = opt_int(q.getColumn(c[19]));
        d.ev_src = opt_int(q.getColumn(c[20]));
        d.ev_id = opt_int(q.getColumn(c[21]));
        d.ev_param = opt_int(q.getColumn(c[22]));
    }
};

} // namespace

// Both ends are included, so for a WSnsDay::Window the last second is end - 1. The row lives only
// during the callback. A std::exception thrown by the callback is caught here and ends the query.
void WSnsDb::query_sensor_data(uint32_t sid, uint64_t first, uint64_t last, const RowCallback& cb, int variant) {
    if (variant < 0 || variant >= QUERY_VARIANTS) return;
    ScreenBusy busy;
    try {
        if (variant == 2) {
            query_sample(sid, first, last, cb);
            return;
        }
        SQLite::Statement q = sql_statement(SQL::DATA_RANGE[variant], int32_t(sid), first, last);
        const DataColumns cols(q);
        while (q.executeStep()) {
            SENSOR_DATA d;
            cols.read(q, d);
            cb(d);
        }
    } catch (const std::exception& e) {
        on_exception(e);
    }
}

// The probe skips SAMPLE_ROWS rows: with 512 in the range it finds nothing and all are delivered;
// with 513 it finds one and sampling starts.
void WSnsDb::query_sample(uint32_t sid, uint64_t first, uint64_t last, const RowCallback& cb) {
    // Up to SAMPLE_ROWS rows: all of them, in time order.
    if (!sql_statement(SQL::SAMPLE_PROBE, int32_t(sid), first, last, int64_t(SAMPLE_ROWS)).executeStep()) {
        SQLite::Statement q = sql_statement(SQL::DATA_RANGE[1], int32_t(sid), first, last);
        const DataColumns cols(q);
        while (q.executeStep()) {
            SENSOR_DATA d;
            cols.read(q, d);
            cb(d);
        }
        return;
    }
    // More: one index seek per point spread evenly from the first row to
    // the last, each taking the first row at or after its point that is
    // newer than the row before.
    SQLite::Statement hi_q = sql_statement(SQL::SAMPLE_LAST, int32_t(sid), first, last);
    if (!hi_q.executeStep()) return;
    const int64_t hi = hi_q.getColumn(0).getInt64();
    SQLite::Statement q = sql_statement(SQL::SAMPLE_SEEK, int32_t(sid), first, last);
    const DataColumns cols(q);
    // 512 points that include both ends have 511 gaps between them.
    constexpr uint64_t STEPS = SAMPLE_ROWS - 1;
    int64_t lo = 0, prev = 0;
    for (uint64_t k = 0; k < SAMPLE_ROWS; k++) {
        int64_t from = int64_t(first > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : first);
        if (k > 0) {
            // The newest time has been delivered. This also keeps prev + 1 from overflowing.
            if (prev >= hi) break;
            // lo + (hi - lo) * k / STEPS without overflow (the times come from the file)
            const uint64_t span = uint64_t(hi) - uint64_t(lo);
            // Multiplying span by k directly could overflow, so quotient and remainder are scaled
            // apart, with the same result. For lo 1000 and span 86399: 86399 / 511 is 169,
            // remainder 40; at k = 100 that is 16900 + 7, so point is 17907. At k = 511 it is
            // exactly hi.
            const int64_t point = int64_t(uint64_t(lo) + span / STEPS * k + span % STEPS * k / STEPS);
            // After a gap the row found may lie beyond several points; the search then goes on
            // from prev + 1 instead of returning that row again. Of rows sharing one ts a single
            // one is delivered, so fewer than SAMPLE_ROWS can come out.
            from = std::max(prev + 1, point);
        }
        // SQLite refuses to bind on a statement that stands on a row. A reset keeps the bindings,
        // so only the lower bound is set anew.
        q.reset();
        q.bind(2, from);
        if (!q.executeStep()) break;
        SENSOR_DATA d;
        cols.read(q, d);
        prev = *d.ts;
        if (k == 0) lo = prev;
        cb(d);
    }
}

// text stays as it was when the node has no row, its desc is not TEXT or the query fails, so the
// caller has to clear it beforehand.
void WSnsDb::query_sid_string(uint32_t sid, ZVNUTILS::SmplBuf_WChar& text) {
    try {
        SQLite::Statement& q = bind_kept(_sel_node, SQL::NODE_ONE, int32_t(sid));
        const ResetAfter reset{q};
        if (q.executeStep()) decode_name(q.getColumn("desc"), text);
    } catch (const std::exception& e) {
        on_exception(e);
    }
}

void WSnsDb::query_sorted_sensor_list_newer_first(const RowCallback& cb) {
    ScreenBusy busy;
    try {
        SQLite::Statement q = sql_statement(SQL::LAST_NEWER_FIRST);
        while (q.executeStep()) {
            SENSOR_DATA d;
            read_last_row(q, d);
            cb(d);
            // Runs after the callback, which gets d by reference and must leave sid set. This
            // learns nodes that have a newest row but no sensor_node row.
            sid_insert(uint32_t(*d.sid));
        }
    } catch (const std::exception& e) {
        on_exception(e);
    }
}

// The callback must not call this method again: both the kept statement and _name are shared, and
// a nested call would reset the running one. The name is valid only during the callback.
void WSnsDb::query_sorted_sensor_list_named(const NodeCallback& cb) {
    ScreenBusy busy;
    try {
        SQLite::Statement& q = bind_kept(_sel_named, SQL::LAST_NEWER_FIRST_NAMED);
        const ResetAfter reset{q};
        while (q.executeStep()) {
            SENSOR_DATA d;
            read_last_row(q, d);
            // A node without a sensor_node row joins as NULL and decode_name() then changes
            // nothing; without this it would show the previous row's name.
            _name.resize(0);
            decode_name(q.getColumn(q.getColumnCount() - 1), _name); // desc comes last
            cb(d, _name);
            sid_insert(uint32_t(*d.sid));
        }
    } catch (const std::exception& e) {
        on_exception(e);
    }
}

// Positions follow the sensor_last columns in SCHEMA. Fields that table lacks keep their defaults,
// so the date reads 1970-01-01 and ts_msec is absent. A NULL lid or lqi becomes 0 here, unlike in
// DataColumns::read().
void WSnsDb::read_last_row(SQLite::Statement& q, SENSOR_DATA& d) {
    d.sid = q.getColumn(0).getInt();
    d.ts = q.getColumn(1).getInt64();
    d.lid = q.getColumn(2).getInt();
    d.lqi = q.getColumn(3).getInt();
    d.pkt_type = q.getColumn(4).isNull() ? PKT_TYPE_NULL : q.getColumn(4).getInt();
    d.value = q.getColumn(5).getDouble();
    d.value1 = opt_double(q.getColumn(6));
    d.value2 = opt_double(q.getColumn(7));
    d.value3 = opt_double(q.getColumn(8));
    d.val_vcc_mv = opt_int(q.getColumn(9));
    d.val_dio = opt_int(q.getColumn(10));
    d.ev_id = opt_int(q.getColumn(11));
}
