// Sensor database store: schema, writes, queries, failures and the busy mark.
#include <gtest/gtest.h>

#include "tests/support/tz_guard.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "apps/graph/wsns_db.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/linux_term/zvn_console_out.hpp"
#include "host/process/zvn_busy.hpp"
#include "tests/apps/graph/graph_fixture.hpp"
#include "tests/support/console_capture.hpp"
#include "tests/support/file_size_limit.hpp"

namespace fs = std::filesystem;

namespace {

// Collects what a store reports, character by character. The string only grows, so a test that
// expects one particular message clears it first, and a test that expects silence compares it with
// "".
struct StrOut : ZVN::IStreamOut {
    std::string s;
    using ZVN::IStreamOut::operator<<;
    ZVN::IStreamOut& operator()(char c) override { s.push_back(c); return *this; }
};

// Local fields are checked in a fixed zone with no daylight saving.
using PinnedTz = zvntest::TzGuard;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so callers that
// compare two readings first make sure there was something to read.
std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> v;
    for (const auto& f : fs::directory_iterator(folder)) v.push_back(f.path().filename());
    // A directory iterator gives names in no set order; sorted lists can be compared directly.
    std::sort(v.begin(), v.end());
    return v;
}

// Fills the fields a row needs when its time is given: sid, ts, ts_msec, pkt_type and value. The
// others stay empty and are stored as NULL. The serial is kept as a signed 32-bit number, so
// 0x81000001 becomes negative.
WSnsDb::SENSOR_DATA row(uint32_t sid, int64_t ts, double value) {
    WSnsDb::SENSOR_DATA d;
    d.sid = int32_t(sid);
    d.ts = ts;
    d.ts_msec = 0;
    d.pkt_type = 257;
    d.value = value;
    return d;
}

// Gives each test a folder and a database file of its own, opened through the store under test.
// Tests act through db and read back either through its queries or by plain SQL on the same
// connection; what went wrong is read from err.
class WSnsDbTest : public ::testing::Test {
protected:
    fs::path dir;
    std::string file;
    // Declared before db, so it is destroyed after the store that writes to it.
    StrOut err;
    std::unique_ptr<WSnsDb> db;
    // The POSIX sign is reversed: JST-9 is nine hours ahead of UTC. As a member it is in force
    // before SetUp and until after TearDown.
    PinnedTz tz{"JST-9"};

    void SetUp() override {
        static int n = 0;
        // The process id keeps test programs that run side by side apart, the counter keeps apart
        // the tests of one process.
        dir = fs::temp_directory_path() / ("zvn_wsnsdb_" + std::to_string(getpid()) + "_" + std::to_string(n++));
        fs::create_directories(dir);
        file = (dir / "zvnkestra_WSns.sqlite").string();
        reopen();
    }
    void TearDown() override {
        // Closed before its folder is removed, so that closing still finds the database and its
        // log.
        db.reset();
        fs::remove_all(dir);
        // The mark is global; a test that left it set would spoil the checks of the next one.
        screen_unset_busy();
    }
    void reopen() {
        // The old connection is closed before the new one opens the file. The new store has
        // nothing in memory, so what it knows of the nodes has to come from the file.
        db.reset();
        db = std::make_unique<WSnsDb>();
        db->set_error_output(err);
        ASSERT_TRUE(db->open(file.c_str())) << err.s;
    }
    int64_t count(const char* sql) { return db->db()->execAndGet(sql).getInt64(); }
    // Gives only the times, in the order the callback got them. Both first and last are inside the
    // range. Variants 0 and 1 give the rows in time order, and variant 2 is the preview of at most
    // 512 rows.
    std::vector<int64_t> range(uint32_t sid, uint64_t first, uint64_t last, int variant) {
        std::vector<int64_t> ts;
        db->query_sensor_data(sid, first, last, [&](WSnsDb::SENSOR_DATA& d) { ts.push_back(*d.ts); }, variant);
        return ts;
    }
};

// 2026-03-01 00:00:00 in JST.
constexpr int64_t T0 = 1772290800;

TEST(WSnsDbConvert, TruncatesInsideTheRangeAndFallsBackOutside) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The range is checked before the fraction is cut: 100.5 would cut to 100 but lies above 100
    // and gives the fallback, and -0.5 with a lower end of 0 gives 9 and not 0. Cutting goes
    // towards zero, so -12.9 gives -12. NaN, being in no range, falls back too.
    struct Case { double x; int32_t lo, hi, fb, want; } cases[] = {
        {12.9, 0, 100, -1, 12},  {-12.9, -100, 100, 7, -12}, {0.0, 0, 0, 5, 0},
        {100.0, 0, 100, -1, 100}, {100.5, 0, 100, -1, -1},    {-0.5, 0, 100, 9, 9},
        {nan, -100, 100, 42, 42}, {1e300, INT32_MIN, INT32_MAX, 3, 3},
        {-2147483648.0, INT32_MIN, INT32_MAX, 3, INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZVN::convert_double_to_int32_t(c.x, c.lo, c.hi, c.fb), c.want) << c.x;
}

TEST_F(WSnsDbTest, NewFileGetsExactlyTheSchemaInWalMode) {
    std::vector<std::string> got;
    // Ordered by name, which is the order of the wanted list: idx_ts, the three sensor tables,
    // then sqlite_sequence. The SCHEMA entries stand in another order, hence the indexes 3, 2, 1,
    // 0.
    SQLite::Statement q(*db->db(), "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    while (q.executeStep())
        got.push_back(q.getColumn(0).getString() + "|" + q.getColumn(1).getString() + "|" +
                      q.getColumn(2).getString() + "|" + q.getColumn(3).getString());
    // Stored CREATE texts lose their IF NOT EXISTS; AUTOINCREMENT adds sqlite_sequence.
    auto stored = [](const char* s) {
        std::string t = s;
        // 14 is the length of "IF NOT EXISTS " with its blank. A schema text without these words
        // would make erase throw.
        t.erase(t.find("IF NOT EXISTS "), 14);
        return t;
    };
    const std::vector<std::string> want = {
        "index|idx_ts|sensor_data|" + stored(WSnsDb::SQL::SCHEMA[3].text),
        "table|sensor_data|sensor_data|" + stored(WSnsDb::SQL::SCHEMA[2].text),
        "table|sensor_last|sensor_last|" + stored(WSnsDb::SQL::SCHEMA[1].text),
        "table|sensor_node|sensor_node|" + stored(WSnsDb::SQL::SCHEMA[0].text),
        "table|sqlite_sequence|sqlite_sequence|CREATE TABLE sqlite_sequence(name,seq)",
    };
    EXPECT_EQ(got, want);
    // WAL mode is kept in the file, while cache size, synchronous and temp_store are settings of a
    // connection. They must therefore be asked through the store's own connection, not a second
    // one.
    EXPECT_EQ(db->db()->execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_EQ(count("PRAGMA page_size"), 4096);
    EXPECT_EQ(count("PRAGMA cache_size"), 5000);
    EXPECT_EQ(count("PRAGMA synchronous"), 1); // NORMAL
    EXPECT_EQ(count("PRAGMA temp_store"), 2);  // MEMORY
    EXPECT_EQ(err.s, "");
    EXPECT_STREQ(db->path(), file.c_str());
}

TEST_F(WSnsDbTest, ReopeningAnExistingFileChangesNothing) {
    WSnsDb::SENSOR_DATA a = row(0x81000001u, T0, 1.5), b = row(0x00000002u, T0 + 60, 2.5);
    ASSERT_FALSE(db->sensor_data_add(a));
    ASSERT_FALSE(db->sensor_data_add(b));
    // Closing brings the log back into the database file, so the bytes read next hold both rows.
    db.reset();
    const std::string before = read_file(file);
    // Without this check, two failed readings would compare as equal.
    ASSERT_FALSE(before.empty());
    reopen();
    db.reset();
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(err.s, "");
}

TEST_F(WSnsDbTest, KnownNodesAreNotInsertedAgainAfterReopening) {
    WSnsDb::SENSOR_DATA a = row(0x81000001u, T0, 1.5);
    ASSERT_FALSE(db->sensor_data_add(a));
    reopen();
    // The list is filled from sensor_node at opening. If it were empty, the next row would insert
    // the node again and the duplicate would be reported in err.
    EXPECT_EQ(db->sid_list().length(), 1u);
    WSnsDb::SENSOR_DATA b = row(0x81000001u, T0 + 60, 2.0);
    EXPECT_FALSE(db->sensor_data_add(b));
    EXPECT_EQ(err.s, ""); // no failed node insert
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_node"), 1);
}

TEST_F(WSnsDbTest, SerialsRoundTripAsSigned32BitValues) {
    // The same 32 bits are stored as a signed number: 0x80000000 as -2147483648 and 0xFFFFFFFF as
    // -1. The text column keeps the unsigned form in eight hex digits.
    struct Case { uint32_t sid; int64_t stored; const char* text; } cases[] = {
        {0x00000001u, 1, "00000001"},
        {0x7FFFFFFFu, 2147483647, "7FFFFFFF"},
        {0x80000000u, -2147483648LL, "80000000"},
        {0x810A0B0Cu, int64_t(int32_t(0x810A0B0Cu)), "810A0B0C"},
        {0xFFFFFFFFu, -1, "FFFFFFFF"},
    };
    for (const Case& c : cases) {
        WSnsDb::SENSOR_DATA d = row(c.sid, T0, 3.0);
        ASSERT_FALSE(db->sensor_data_add(d)) << err.s;
        // All rows of this test have the time T0, so the last one is found by its row number.
        SQLite::Statement q(*db->db(), "SELECT sid FROM sensor_data ORDER BY _uqid DESC LIMIT 1");
        ASSERT_TRUE(q.executeStep());
        EXPECT_EQ(q.getColumn(0).getInt64(), c.stored) << c.text;
        SQLite::Statement n(*db->db(), "SELECT sid, sid_text FROM sensor_node WHERE sid = ?");
        n.bind(1, c.stored);
        ASSERT_TRUE(n.executeStep()) << c.text;
        EXPECT_EQ(n.getColumn(1).getString(), c.text);

        // With first and last both T0 the row is still found, since both ends belong to the range.
        EXPECT_EQ(range(c.sid, uint64_t(T0), uint64_t(T0), 0), std::vector<int64_t>{T0}) << c.text;
        std::optional<int64_t> latest, lo, hi;
        db->query_latest_ts(c.sid, latest);
        db->query_oldest_and_newest(c.sid, lo, hi);
        EXPECT_EQ(latest, T0);
        EXPECT_EQ(lo, T0);
        EXPECT_EQ(hi, T0);
    }
    std::vector<uint32_t> listed;
    db->query_sorted_sensor_list_newer_first([&](WSnsDb::SENSOR_DATA& d) { listed.push_back(uint32_t(*d.sid)); });
    // Only the number is checked, because all nodes share one time and their order is open.
    EXPECT_EQ(listed.size(), std::size(cases));
    std::vector<uint32_t> sids(db->sid_list().begin(), db->sid_list().end());
    // The list is in ascending order of the unsigned serial; ordered as signed numbers, 0x80000000
    // would come first.
    EXPECT_EQ(sids, (std::vector<uint32_t>{1u, 0x7FFFFFFFu, 0x80000000u, 0x810A0B0Cu, 0xFFFFFFFFu}));
    EXPECT_EQ(err.s, "");
}

TEST_F(WSnsDbTest, FirstRowOfANodeCreatesItsNodeRowOnce) {
    WSnsDb::SENSOR_DATA a = row(0x8100ABCDu, T0, 1.0);
    ASSERT_FALSE(db->sensor_data_add(a));
    SQLite::Statement q(*db->db(), "SELECT sid, sid_text, desc FROM sensor_node");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt64(), int64_t(int32_t(0x8100ABCDu)));
    EXPECT_EQ(q.getColumn(1).getString(), "8100ABCD");
    // The name a node gets when its first reading creates its row.
    EXPECT_EQ(q.getColumn(2).getString(), "-no desc--");
    // A second step that finds nothing proves that there is a single node row.
    EXPECT_FALSE(q.executeStep());

    // A later row leaves a given name alone.
    SQLite::Statement r = db->sql_statement(WSnsDb::SQL::NODE_RENAME, int32_t(0x8100ABCDu), "8100ABCD", "Kitchen");
    r.exec();
    WSnsDb::SENSOR_DATA b = row(0x8100ABCDu, T0 + 60, 2.0);
    ASSERT_FALSE(db->sensor_data_add(b));
    EXPECT_EQ(db->db()->execAndGet("SELECT desc FROM sensor_node").getString(), "Kitchen");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_node"), 1);
    EXPECT_EQ(err.s, "");
}

TEST_F(WSnsDbTest, ExplicitNodeNamesAndDuplicateNodeRows) {
    db->sensor_node_add(5, "Garage");
    EXPECT_EQ(db->db()->execAndGet("SELECT desc FROM sensor_node WHERE sid = 5").getString(), "Garage");
    EXPECT_EQ(err.s, "");
    // The serial is taken, so the insert fails. The store reports this instead of throwing, and
    // the first name stays.
    db->sensor_node_add(5);
    // rfind with position 0 tests whether the text starts with the prefix.
    EXPECT_EQ(err.s.rfind("SQLite exception: ", 0), 0u) << err.s;
    EXPECT_EQ(db->db()->execAndGet("SELECT desc FROM sensor_node WHERE sid = 5").getString(), "Garage");
}

TEST_F(WSnsDbTest, MissingNotNullValueFailsAndPrintsTheMessage) {
    // ts is not among the cases, because a record without a time gets the current one. A record
    // with a time but no ts_msec does fail.
    struct Case { const char* what; void (*spoil)(WSnsDb::SENSOR_DATA&); const char* column; } cases[] = {
        {"value", [](WSnsDb::SENSOR_DATA& d) { d.value.reset(); }, "sensor_data.value"},
        {"pkt_type", [](WSnsDb::SENSOR_DATA& d) { d.pkt_type.reset(); }, "sensor_data.pkt_type"},
        {"ts_msec", [](WSnsDb::SENSOR_DATA& d) { d.ts_msec.reset(); }, "sensor_data.ts_msec"},
        {"sid", [](WSnsDb::SENSOR_DATA& d) { d.sid.reset(); }, "sensor_data.sid"},
    };
    for (const Case& c : cases) {
        err.s.clear();
        WSnsDb::SENSOR_DATA d = row(77, T0, 1.0);
        c.spoil(d);
        EXPECT_TRUE(db->sensor_data_add(d)) << c.what;
        EXPECT_EQ(err.s.rfind("SQLite exception: ", 0), 0u) << err.s;
        EXPECT_NE(err.s.find(c.column), std::string::npos) << err.s;
        // Each report ends its line with CR and LF, as the console needs.
        EXPECT_EQ(err.s.substr(err.s.size() - 2), "\r\n");
        EXPECT_FALSE(g_app_busy);
    }
    // The failed inserts touched neither sensor_last, sensor_node nor the list.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_data"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_last"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_node"), 0);
    EXPECT_EQ(db->sid_list().length(), 0u);

    // The newest-row update alone fails the same way and learns no node.
    err.s.clear();
    WSnsDb::SENSOR_DATA d = row(77, T0, 1.0);
    d.value.reset();
    // Called directly, past the insert into sensor_data, so that the failure comes from
    // sensor_last itself.
    EXPECT_TRUE(db->sensor_last_add_or_update(77, d));
    EXPECT_NE(err.s.find("sensor_last.value"), std::string::npos) << err.s;
    EXPECT_EQ(db->sid_list().length(), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_node"), 0);
}

TEST_F(WSnsDbTest, RecordWithoutTimeGetsTheCurrentTimeAndLocalFields) {
    // 2026-12-31 23:30:15.250 JST is 14:30:15.250 UTC.
    const int64_t epoch = 1798727415;
    // The clock is set in nanoseconds: whole seconds times 1000000000 plus 250 ms, from which
    // ts_msec must come out as 250.
    ZVNSYS::TestClock::set_wall_ns(epoch * 1000000000LL + 250000000LL);
    WSnsDb::SENSOR_DATA d;
    d.sid = 9;
    d.pkt_type = 2;
    d.value = 21.5;
    ASSERT_FALSE(db->sensor_data_add(d)) << err.s;
    ZVNSYS::TestClock::set_wall_ns(0);
    // The store writes the time and calendar fields back into the caller's record, not just into
    // the table.
    EXPECT_EQ(d.ts, epoch);
    EXPECT_EQ(d.ts_msec, 250);
    EXPECT_EQ(d.year, 2026);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 31);
    EXPECT_EQ(d.hour, 23);
    SQLite::Statement q(*db->db(), "SELECT ts, ts_msec, year, month, day, hour FROM sensor_data");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt64(), epoch);
    EXPECT_EQ(q.getColumn(1).getInt(), 250);
    EXPECT_EQ(q.getColumn(2).getInt(), 2026);
    EXPECT_EQ(q.getColumn(3).getInt(), 12);
    EXPECT_EQ(q.getColumn(4).getInt(), 31);
    EXPECT_EQ(q.getColumn(5).getInt(), 23);

    // A given time keeps its milliseconds; the calendar follows the time.
    WSnsDb::SENSOR_DATA e = row(9, epoch + 1800, 1.0); // 2027-01-01 00:00:15 JST
    e.ts_msec = 999;
    // A wrong year on purpose: the store works the calendar fields out of ts and overwrites it.
    // Half an hour after 23:30:15 on 31 December all four fields change, to 2027, 1, 1 and hour 0.
    e.year = 1999;
    ASSERT_FALSE(db->sensor_data_add(e));
    EXPECT_EQ(e.ts_msec, 999);
    EXPECT_EQ(e.year, 2027);
    EXPECT_EQ(e.month, 1);
    EXPECT_EQ(e.day, 1);
    EXPECT_EQ(e.hour, 0);
}

// How many times the connection ran the prepared statement of a text.
int runs_of(SQLite::Database& db, const char* sql) {
    int runs = 0;
    // The last argument, 0, reads the counter without setting it back.
    for (sqlite3_stmt* st = sqlite3_next_stmt(db.getHandle(), nullptr); st; st = sqlite3_next_stmt(db.getHandle(), st))
        if (std::string(sqlite3_sql(st)) == sql) runs += sqlite3_stmt_status(st, SQLITE_STMTSTATUS_RUN, 0);
    return runs;
}

TEST_F(WSnsDbTest, InsertsReuseTheirStatementsThroughFailuresAndReopening) {
    for (int i = 0; i < 3; i++) {
        WSnsDb::SENSOR_DATA d = row(1, T0 + i, 1.0);
        ASSERT_FALSE(db->sensor_data_add(d)) << err.s;
    }
    WSnsDb::SENSOR_DATA bad = row(2, T0, 1.0);
    bad.value.reset();
    // Leaves the kept insert statement after a failed step; the next row must be able to use it
    // again.
    EXPECT_TRUE(db->sensor_data_add(bad));
    err.s.clear();
    WSnsDb::SENSOR_DATA good = row(2, T0 + 9, 2.0); // after the failure
    ASSERT_FALSE(db->sensor_data_add(good)) << err.s;
    // Three good rows, the bad one and the good one after it make 5 runs. The bad row stops before
    // sensor_last, which leaves 4, and the nodes 1 and 2 were new once each, which makes 2.
    EXPECT_EQ(runs_of(*db->db(), WSnsDb::SQL::DATA_INSERT.text), 5);
    EXPECT_EQ(runs_of(*db->db(), WSnsDb::SQL::LAST_REPLACE.text), 4);
    EXPECT_EQ(runs_of(*db->db(), WSnsDb::SQL::NODE_INSERT.text), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_data"), 4);
    EXPECT_EQ(count("SELECT value FROM sensor_last WHERE sid = 2"), 2);

    // Another file: the rows go there, not to the first one.
    const std::string other = (dir / "other.sqlite").string();
    // The same store object moves to another file. Prepared statements belong to a connection, so
    // the kept ones must go with the old file, and so must the known nodes: node 3 gets its row
    // here.
    ASSERT_TRUE(db->open(other.c_str())) << err.s;
    WSnsDb::SENSOR_DATA d = row(3, T0, 3.0);
    ASSERT_FALSE(db->sensor_data_add(d)) << err.s;
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_data"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_node"), 1);
    ASSERT_TRUE(db->open(file.c_str())) << err.s;
    // Back in the first file: no row of node 3, and the four rows from before.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_data WHERE sid = 3"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_data"), 4);
}

TEST_F(WSnsDbTest, SensorLastKeepsTheNewestRowOfEachNode) {
    for (int i = 0; i < 5; i++) {
        for (uint32_t sid : {1u, 0x80000002u}) {
            WSnsDb::SENSOR_DATA d = row(sid, T0 + i * 60, i + sid % 7);
            d.lid = i;
            // A value with the top bit set, to show that it comes back as the same negative
            // number.
            d.val_dio = int32_t(0x81000000u);
            ASSERT_FALSE(db->sensor_data_add(d));
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_data"), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_last"), 2);
    std::vector<WSnsDb::SENSOR_DATA> got;
    db->query_sorted_sensor_list_newer_first([&](WSnsDb::SENSOR_DATA& d) { got.push_back(d); });
    ASSERT_EQ(got.size(), 2u);
    for (auto& d : got) {
        // The fifth row, i = 4, at 4 * 60 seconds. The older rows of a node were replaced, so the
        // list gives one row for each node.
        EXPECT_EQ(d.ts, T0 + 240);
        EXPECT_EQ(d.lid, 4);
        EXPECT_EQ(d.val_dio, int32_t(0x81000000u));
        // A stored NULL comes back as an empty optional, not as 0.
        EXPECT_FALSE(d.value1.has_value());
        EXPECT_FALSE(d.ev_id.has_value());
    }
}

// Two nodes, rows written out of time order, plus one row outside the range.
class WSnsDbQueryTest : public WSnsDbTest {
protected:
    // The last one written, 180, is not the latest in time, 300. This separates queries that go by
    // time from those that go by the order of writing.
    const std::vector<int64_t> offsets = {300, 0, 120, 60, 240, 180};
    void SetUp() override {
        WSnsDbTest::SetUp();
        for (int64_t o : offsets) {
            WSnsDb::SENSOR_DATA a = row(0xA0000001u, T0 + o, double(o));
            a.value1 = 0.5;
            a.ev_param = 3;
            ASSERT_FALSE(db->sensor_data_add(a));
            // Readings of node 2 lie 30 seconds after those of the other node, so a time that ends
            // in 30 betrays a row of the wrong node.
            WSnsDb::SENSOR_DATA b = row(2, T0 + o + 30, -double(o));
            ASSERT_FALSE(db->sensor_data_add(b));
        }
        // The first second after the day: a range up to T0 + 86399 must leave it out, an open one
        // gives 7 rows.
        WSnsDb::SENSOR_DATA late = row(0xA0000001u, T0 + 86400, 9.0);
        ASSERT_FALSE(db->sensor_data_add(late));
    }
};

TEST_F(WSnsDbQueryTest, RangeVariantsReturnTheNodesRowsInTimeOrder) {
    const std::vector<int64_t> want = {T0, T0 + 60, T0 + 120, T0 + 180, T0 + 240, T0 + 300};
    for (int v : {0, 1}) EXPECT_EQ(range(0xA0000001u, T0, T0 + 86399, v), want) << v;
    EXPECT_EQ(range(0xA0000001u, T0 + 60, T0 + 180, 1), (std::vector<int64_t>{T0 + 60, T0 + 120, T0 + 180}));
    // Sorted before comparing: here only the set of rows counts, as six rows are too few to be
    // sampled. The order of the preview has its own test.
    std::vector<int64_t> preview = range(0xA0000001u, T0, T0 + 86399, 2);
    std::sort(preview.begin(), preview.end());
    EXPECT_EQ(preview, want);
    EXPECT_TRUE(range(0xA0000001u, T0 + 301, T0 + 86399, 0).empty());
    EXPECT_EQ(err.s, "");
}

TEST_F(WSnsDbQueryTest, RangeRowsCarryEveryStoredField) {
    std::vector<WSnsDb::SENSOR_DATA> got;
    // A range of one second gives exactly the row at offset 60, whose value is therefore 60.
    db->query_sensor_data(0xA0000001u, T0 + 60, T0 + 60, [&](WSnsDb::SENSOR_DATA& d) { got.push_back(d); }, 0);
    ASSERT_EQ(got.size(), 1u);
    const WSnsDb::SENSOR_DATA& d = got[0];
    EXPECT_EQ(d.sid, int32_t(0xA0000001u));
    EXPECT_EQ(d.ts, T0 + 60);
    EXPECT_EQ(d.ts_msec, 0);
    EXPECT_EQ(d.year, 2026);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.hour, 0);
    EXPECT_EQ(d.pkt_type, 257);
    EXPECT_EQ(d.value, 60.0);
    EXPECT_EQ(d.value1, 0.5);
    EXPECT_EQ(d.ev_param, 3);
    // One condition over all fields that were not set: a single one that holds a value fails the
    // check.
    EXPECT_FALSE(d.lid || d.lqi || d.pkt_seq || d.value2 || d.value3 || d.val_vcc_mv || d.val_dio ||
                 d.val_adc1_mv || d.val_adc2_mv || d.val_aux || d.ev_src || d.ev_id);
}

TEST_F(WSnsDbQueryTest, PreviewVariantStopsAt512Rows) {
    for (int i = 0; i < 600; i++) {
        WSnsDb::SENSOR_DATA d = row(3, T0 + i, 1.0);
        ASSERT_FALSE(db->sensor_data_add(d));
    }
    std::vector<int64_t> got = range(3, T0, T0 + 86399, 2);
    // 600 rows lie in the range, so the preview has to leave some out, while variant 0 gives all
    // 600.
    EXPECT_EQ(got.size(), 512u);
    for (int64_t t : got) EXPECT_TRUE(t >= T0 && t < T0 + 600);
    EXPECT_EQ(range(3, T0, T0 + 86399, 0).size(), 600u);
}

// The preview's sample is spread over the node's rows of the range: the
// first and the last row, time order, no long gap, other nodes left out.
TEST_F(WSnsDbQueryTest, PreviewVariantSpreadsItsSampleOverTheRows) {
    // Gaps are whole multiples of step. Of 513 rows one is left out, which makes one gap of 2. At
    // 43 s a bound of 211 allows 4 rows, 172 s, but not 5, which would be 215 s. At 10 s the bound
    // of 180 allows 18 rows.
    struct Case { int rows, step; size_t want; int64_t max_gap; } cases[] = {
        {512, 1, 512, 1},          // all of them
        {513, 1, 512, 2},          // one too many: sampled
        {2000, 43, 512, 211},      // a row every 43 s
        {8640, 10, 512, 180},      // a day every 10 s: a point every 169 s
        {300, 288, 300, 288},      // few rows over the day: all
    };
    uint32_t sid = 100;
    for (const Case& c : cases) {
        // One transaction for all rows of a case, up to 17280 with the other node, instead of a
        // commit for each row.
        SQLite::Transaction t(*db->db());
        for (int i = 0; i < c.rows; i++) {
            WSnsDb::SENSOR_DATA d = row(sid, T0 + int64_t(i) * c.step, 1.0), other = row(sid + 1, T0 + i, 2.0);
            ASSERT_FALSE(db->sensor_data_add(d));
            ASSERT_FALSE(db->sensor_data_add(other));
        }
        ASSERT_TRUE(db->commit(t));
        const std::vector<int64_t> got = range(sid, T0, T0 + 86399, 2);
        ASSERT_EQ(got.size(), c.want) << c.rows;
        EXPECT_EQ(got.front(), T0) << c.rows;
        EXPECT_EQ(got.back(), T0 + int64_t(c.rows - 1) * c.step) << c.rows;
        int64_t gap = 0;
        for (size_t i = 1; i < got.size(); i++) {
            // Strictly later: a row given twice, or one of the other node with the same time,
            // would fail here.
            ASSERT_GT(got[i], got[i - 1]) << c.rows;
            // The other node has a row every second, so wherever step is above 1 its rows would
            // mostly miss the multiples.
            ASSERT_EQ((got[i] - T0) % c.step, 0) << c.rows; // only the node's own rows
            gap = std::max(gap, got[i] - got[i - 1]);
        }
        EXPECT_LE(gap, c.max_gap) << c.rows;
        // Each case uses sid and sid + 1; a step of 2 gives the next case two nodes without rows.
        sid += 2;
    }
    EXPECT_EQ(err.s, "");
}

TEST_F(WSnsDbQueryTest, VariantOutsideTheTableRunsNothing) {
    // The variants are 0, 1 and 2. Others give no rows and no report, and do not leave the busy
    // mark set.
    for (int v : {-1, 3, 1000}) EXPECT_TRUE(range(0xA0000001u, 0, UINT64_MAX, v).empty()) << v;
    EXPECT_EQ(err.s, "");
    EXPECT_FALSE(g_app_busy);
    // The widest range still works: the top of the unsigned range is clamped.
    EXPECT_EQ(range(0xA0000001u, 0, UINT64_MAX, 1).size(), 7u);
}

TEST_F(WSnsDbQueryTest, TimesOfANode) {
    std::optional<int64_t> latest, lo, hi;
    // Goes by the order of writing: the last offset is 180, so the answer is T0 + 210, although a
    // row of T0 + 330 exists.
    db->query_latest_ts(2, latest); // the row written last
    EXPECT_EQ(latest, T0 + 180 + 30);
    db->query_oldest_and_newest(0xA0000001u, lo, hi);
    EXPECT_EQ(lo, T0);
    EXPECT_EQ(hi, T0 + 86400);

    // A node without rows clears whatever the results held.
    latest = lo = hi = 5;
    db->query_latest_ts(0x12345678u, latest);
    db->query_oldest_and_newest(0x12345678u, lo, hi);
    EXPECT_FALSE(latest || lo || hi);
}

TEST_F(WSnsDbQueryTest, NodeListIsNewestFirstAndFillsTheSidList) {
    // Reopened, the store knows only the nodes of sensor_node.
    db->db()->exec("DELETE FROM sensor_node WHERE sid = 2");
    reopen();
    ASSERT_EQ(db->sid_list().length(), 1u);
    std::vector<std::pair<uint32_t, int64_t>> got;
    db->query_sorted_sensor_list_newer_first(
        [&](WSnsDb::SENSOR_DATA& d) { got.push_back({uint32_t(*d.sid), *d.ts}); });
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, int64_t>>{{0xA0000001u, T0 + 86400}, {2u, T0 + 210}}));
    std::vector<uint32_t> sids(db->sid_list().begin(), db->sid_list().end());
    // Node 2 was learned second but stands first: the list is kept sorted by serial.
    EXPECT_EQ(sids, (std::vector<uint32_t>{2u, 0xA0000001u}));

    // The check gives the node met in sensor_last its missing node row.
    db->sensor_node_check();
    EXPECT_EQ(db->db()->execAndGet("SELECT sid_text || desc FROM sensor_node WHERE sid = 2").getString(),
              "00000002-no desc--");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_node"), 2);
    EXPECT_EQ(err.s, "");
}

TEST_F(WSnsDbTest, NodeNameIsDecodedFromUtf8) {
    // E5 8F B0 gives 53F0 and C3 A9 gives E9. The literals with \x80 and \xFF are split because a
    // following b or c would be read as another hex digit.
    struct Case { const char* stored; const wchar_t* want; } cases[] = {
        {"Kitchen", L"Kitchen"},
        {"\xE5\x8F\xB0\xE6\x89\x80", L"\x53F0\x6240"},  // three-byte forms
        {"\xC3\xA9t\xC3\xA9", L"\x00E9t\x00E9"},         // two-byte forms
        {"a\x80" "b\xFF" "c", L"abc"},                  // stray and invalid bytes skipped
        {"x\xF0y", L"x\x00F0y"},                        // four-byte lead kept as its byte
        {"", L""},
    };
    uint32_t sid = 100;
    for (const Case& c : cases) {
        db->sensor_node_add(sid, c.stored);
        ZVNUTILS::SmplBuf_WCharSL<32> out;
        // Old contents show that a name that is found replaces them, even an empty name. Further
        // down the same contents must survive when there is no name.
        out << L"old";
        db->query_sid_string(sid, out);
        EXPECT_EQ(std::wstring(out.begin(), out.end()), c.want) << c.stored;
        sid++;
    }
    // No row, or a desc that is not text: the buffer stays as it was.
    db->db()->exec("INSERT INTO sensor_node VALUES (7, '00000007', NULL)");
    for (uint32_t s : {7u, 999u}) {
        ZVNUTILS::SmplBuf_WCharSL<32> out;
        out << L"old";
        db->query_sid_string(s, out);
        EXPECT_EQ(std::wstring(out.begin(), out.end()), L"old") << s;
    }
    EXPECT_EQ(err.s, "");
}

TEST_F(WSnsDbQueryTest, BusyMarkIsSetDuringWorkAndClearedOnEveryWayOut) {
    bool busy_in_callback = false;
    // The callback runs inside the query, so it can see the mark that must be gone again when the
    // call returns.
    db->query_sensor_data(2, 0, UINT64_MAX, [&](WSnsDb::SENSOR_DATA&) { busy_in_callback = g_app_busy; }, 0);
    EXPECT_TRUE(busy_in_callback);
    EXPECT_FALSE(g_app_busy);
    busy_in_callback = false;
    db->query_sorted_sensor_list_newer_first([&](WSnsDb::SENSOR_DATA&) { busy_in_callback = g_app_busy; });
    EXPECT_TRUE(busy_in_callback);
    EXPECT_FALSE(g_app_busy);

    // A callback that throws ends the query; the mark still goes.
    db->query_sensor_data(2, 0, UINT64_MAX, [](WSnsDb::SENSOR_DATA&) { throw std::runtime_error("stop"); }, 1);
    EXPECT_EQ(err.s, "SQLite exception: stop\r\n");
    EXPECT_FALSE(g_app_busy);

    // Every operation, successful or failing, leaves the mark clear.
    WSnsDb::SENSOR_DATA good = row(2, T0 + 999, 1.0), bad = row(2, T0, 1.0);
    bad.value.reset();
    db->sensor_data_add(good);
    EXPECT_FALSE(g_app_busy);
    db->sensor_data_add(bad);
    EXPECT_FALSE(g_app_busy);
    db->sensor_last_add_or_update(2, bad);
    EXPECT_FALSE(g_app_busy);
    // Node 2 already has its row, so this is a failing operation as well.
    db->sensor_node_add(2);
    EXPECT_FALSE(g_app_busy);

    // Failures inside the database leave the mark clear too.
    db->db()->exec("DROP TABLE sensor_data");
    err.s.clear();
    EXPECT_TRUE(db->sensor_data_add(good));
    EXPECT_TRUE(range(2, 0, UINT64_MAX, 0).empty());
    EXPECT_FALSE(g_app_busy);
    EXPECT_NE(err.s.find("SQLite exception: "), std::string::npos);
}

TEST_F(WSnsDbTest, OperationsOnAStoreThatIsNotOpenReportAndFail) {
    WSnsDb closed;
    closed.set_error_output(err);
    WSnsDb::SENSOR_DATA d = row(1, T0, 1.0);
    EXPECT_TRUE(closed.sensor_data_add(d));
    std::optional<int64_t> t = 3;
    closed.query_latest_ts(1, t);
    // A result passed in is emptied even if the query could not run, so the caller cannot take the
    // old 3 for an answer.
    EXPECT_FALSE(t);
    EXPECT_EQ(err.s, "SQLite exception: database not open\r\nSQLite exception: database not open\r\n");
    EXPECT_FALSE(g_app_busy);
}

// By default what the store says reaches the console as lines for the
// person: each on a line of its own though the module's bytes left the
// console mid-line, and no control byte of a path or an exception's text
// raw.
TEST(WSnsDbConsole, ItsLinesReachTheConsoleWholeOnALineOfTheirOwnAndHarmless) {
    // Brings the console to the start of a line before the capture begins; otherwise the first
    // expected line would depend on earlier output.
    ZVNCON::console_write("\n", 1);
    zvntest::ConsoleCapture console;
    WSnsDb db;
    // Bytes without a line end, so the store has to send CR and LF before its own first line.
    ZVNCON::console_write("0BB80101", 8);
    // The escape byte and the bell each become a question mark; the printable characters between
    // them stay.
    db.report("13 rows stored late: /tmp/a\x1b]0;x\x07.sqlite");
    // C2 9B is one control character in two UTF-8 bytes and gives one question mark. The literal
    // is split so that the 2 is not read as part of the hex number.
    db.on_exception(std::runtime_error("unable to open /tmp/\xC2\x9B" "2J"));
    EXPECT_EQ("0BB80101\r\n13 rows stored late: /tmp/a?]0;x?.sqlite\r\nSQLite exception: unable to open /tmp/?2J\r\n",
              console.text());
}

TEST_F(WSnsDbTest, PathLongerThanTheBufferIsRefusedNotTruncated) {
    // A path of exactly 255 bytes opens; one byte more is refused.
    fs::path deep = dir;
    std::string p;
    while ((p = (deep / "x").string()).size() < 200) deep /= std::string(20, 'd');
    fs::create_directories(deep);
    // The 1 stands for the slash between folder and name, so the whole path comes to exactly 255
    // bytes.
    std::string ok = (deep / std::string(255 - (deep.string().size() + 1), 'f')).string();
    ASSERT_EQ(ok.size(), 255u);
    WSnsDb a;
    a.set_error_output(err);
    EXPECT_TRUE(a.open(ok.c_str())) << err.s;
    EXPECT_EQ(std::string(a.path()), ok);
    EXPECT_TRUE(fs::exists(ok));

    // 254 bytes plus two letters g make 256. Cut to 255 it would end in fg, a path different from
    // ok, so a file made under a shortened name would be found below.
    std::string too_long = ok.substr(0, ok.size() - 1) + "gg";
    ASSERT_EQ(too_long.size(), 256u);
    WSnsDb b;
    b.set_error_output(err);
    EXPECT_FALSE(b.open(too_long.c_str()));
    EXPECT_FALSE(b.is_open());
    EXPECT_FALSE(fs::exists(too_long));
    EXPECT_FALSE(fs::exists(too_long.substr(0, 255)));
}

TEST_F(WSnsDbTest, OpenFailureIsReported) {
    WSnsDb a;
    a.set_error_output(err);
    // SQLite makes a missing file but not a missing folder, so this open fails.
    EXPECT_FALSE(a.open((dir / "missing" / "x.sqlite").c_str()));
    EXPECT_FALSE(a.is_open());
    EXPECT_EQ(err.s.rfind("SQLite exception: ", 0), 0u) << err.s;
}

TEST_F(WSnsDbTest, AFailedOpenOnAFullDiskRemovesEveryFileItMade) {
    // File sizes limited (as by a full disk): nothing written, the first
    // pages of a new database written, a database there before whose log
    // index cannot grow. The system's cause is named where SQLite has it
    // (not for a write that fails at commit).
    const std::string too_large = std::string("disk I/O error (") + std::strerror(EFBIG) + ")";
    // With pages of 4096 bytes the limits 8192 and 20480 leave room for two and five pages, so a
    // new database fails at different points of being made.
    struct Case { const char* name; bool there_before; rlim_t limit; std::string reason; } cases[] = {
        {"new_nothing_written", false, 0, too_large},
        {"new_first_pages", false, 8192, "disk I/O error"},
        {"new_more_pages", false, 20480, "disk I/O error"},
        {"there_before", true, 4096, too_large},
    };
    // The store of the fixture is not needed; each case works on a path of its own.
    db.reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        const std::string path = (folder / "zvnkestra_WSns.sqlite").string();
        // The block ends the life of made, so its connection is closed and the folder is at rest
        // before its contents are noted.
        if (c.there_before) {
            WSnsDb made;
            made.set_error_output(err);
            ASSERT_TRUE(made.open(path.c_str())) << err.s;
            WSnsDb::SENSOR_DATA d = row(1, T0, 1.0);
            ASSERT_FALSE(made.sensor_data_add(d));
        }
        const std::string before = c.there_before ? read_file(path) : "";
        const std::vector<std::string> files_before = names_in(folder);
        err.s.clear();
        WSnsDb a;
        a.set_error_output(err);
        {
            // The limit lasts only for this block, so the comparison and the setting up of the
            // next case run without it.
            zvntest::FileSizeLimit full(c.limit);
            EXPECT_FALSE(a.open(path.c_str()));
        }
        EXPECT_EQ(a.open_failure(), c.reason);
        EXPECT_EQ(err.s, "SQLite exception: " + c.reason + "\r\n");
        // For a new database the folder must be empty again; for one that was there, no file may
        // be added or lost.
        EXPECT_EQ(names_in(folder), files_before);
        if (c.there_before) {
            EXPECT_EQ(read_file(path), before) << "kept whole";
        }
    }
}

TEST_F(WSnsDbTest, FailedCommitKeepsTheRowsForTheNextCommit) {
    // A reader holding its lock blocks the commit in rollback-journal mode.
    db->db()->exec("PRAGMA journal_mode = DELETE");
    SQLite::Database reader(file, SQLite::OPEN_READONLY);
    {
        SQLite::Transaction t(*db->db());
        WSnsDb::SENSOR_DATA d = row(4, T0, 1.0);
        ASSERT_FALSE(db->sensor_data_add(d));
        reader.exec("BEGIN");
        // BEGIN alone takes no lock; this first read does. It also sees 0 rows, as the new one is
        // not committed.
        EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM sensor_data").getInt(), 0);
        EXPECT_FALSE(db->commit(t));
        EXPECT_EQ(err.s.rfind("SQLite exception: ", 0), 0u) << err.s;
        reader.exec("COMMIT");
        // The same transaction is committed again: after the failure it is still open and holds
        // the row.
        EXPECT_TRUE(db->commit(t));
    }
    EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM sensor_data").getInt(), 1);
}

// ---- the write-ahead log

// The store's log: this connection never checkpoints it, a checkpointer of
// the store does, when asked.
class WSnsDbLogTest : public WSnsDbTest {
protected:
    // Number of rows stored so far. It also gives each row its time and its node, and the tests
    // compare it with COUNT(*) to show that no row was lost.
    int next = 0;
    void add(int n = 1) {
        for (int i = 0; i < n; i++, next++) {
            // The nodes are 1 to 50 in turn: row 0 goes to node 1, row 49 to node 50 and row 50 to
            // node 1 again.
            WSnsDb::SENSOR_DATA d = row(1 + uint32_t(next % 50), T0 + next, 1.0);
            ASSERT_FALSE(db->sensor_data_add(d)) << err.s;
        }
    }
    void add_committed(int n) {
        SQLite::Transaction t(*db->db());
        add(n);
        ASSERT_TRUE(db->commit(t));
    }
    // Rows in autocommit until the log is at least frames long.
    void grow_log(int frames) {
        // The bound of 20000 rows ends the loop if the log does not grow; the check after it then
        // fails.
        for (int i = 0; i < 20000 && db->log_frames() < frames; i++) add();
        ASSERT_GE(db->log_frames(), frames);
    }
    // A checkpoint, waited for.
    void checkpoint() {
        // The call only asks for the checkpoint, which runs on a thread of its own; the wait is a
        // separate step.
        ASSERT_TRUE(db->checkpoint_log());
        ASSERT_TRUE(graphtest::checkpoint_ends(*db));
    }
    size_t told(const std::string& line) {
        size_t n = 0;
        // Moving on by one character is enough to find the next occurrence.
        for (size_t at = 0; (at = err.s.find(line, at)) != std::string::npos; at++) n++;
        return n;
    }
};

TEST_F(WSnsDbLogTest, CommitsLeaveTheLogToTheCheckpointerWhichCopiesItAll) {
    EXPECT_EQ(count("PRAGMA wal_autocheckpoint"), 0) << "SQLite's own checkpoint at commit is off";
    // Every commit lengthens the log; none copies it back or starts it over.
    for (int frames = db->log_frames(); frames < 2 * WSnsDb::LOG_CHECKPOINT_FRAMES; frames = db->log_frames()) {
        add();
        ASSERT_GT(db->log_frames(), frames);
    }
    EXPECT_GE(fs::file_size(file + "-wal"), graphtest::log_bytes(db->log_frames()));
    EXPECT_EQ(graphtest::checkpointer_threads(), 0) << "made at the first request";

    checkpoint();
    EXPECT_EQ(graphtest::checkpointer_threads(), 1);
    // The log was copied whole: the next write starts it over.
    add();
    // SQLite goes back to the start of the log only when all of it was copied and no reader needs
    // it, so a small count proves a complete checkpoint.
    EXPECT_LT(db->log_frames(), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_data"), next);
    EXPECT_EQ(err.s, "");
}

TEST_F(WSnsDbLogTest, WritesBesideARunningCheckpointNeverFail) {
    grow_log(WSnsDb::LOG_CHECKPOINT_FRAMES);
    int beside = 0;
    for (int round = 0; round < 20; round++) {
        ASSERT_TRUE(db->checkpoint_log());
        // At least one set of writes for each request, and more for as long as the checkpoint
        // runs.
        do {
            beside += db->checkpoint_running();
            // In autocommit, in a transaction, and a read.
            add();
            add_committed(20);
            db->query_sorted_sensor_list_newer_first([](WSnsDb::SENSOR_DATA&) {});
        } while (db->checkpoint_running());
    }
    // Without this the test could pass although each checkpoint had ended before the writes began.
    EXPECT_GT(beside, 0) << "writes began while a checkpoint ran";
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_data"), next);
    EXPECT_EQ(err.s, "");
}

TEST_F(WSnsDbLogTest, AFailingCheckpointIsToldOnceUntilOneGoesWell) {
    // A database file larger than its log, then rows that need more pages
    // in it than a file size limit leaves: the checkpoint finds the disk full.
    for (int i = 0; i < 4; i++) add_committed(2000);
    checkpoint();
    add_committed(300);
    const uintmax_t size = fs::file_size(file);
    // The limit holds for every file of the process. The log must stay below it, with ten frames
    // to spare for the row added later, so that only the database file runs into it.
    ASSERT_GT(size, graphtest::log_bytes(db->log_frames() + 10));
    const std::string line = "SQLite exception: log checkpoint: ";
    {
        // 2048 bytes are half a page, so not one more page fits into the database file.
        zvntest::FileSizeLimit full(size + 2048);
        checkpoint();
        EXPECT_EQ(told(line), 1u) << err.s;
        add(); // the recorder writes on
        checkpoint();
        EXPECT_EQ(told(line), 1u) << "not once per checkpoint: " << err.s;
    }
    checkpoint();
    // A checkpoint that goes well says nothing; it only makes the next failure be told again.
    EXPECT_EQ(told(line), 1u) << err.s;
    add();
    EXPECT_LT(db->log_frames(), 10) << "copied whole once there was room";
    // A new failure after a good checkpoint is told again.
    add_committed(300);
    {
        // The size is read anew, because the good checkpoint has made the file larger.
        zvntest::FileSizeLimit full(fs::file_size(file) + 2048);
        checkpoint();
    }
    EXPECT_EQ(told(line), 2u) << err.s;
    EXPECT_EQ(count("SELECT COUNT(*) FROM sensor_data"), next);
}

TEST_F(WSnsDbLogTest, ClosingEndsTheCheckpointerAndTheLastCloseRemovesTheLog) {
    // A long log makes it more likely that the checkpoint is still at work when the store is
    // closed.
    grow_log(2 * WSnsDb::LOG_CHECKPOINT_FRAMES);
    ASSERT_TRUE(db->checkpoint_log());
    db.reset(); // while the checkpoint may still run
    EXPECT_TRUE(graphtest::no_checkpointer_thread());
    // SQLite removes the log when the last connection closes, so the checkpointer's connection
    // must be gone before the store's.
    EXPECT_FALSE(fs::exists(file + "-wal")) << "the store's own connection closed last";
    SQLite::Database other(file, SQLite::OPEN_READONLY);
    EXPECT_EQ(other.execAndGet("PRAGMA integrity_check").getString(), "ok");
    // All rows are in the database file itself, though closing may have cut into the checkpoint.
    EXPECT_EQ(other.execAndGet("SELECT COUNT(*) FROM sensor_data").getInt64(), next);
}

// ---- the node list

TEST_F(WSnsDbTest, NodeListWithNamesIsOneStatementAndGivesTheNamesOfTheLookUp) {
    // Nodes with names of every kind, and one without a node row.
    const char* names[] = {"Kitchen", "\xE5\x8F\xB0\xE6\x89\x80", "a\x80" "b\xFF" "c", "x\xF0y", ""};
    uint32_t sid = 0x80000010;
    for (const char* n : names) {
        // Five nodes share two times, so the order among equal times counts and must be the same
        // in both queries.
        WSnsDb::SENSOR_DATA d = row(sid, T0 + sid % 2, 1.0); // times shared: ties keep their order
        ASSERT_FALSE(db->sensor_data_add(d)) << err.s;
        db->sql_statement(WSnsDb::SQL::NODE_RENAME, int32_t(sid), "-", n).exec();
        sid++;
    }
    // The first node's name becomes NULL: its row exists, but there is no text to give.
    db->db()->exec("UPDATE sensor_node SET desc = NULL WHERE sid = " + std::to_string(int32_t(0x80000010)));
    WSnsDb::SENSOR_DATA d = row(0x90, T0 + 100, 2.0);
    ASSERT_FALSE(db->sensor_data_add(d));
    // 144 is 0x90, the node just added. It stays in sensor_last without a node row, and the list
    // must still contain it.
    db->db()->exec("DELETE FROM sensor_node WHERE sid = 144");

    std::vector<std::pair<int32_t, int64_t>> plain, named;
    db->query_sorted_sensor_list_newer_first([&](WSnsDb::SENSOR_DATA& r) { plain.emplace_back(*r.sid, *r.ts); });
    // The second pass runs the kept statement again, which works only if the first one left it
    // reset.
    for (int pass = 0; pass < 2; pass++) {
        named.clear();
        db->query_sorted_sensor_list_named([&](WSnsDb::SENSOR_DATA& r, const ZVNUTILS::SmplBuf_WChar& name) {
            named.emplace_back(*r.sid, *r.ts);
            ZVNUTILS::SmplBuf_WCharSL<32> want;
            // A look-up inside the callback, while the list's own statement is still open. Where
            // there is no name, want stays empty, and the name from the list must be empty too.
            db->query_sid_string(uint32_t(*r.sid), want);
            EXPECT_EQ(std::wstring(name.begin(), name.end()), std::wstring(want.begin(), want.end())) << *r.sid;
        });
        EXPECT_EQ(named, plain);
    }
    // The five named nodes and the one without a node row.
    ASSERT_EQ(named.size(), 6u);
    // Prepared once, each statement reset when done: none keeps a read open.
    sqlite3* h = db->db()->getHandle();
    int prepared = 0, busy = 0;
    for (sqlite3_stmt* st = sqlite3_next_stmt(h, nullptr); st; st = sqlite3_next_stmt(h, st)) {
        const std::string sql = sqlite3_sql(st);
        // Adds 1 for each prepared statement with one of the two texts. Two passes with six
        // look-ups each must leave one of each, so 2.
        prepared += sql == WSnsDb::SQL::LAST_NEWER_FIRST_NAMED.text || sql == WSnsDb::SQL::NODE_ONE.text;
        // A statement that was stepped but not reset counts as busy; it would hold its read open
        // and keep a checkpoint from freeing the log.
        busy += sqlite3_stmt_busy(st);
    }
    EXPECT_EQ(prepared, 2);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(err.s, "");
}

} // namespace
