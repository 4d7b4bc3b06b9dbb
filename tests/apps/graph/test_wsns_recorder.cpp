// Recorder: every packet kind and sensor board to its stored row, the live
// ring and the commit schedule on the test clock, with a full database.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "apps/graph/wsns_recorder.hpp"
#include "core/fmt/zvn_fmt.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_sys.hpp"
#include "tests/apps/graph/graph_fixture.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

using namespace ZVNTEST;

namespace {

struct KindCase {
    const char* name;
    std::function<Bytes()> payload;
    const char* trace;
    // sid|lid|lqi|pkt_seq|pkt_type|value|value1|value2|value3|val_vcc_mv|val_dio|
    // val_adc1_mv|val_adc2_mv|val_aux|ev_src|ev_id|ev_param; "" for no row.
    const char* row;
};

JovBuilder board_pkt(uint8_t board, bool bit7) {
    JovBuilder j;
    j.board = board;
    j.event_pkt = bit7;
    return j;
}

std::vector<KindCase> kind_cases() {
    return {
        {"standard_status_ai1_ai3_ai4",
         [] {
             ZorvaneReport r;
             r.di = 0x85;
             r.di_changed = 0x05;
             r.adc_hi[0] = 0x10; r.adc_hi[2] = 0x20; r.adc_hi[3] = 0x30;
             r.adc_lo = 0x01 | 0x20 | 0xC0;
             return r.build();
         },
         "App_Zorvane:DI1..4=85:5",
         "-2119447057|120|150|4660|257|5.0|0.26|NULL|0.78|3000|-2147483643|260|780|5|NULL|NULL|NULL"},
        {"standard_status_ai2_ai3",
         [] {
             ZorvaneReport r;
             r.di = 0x03;
             r.adc_hi[1] = 0x05; r.adc_hi[2] = 0x20;
             r.adc_lo = 0x20;
             return r.build();
         },
         "App_Zorvane:DI1..4=3:0",
         "-2119447057|120|150|4660|257|3.0|NULL|0.08|0.52|3000|3|NULL|NULL|0|NULL|NULL|NULL"},
        {"digital_io_status", [] { return quell_report(0x81000002, 5, 100, 0x0013, 0x0002, 0x0000); },
         "App_Quell:DI1..X=13: 2", "-2130706430|5|100|0|259|19.0|NULL|NULL|NULL|NULL|19|NULL|NULL|2|NULL|NULL|NULL"},
        {"magnet_switch", [] { return board_pkt(1, true).volt(3100).u8(0x00, 0x00, {0x81}).build(); },
         ":Lq=120:Ad=82345678:JOV=1:ID=1:MAG:STAT=1",
         "-2110499208|1|120|258|1|1.0|NULL|NULL|NULL|3100|285212672|NULL|NULL|NULL|NULL|NULL|NULL"},
        {"magnet_switch_with_event",
         [] { return board_pkt(1, true).volt(3100).u8(0x00, 0x00, {0x02}).event(0x01, 0x02, 0x000003).build(); },
         ":Lq=120:Ad=82345678:JOV=1:ID=1:MAG:STAT=2:EVENT=2",
         "-2110499208|1|120|258|1|2.0|NULL|NULL|NULL|3100|301989888|NULL|NULL|NULL|1|2|3"},
        {"ambient_hundredths_and_humidity_cap",
         [] {
             return board_pkt(2, true).volt(3200).u16(0x01, 0, {2345}).u16(0x02, 0, {10234}).u32(0x03, 0, {500}).build();
         },
         ":Lq=120:Ad=82345678:JOV=2:ID=1:AMB_JOV:EX(0,255,255)",
         "-2110499208|1|120|258|2|23.45|100.0|500.0|NULL|3200|NULL|NULL|NULL|NULL|NULL|NULL|NULL"},
        {"ambient_below_zero",
         [] {
             return board_pkt(2, true).volt(3200).u16(0x01, 0, {uint16_t(-512)}).u16(0x02, 0, {4567}).u32(0x03, 0, {0})
                 .build();
         },
         ":Lq=120:Ad=82345678:JOV=2:ID=1:AMB_JOV:EX(0,255,255)",
         "-2110499208|1|120|258|2|-5.12|45.67|0.0|NULL|3200|NULL|NULL|NULL|NULL|NULL|NULL|NULL"},
        {"ambient_without_illuminance",
         [] {
             // A board that sends supply, temperature, humidity and an event
             // but no illuminance entry.
             return Bytes{0x80, 0x00, 0x00, 0x01, 0x64, 0x00, 0x09, 0x8C, 0xCC, 0xCC, 0xCC, 0x03, 0x80, 0x82,
                          0x04, 0x01, 0x30, 0x08, 0x02, 0x0C, 0x1C, 0x01, 0x01, 0x00, 0x02, 0xFB, 0x2E, 0x01,
                          0x02, 0x00, 0x02, 0x13, 0x88, 0x02, 0x05, 0x02, 0x04, 0x01, 0x00, 0x00, 0x05, 0x53};
         },
         ":Lq=100:Ad=8CCCCCCC:JOV=2:ID=3:AMB_JOV:EX(0,255,255):EVENT=1",
         "-1932735284|3|100|9|2|-12.34|50.0|NULL|NULL|3100|NULL|NULL|NULL|NULL|2|1|5"},
        {"motion_board_means_in_g",
         [] {
             return board_pkt(3, true).volt(3000).sample(0, 2, 1000, -2000, 500).sample(1, 2, 1200, -1800, 700)
                 .sample(2, 2, 800, -2200, 300).build();
         },
         ":Lq=120:Ad=82345678:JOV=3:ID=1JOV_DUZ:SAMPLES=3:SR=2:(3000,-6000,1500)",
         "-2110499208|1|120|258|3|1.0|-2.0|0.5|NULL|3000|NULL|NULL|NULL|NULL|NULL|NULL|NULL"},
        {"motion_tag",
         [] {
             return board_pkt(5, false).volt(3000).data_info(0x05, 0x11, 0x22).u16(0x30, 0x01, {1500})
                 .u8(0x00, 0x00, {0x02}).sample(0, 3, 100, 200, -1000).sample(1, 3, 300, -200, -1000).build();
         },
         ":Lq=120:Ad=82345678:JOV=5:ID=1:YUL:EX(5,34,34):(50,0,-250)",
         "-2110499208|1|120|258|5|0.2|0.0|-1.0|NULL|3000|301989888|1500|NULL|NULL|NULL|NULL|NULL"},
        {"temperature_humidity_tag",
         [] {
             return board_pkt(6, false).volt(2900).data_info(0x01, 0x00, 0x07).u16(0x30, 0x01, {1234})
                 .u8(0x00, 0x00, {0x01}).u16(0x01, 0, {2110}).u16(0x02, 0, {5050}).build();
         },
         ":Lq=120:Ad=82345678:JOV=6:ID=1:NESK:EX(1,7,7)",
         "-2110499208|1|120|258|6|21.1|50.5|NULL|NULL|2900|285212672|1234|NULL|NULL|NULL|NULL|NULL"},
        {"temperature_humidity_tag_without_adc_and_magnet",
         [] { return board_pkt(6, false).data_info(0x01).u16(0x01, 0, {2110}).u16(0x02, 0, {5050}).build(); },
         ":Lq=120:Ad=82345678:JOV=6:ID=1:NESK:EX(1,0,0)",
         "-2110499208|1|120|258|6|21.1|50.5|NULL|NULL|0|NULL|NULL|NULL|NULL|NULL|NULL|NULL"},
        // Boards and kinds without a row.
        {"board_4_with_bit_7", [] { return board_pkt(4, true).volt(3000).build(); },
         ":Lq=120:Ad=82345678:JOV=4:ID=1", ""},
        {"board_5_with_bit_7", [] { return board_pkt(5, true).volt(3000).build(); },
         ":Lq=120:Ad=82345678:JOV=5:ID=1", ""},
        {"board_1_without_bit_7", [] { return board_pkt(1, false).data_info(0).u8(0x00, 0x00, {1}).build(); },
         ":Lq=120:Ad=82345678:JOV=1:ID=1", ""},
        {"serial_bridge", [] { return bridge_packet(0xA0, 0x81000001, 0x81000002, 1, 100, 0, {1, 2}); }, "", ""},
        {"sensor_tag", [] { return tag_packet(0x81000001, 0x81000003, 1, 100, 7, 0x35, 100, {1, 2, 3}); }, "", ""},
        {"not_a_packet", [] { return Bytes{1, 2, 3}; }, "", ""},
        // Rows the store refuses: no value without samples.
        {"motion_board_without_samples", [] { return board_pkt(3, true).volt(3000).build(); },
         ":Lq=120:Ad=82345678:JOV=3:ID=1JOV_DUZ:SAMPLES=0:SR=0:(0,0,0)", ""},
        {"motion_tag_without_samples", [] { return board_pkt(5, false).data_info(0x05).build(); },
         ":Lq=120:Ad=82345678:JOV=5:ID=1:YUL:EX(5,0,0)", ""},
    };
}

class RecorderKinds : public graphtest::DbFolder, public ::testing::WithParamInterface<KindCase> {};

TEST_P(RecorderKinds, PacketToStoredRow) {
    const KindCase& c = GetParam();
    const Bytes b = c.payload();
    ZVNFMT::spZvnPacket p = ZVNFMT::newZvnPacket(b.data(), uint32_t(b.size()), 0);
    graphtest::StrOut trace;
    WSnsDb::SENSOR_DATA d;
    if (WSnsRec::fill_record(p.get(), d, trace)) {
        const bool failed = db->sensor_data_add(d);
        EXPECT_EQ(failed, *c.row == 0) << err.s;
    }
    EXPECT_EQ(trace.s, c.trace);
    EXPECT_EQ(stored_rows(), *c.row ? std::string(c.row) + "\n" : std::string());
}

INSTANTIATE_TEST_SUITE_P(Table, RecorderKinds, ::testing::ValuesIn(kind_cases()),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(RecorderLiveRing, KeepsTheNewest1024) {
    WSnsRec::LiveRing ring;
    for (int i = 0; i < 1500; i++) {
        WSnsDb::SENSOR_DATA d;
        d.ts = i;
        ring.push(d);
    }
    ASSERT_EQ(ring.count(), 1024);
    EXPECT_EQ(*ring.at(0).ts, 1500 - 1024);
    EXPECT_EQ(*ring.at(-1).ts, 1499);
}

// The schedule against a second connection, which sees committed rows only.
class CommitScheduleTest : public graphtest::DbFolder {
protected:
    WSnsRec::CommitSchedule cs;
    void SetUp() override {
        DbFolder::SetUp();
        ZVNSYS::TestClock::enable(0);
    }
    void TearDown() override {
        cs.finish(db.get());
        ZVNSYS::TestClock::disable();
        DbFolder::TearDown();
    }
    void add() {
        WSnsDb::SENSOR_DATA d;
        d.sid = 1;
        d.ts = 1700000000;
        d.ts_msec = 0;
        d.pkt_type = 1;
        d.value = 1.0;
        ASSERT_FALSE(db->sensor_data_add(d)) << err.s;
    }
    // Passes every 6 ms up to (and at) the program time ms.
    void run_to(uint32_t ms) {
        for (uint32_t t = ZVNSYS::u32GetTick_ms() + 6;; t += 6) {
            t = std::min(t, ms);
            ZVNSYS::TestClock::set(t);
            cs.tick(db.get(), t);
            if (t == ms) return;
        }
    }
};

TEST_F(CommitScheduleTest, AutocommitUntilSecondOneThenEveryTenSeconds) {
    run_to(990);
    add();
    EXPECT_EQ(committed_rows(), 1) << "autocommit before the first transaction";
    run_to(1000);
    EXPECT_TRUE(cs.in_transaction());
    add();
    run_to(10998);
    EXPECT_EQ(committed_rows(), 1);
    run_to(11004);
    EXPECT_EQ(committed_rows(), 2);
    EXPECT_TRUE(cs.in_transaction());
    add();
    add();
    run_to(20999);
    EXPECT_EQ(committed_rows(), 2);
    run_to(21005);
    EXPECT_EQ(committed_rows(), 4);
}

TEST_F(CommitScheduleTest, NewSecondIsReportedOncePerSecond) {
    int seconds = 0;
    for (uint32_t t = 0; t < 5000; t += 6) seconds += cs.tick(db.get(), t);
    EXPECT_EQ(seconds, 4);
    EXPECT_EQ(cs.last_second(), 4u);
}

TEST_F(CommitScheduleTest, FailedCommitIsPrintedAndRetriedWithItsRows) {
    // A reader holding its lock blocks the commit in rollback-journal mode.
    db->db()->exec("PRAGMA journal_mode = DELETE");
    run_to(1000);
    add();
    SQLite::Database reader(file, SQLite::OPEN_READONLY);
    reader.exec("BEGIN");
    EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM sensor_data").getInt(), 0);
    run_to(11004);
    EXPECT_NE(err.s.find("SQLite exception: "), std::string::npos) << err.s;
    EXPECT_TRUE(cs.in_transaction());
    reader.exec("COMMIT");
    add();
    run_to(21005);
    EXPECT_EQ(committed_rows(), 2);
}

TEST_F(CommitScheduleTest, FinishCommitsTheOpenTransaction) {
    run_to(1000);
    add();
    cs.finish(db.get());
    EXPECT_FALSE(cs.in_transaction());
    EXPECT_EQ(committed_rows(), 1);
}

// A database made full by its page limit, which can be raised again.
class FullDiskTest : public CommitScheduleTest {
protected:
    using Stored = WSnsRec::CommitSchedule::Stored;
    int next = 0;
    static constexpr const char* FULL_LINE = "SQLite exception: database or disk is full\r\n";

    // The next row, of node sid.
    WSnsDb::SENSOR_DATA row_of(uint32_t sid) {
        WSnsDb::SENSOR_DATA d;
        d.sid = int32_t(sid);
        d.ts = 1700000000 + next;
        d.ts_msec = 0;
        d.pkt_type = 1;
        d.pkt_seq = next++;
        d.value = 1.0;
        return d;
    }
    Stored store_of(uint32_t sid) {
        WSnsDb::SENSOR_DATA d = row_of(sid);
        return cs.store(*db, d);
    }
    Stored store() { return store_of(1); }
    void limit_pages(bool full) {
        const int pages = full ? db->db()->execAndGet("PRAGMA page_count").getInt() : 1000000;
        db->db()->exec("PRAGMA max_page_count = " + std::to_string(pages));
    }
    // Stores until a row is kept; how many went in before it.
    int fill_up() {
        limit_pages(true);
        for (int i = 0; i < 2000; i++)
            if (store() == Stored::KEPT) return i;
        ADD_FAILURE() << "never full";
        return -1;
    }
    size_t full_lines() {
        size_t n = 0;
        for (size_t at = 0; (at = err.s.find(FULL_LINE, at)) != std::string::npos; at++) n++;
        return n;
    }
    std::vector<int> committed_seqs() {
        SQLite::Database other(file, SQLite::OPEN_READONLY);
        SQLite::Statement q(other, "SELECT pkt_seq FROM sensor_data ORDER BY _uqid");
        std::vector<int> v;
        while (q.executeStep()) v.push_back(q.getColumn(0).getInt());
        return v;
    }
    static std::vector<int> seqs(int from, int to) {
        std::vector<int> v;
        for (int i = from; i < to; i++) v.push_back(i);
        return v;
    }
};

TEST_F(FullDiskTest, RowsAreKeptOnceToldAndStoredWhenSpaceReturns) {
    run_to(990);
    EXPECT_EQ(store(), Stored::NOW);
    run_to(1000);
    ASSERT_TRUE(cs.in_transaction());
    for (int i = 0; i < 3; i++) EXPECT_EQ(store(), Stored::NOW);
    EXPECT_GE(fill_up(), 0);
    for (int i = 0; i < 100; i++) EXPECT_EQ(store(), Stored::KEPT);
    // The transaction's rows are kept with the others, nothing is lost.
    EXPECT_TRUE(cs.disk_full());
    EXPECT_FALSE(cs.in_transaction());
    EXPECT_EQ(committed_seqs(), seqs(0, 1));
    EXPECT_EQ(cs.kept_rows(), next - 1);
    EXPECT_EQ(full_lines(), 1u) << err.s;
    EXPECT_EQ(err.s, FULL_LINE);
    EXPECT_EQ(cs.full_words(1), "Recording stopped: disk full. " + std::to_string(next - 1) +
                                    " rows kept, stored when space returns.");
    EXPECT_EQ(cs.full_words(0).rfind("記録停止: ディスクがいっぱいです。", 0), 0u);

    // Still full at the next commit: tried, quietly.
    run_to(11004);
    EXPECT_TRUE(cs.disk_full());
    EXPECT_EQ(full_lines(), 1u) << err.s;
    EXPECT_EQ(committed_seqs(), seqs(0, 1));

    // Space again: every row in order at the next commit, writing goes on.
    limit_pages(false);
    store();
    const std::string late = std::to_string(next - 1) + " rows stored late once the disk had space.\r\n";
    const int lang = ZVN::g_lang;
    ZVN::g_lang = 1;
    run_to(21005);
    ZVN::g_lang = lang;
    EXPECT_FALSE(cs.disk_full());
    EXPECT_EQ(cs.full_words(1), "");
    EXPECT_TRUE(cs.in_transaction());
    EXPECT_EQ(committed_seqs(), seqs(0, next));
    EXPECT_EQ(store(), Stored::NOW);
    EXPECT_EQ(err.s, FULL_LINE + late) << "the rows stored late said once";
    // The node row lost with the rolled-back transaction is there again.
    SQLite::Database other(file, SQLite::OPEN_READONLY);
    EXPECT_EQ(other.execAndGet("SELECT COUNT(*) FROM sensor_node WHERE sid = 1").getInt(), 1);

    // A new episode is told again.
    fill_up();
    EXPECT_EQ(full_lines(), 2u) << err.s;
}

TEST_F(FullDiskTest, KeptRowsAreBoundedAndTheRestIsToldAtTheEnd) {
    run_to(1000);
    const int before = fill_up();
    const int extra = 5;
    while (cs.kept_rows() < WSnsRec::CommitSchedule::KEEP_ROWS) store();
    for (int i = 0; i < extra; i++) store();
    EXPECT_EQ(cs.kept_rows(), WSnsRec::CommitSchedule::KEEP_ROWS);
    EXPECT_EQ(cs.dropped_rows(), uint32_t(extra));
    const std::string words = cs.full_words(1);
    EXPECT_NE(words.find(" 5 oldest dropped."), std::string::npos) << words;
    limit_pages(false);
    run_to(11004);
    EXPECT_EQ(committed_seqs(), seqs(extra, next)) << "the newest kept, in order";
    EXPECT_GE(before, 0);

    // Finishing while full: what could not be stored is said.
    fill_up();
    const int kept = cs.kept_rows();
    const int lang = ZVN::g_lang;
    ZVN::g_lang = 1;
    cs.finish(db.get());
    ZVN::g_lang = lang;
    EXPECT_NE(err.s.find(std::to_string(kept) + " rows not stored: the disk is full.\r\n"), std::string::npos)
        << err.s;
    EXPECT_FALSE(cs.disk_full());
}

// Space again after a full disk: how many rows went in late and how many
// of the oldest were dropped, said once on the console and given once to
// the screen.
struct LateCase {
    const char* name;
    int lang;
    uint32_t kept;    // rows kept while full
    uint32_t dropped; // rows dropped beyond them
    bool at_close;    // space returns before the close, not a commit
    const char* line; // on the console
};

class LateRows : public FullDiskTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateRows, AreToldOnceWhenTheKeptRowsAreStored) {
    const LateCase& c = GetParam();
    const int lang = ZVN::g_lang;
    ZVN::g_lang = c.lang;
    run_to(1000);
    ASSERT_LT(fill_up(), int(c.kept));
    while (cs.kept_rows() + cs.dropped_rows() < c.kept + c.dropped) store();
    ASSERT_EQ(cs.kept_rows(), c.kept);
    ASSERT_EQ(cs.dropped_rows(), c.dropped);
    EXPECT_FALSE(cs.take_stored_late()) << "nothing stored yet";
    limit_pages(false);
    if (c.at_close) cs.finish(db.get());
    else run_to(11004);
    ZVN::g_lang = lang;
    EXPECT_EQ(committed_seqs(), seqs(int(c.dropped), next)) << "the newest kept, in order";
    EXPECT_EQ(err.s, FULL_LINE + std::string(c.line) + "\r\n");
    if (c.at_close) return;

    const std::optional<WSnsRec::CommitSchedule::Late> late = cs.take_stored_late();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->stored, c.kept);
    EXPECT_EQ(late->dropped, c.dropped);
    EXPECT_FALSE(cs.take_stored_late()) << "once";
    // The next commits say nothing more.
    store();
    run_to(21005);
    EXPECT_FALSE(cs.take_stored_late());
    EXPECT_EQ(err.s, FULL_LINE + std::string(c.line) + "\r\n");
    EXPECT_EQ(committed_seqs(), seqs(int(c.dropped), next));
}

constexpr uint32_t KEEP = WSnsRec::CommitSchedule::KEEP_ROWS;

INSTANTIATE_TEST_SUITE_P(
    Table, LateRows,
    ::testing::Values(
        LateCase{"english_none_dropped", 1, 300, 0, false, "300 rows stored late once the disk had space."},
        LateCase{"english_oldest_dropped", 1, KEEP, 6307, false,
                 "8192 rows stored late once the disk had space, 6307 dropped while it was full."},
        LateCase{"japanese_none_dropped", 0, 300, 0, false, "ディスクに空きができ、300 件を遅れて保存しました。"},
        LateCase{"japanese_oldest_dropped", 0, KEEP, 6307, false,
                 "ディスクに空きができ、8192 件を遅れて保存しました。いっぱいの間に 6307 件を破棄しました。"},
        LateCase{"stored_at_the_close", 1, KEEP, 5, true,
                 "8192 rows stored late once the disk had space, 5 dropped while it was full."}),
    [](const auto& i) { return std::string(i.param.name); });

// Finishing (the tab left, the program quit) while the disk is full: the
// closing line names every row lost, the kept ones and those dropped, in the
// status line's words.
struct LostCase {
    const char* name;
    int lang;
    uint32_t dropped;
    const char* line;
};

class LostAtTheEnd : public FullDiskTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostAtTheEnd, TheClosingLineCountsTheKeptAndTheDroppedRows) {
    const LostCase& c = GetParam();
    run_to(1000);
    ASSERT_GE(fill_up(), 0);
    while (cs.kept_rows() + cs.dropped_rows() < KEEP + c.dropped) store();
    ASSERT_EQ(cs.dropped_rows(), c.dropped);
    const int lang = ZVN::g_lang;
    ZVN::g_lang = c.lang;
    cs.finish(db.get());
    ZVN::g_lang = lang;
    EXPECT_EQ(err.s, FULL_LINE + std::string(c.line) + "\r\n");
    EXPECT_TRUE(committed_seqs().empty());
    EXPECT_EQ(cs.dropped_rows(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LostAtTheEnd,
    ::testing::Values(LostCase{"english_none_dropped", 1, 0, "8192 rows not stored: the disk is full."},
                      LostCase{"english_oldest_dropped", 1, 152,
                               "8192 rows not stored: the disk is full. 152 oldest dropped."},
                      LostCase{"japanese_none_dropped", 0, 0, "8192 件を保存できませんでした: ディスクがいっぱいです。"},
                      LostCase{"japanese_oldest_dropped", 0, 152,
                               "8192 件を保存できませんでした: ディスクがいっぱいです。古い 152 件は破棄しました。"}),
    [](const auto& i) { return std::string(i.param.name); });

// Rows of a transaction whose commit failed while all that can be kept
// were kept, lost when the disk then fills, are told as dropped.
TEST_F(FullDiskTest, RowsBeyondTheKeptOnesOfAnUncommittedTransactionAreToldAsDropped) {
    // A reader holding its lock blocks the commits in rollback-journal mode.
    db->db()->exec("PRAGMA journal_mode = DELETE");
    run_to(1000);
    ASSERT_TRUE(cs.in_transaction());
    SQLite::Database reader(file, SQLite::OPEN_READONLY);
    reader.exec("BEGIN");
    EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM sensor_data").getInt(), 0);
    while (cs.kept_rows() < KEEP) ASSERT_EQ(store(), Stored::NOW);
    for (int i = 0; i < 5; i++) ASSERT_EQ(store(), Stored::NOW); // the early commit fails: beyond the kept
    ASSERT_GE(fill_up(), 0);
    reader.exec("COMMIT");
    ASSERT_EQ(cs.kept_rows(), KEEP);
    const uint32_t lost = uint32_t(next) - KEEP;
    EXPECT_EQ(cs.dropped_rows(), lost);
    limit_pages(true); // no room for the kept rows either
    const int lang = ZVN::g_lang;
    ZVN::g_lang = 1;
    cs.finish(db.get());
    ZVN::g_lang = lang;
    const std::string line = "8192 rows not stored: the disk is full. " + std::to_string(lost) + " oldest dropped.\r\n";
    ASSERT_GE(err.s.size(), line.size());
    EXPECT_EQ(err.s.substr(err.s.size() - line.size()), line) << err.s;
    EXPECT_TRUE(committed_seqs().empty());
}

// The open transaction's commit refused by a full disk as the writing ends:
// its rows are told as lost.
TEST_F(FullDiskTest, ACommitTheFullDiskRefusesAtTheEndIsToldWithItsRows) {
    // The database again, its log the device that is always full: rows go
    // into the page cache, the commit writes them to the log.
    db.reset();
    if (mknod((file + "-wal").c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "no device node for the full disk: " << std::strerror(errno) << " (needs root)";
    db = std::make_unique<WSnsDb>();
    db->set_error_output(err);
    ASSERT_TRUE(db->open(file.c_str())) << err.s;
    run_to(1000);
    ASSERT_TRUE(cs.in_transaction());
    for (int i = 0; i < 3; i++) ASSERT_EQ(store(), Stored::NOW) << err.s;
    ASSERT_EQ(err.s, "");
    const int lang = ZVN::g_lang;
    ZVN::g_lang = 1;
    cs.finish(db.get());
    ZVN::g_lang = lang;
    EXPECT_EQ(err.s, FULL_LINE + std::string("3 rows not stored: the disk is full.\r\n"));
}

// The log checkpointed off the schedule's thread while the rows wait.
class LogCheckpointTest : public FullDiskTest {
protected:
    // Rows in autocommit (before the first transaction) until the log is long.
    void long_log(int frames = WSnsDb::LOG_CHECKPOINT_FRAMES) {
        run_to(990);
        for (int i = 0; i < 50000 && db->log_frames() < frames; i++) store();
        ASSERT_GE(db->log_frames(), frames);
    }
    // What this connection sees, the open transaction's rows with it.
    int64_t rows_seen() { return db->db()->execAndGet("SELECT COUNT(*) FROM sensor_data").getInt64(); }
    // Rows this connection changed so far (asked without a read of the file,
    // which would keep the log from starting over).
    int changes() { return sqlite3_total_changes(db->db()->getHandle()); }
};

TEST_F(LogCheckpointTest, RowsWaitForTheCheckpointThenGoInOrderAndTheLogStartsOver) {
    long_log();
    const int64_t before = committed_rows();
    run_to(1000); // the first transaction: the long log is checkpointed
    ASSERT_TRUE(cs.in_transaction());
    ASSERT_TRUE(cs.holding());
    const int changed = changes();
    for (int i = 0; i < 40; i++) EXPECT_EQ(store(), Stored::NOW);
    EXPECT_EQ(cs.waiting_rows(), 40);
    EXPECT_EQ(changes(), changed) << "nothing written while the checkpoint runs";

    ASSERT_TRUE(graphtest::checkpoint_ends(*db));
    run_to(1006); // the next pass: the wait ends, the first rows go in
    EXPECT_FALSE(cs.holding());
    EXPECT_EQ(cs.waiting_rows(), 40 - WSnsRec::CommitSchedule::DRAIN_ROWS);
    EXPECT_EQ(rows_seen(), before + WSnsRec::CommitSchedule::DRAIN_ROWS);
    EXPECT_EQ(store(), Stored::NOW); // behind the waiting ones
    // A row the table refuses does not wait.
    WSnsDb::SENSOR_DATA bad;
    bad.sid = 1;
    EXPECT_EQ(cs.store(*db, bad), Stored::REFUSED);
    EXPECT_EQ(cs.waiting_rows(), 40 - WSnsRec::CommitSchedule::DRAIN_ROWS + 1) << "the others still wait";
    EXPECT_NE(err.s.find("NOT NULL constraint failed"), std::string::npos) << err.s;
    err.s.clear();
    run_to(1018);
    EXPECT_EQ(cs.waiting_rows(), 0);
    run_to(11004);
    EXPECT_EQ(committed_seqs(), seqs(0, next));
    EXPECT_LT(db->log_frames(), WSnsDb::LOG_CHECKPOINT_FRAMES / 10) << "the log started over";
    EXPECT_EQ(err.s, "");
}

TEST_F(LogCheckpointTest, RowsWaitNoLongerThanHoldSecondsForASlowCheckpoint) {
    long_log(10 * WSnsDb::LOG_CHECKPOINT_FRAMES); // a checkpoint that takes a while
    run_to(1000);
    ASSERT_TRUE(cs.holding());
    for (int i = 0; i < 20; i++) store();
    run_to(1000 + WSnsRec::CommitSchedule::HOLD_S * 1000 - 6);
    if (db->checkpoint_running()) {
        EXPECT_TRUE(cs.holding()) << "still within the wait";
    }
    run_to(1000 + WSnsRec::CommitSchedule::HOLD_S * 1000 + 12);
    EXPECT_FALSE(cs.holding());
    EXPECT_EQ(cs.waiting_rows(), 0) << "stored long before the next commit";
    run_to(11004);
    EXPECT_EQ(committed_seqs(), seqs(0, next));
    EXPECT_EQ(err.s, "");
}

TEST_F(LogCheckpointTest, WaitingRowsGoInAtOnceWhenTheListsCommit) {
    long_log();
    run_to(1000);
    ASSERT_TRUE(cs.holding());
    for (int i = 0; i < 30; i++) store();
    ASSERT_TRUE(cs.restart(*db));
    EXPECT_EQ(cs.waiting_rows(), 0);
    EXPECT_EQ(committed_seqs(), seqs(0, next));
}

TEST_F(LogCheckpointTest, DiskFullWhileRowsGoInKeepsThemAllInOrder) {
    long_log();
    run_to(1000);
    ASSERT_TRUE(cs.holding());
    for (int i = 0; i < 400; i++) store();
    limit_pages(true);
    ASSERT_TRUE(graphtest::checkpoint_ends(*db));
    for (int pass = 0; pass < 40 && !cs.disk_full(); pass++) run_to(ZVNSYS::u32GetTick_ms() + 6);
    ASSERT_TRUE(cs.disk_full());
    EXPECT_EQ(cs.waiting_rows(), 0);
    const int committed = int(committed_rows());
    EXPECT_EQ(cs.kept_rows(), next - committed) << "the stored and the waiting ones";
    limit_pages(false);
    run_to(11004);
    EXPECT_FALSE(cs.disk_full());
    EXPECT_EQ(committed_seqs(), seqs(0, next));
    EXPECT_EQ(full_lines(), 1u) << err.s;
}

TEST_F(LogCheckpointTest, TheLogStaysNearItsThresholdFromTheFirstRowOn) {
    // The tab opened at second 2: every row a commit of its own until the
    // first transaction at second 11, then ten-second commits; 130 rows a
    // second of 200 nodes, a pass every 6 ms.
    constexpr uint32_t OPENED_MS = 2000, FIRST_COMMIT_MS = 11000;
    int longest = 0, started_over_first = 0;
    for (uint32_t t = OPENED_MS; t <= 31000; t += 6) {
        ZVNSYS::TestClock::set(t);
        while (next < int(t - OPENED_MS) * 130 / 1000) store_of(0x82000000u + uint32_t(next % 200));
        const int frames = db->log_frames();
        cs.tick(db.get(), t);
        if (cs.holding()) {
            ASSERT_TRUE(graphtest::checkpoint_ends(*db));
        }
        started_over_first += t < FIRST_COMMIT_MS && db->log_frames() < frames;
        longest = std::max(longest, db->log_frames());
    }
    EXPECT_GE(started_over_first, 2) << "checkpointed before the first ten-second commit";
    EXPECT_LT(longest, WSnsDb::LOG_CHECKPOINT_FRAMES + WSnsDb::LOG_CHECKPOINT_FRAMES / 10);
    ASSERT_TRUE(cs.restart(*db));
    EXPECT_EQ(committed_seqs(), seqs(0, next));
    EXPECT_EQ(err.s, "");
}

TEST_F(LogCheckpointTest, ALogLeftByASessionThatDidNotCloseIsFoldedInWhenOpened) {
    // A session killed before its first commit: its rows, each a commit of
    // its own, and a long log.
    while (next < 50000 && db->log_frames() < 3 * WSnsDb::LOG_CHECKPOINT_FRAMES) {
        WSnsDb::SENSOR_DATA d = row_of(0x82000000u + uint32_t(next % 200));
        ASSERT_FALSE(db->sensor_data_add(d)) << err.s;
    }
    // What the kill leaves: the files as they are, the connection not closed.
    const std::string left = (dir / "left.sqlite").string();
    for (const char* end : {"", "-wal", "-shm"}) std::filesystem::copy_file(file + end, left + end);
    ASSERT_GE(std::filesystem::file_size(left + "-wal"), graphtest::log_bytes(3 * WSnsDb::LOG_CHECKPOINT_FRAMES));

    WSnsDb again;
    again.set_error_output(err);
    ASSERT_TRUE(again.open(left.c_str())) << err.s;
    EXPECT_GE(again.log_frames(), 3 * WSnsDb::LOG_CHECKPOINT_FRAMES) << "the log left is the log's length";
    WSnsRec::CommitSchedule cs2;
    cs2.tick(&again, 2000); // the first pass, before any row
    ASSERT_TRUE(cs2.holding()) << "a checkpoint started at once";
    ASSERT_TRUE(graphtest::checkpoint_ends(again));
    // The database file on its own holds every row.
    const std::filesystem::path alone = dir / "alone.sqlite";
    std::filesystem::copy_file(left, alone);
    EXPECT_EQ(SQLite::Database(alone.string()).execAndGet("SELECT COUNT(*) FROM sensor_data").getInt(), next);

    // The first row after it starts the log over and cuts its file back.
    WSnsDb::SENSOR_DATA d = row_of(1);
    EXPECT_EQ(cs2.store(again, d), Stored::NOW);
    cs2.tick(&again, 2006);
    EXPECT_LT(again.log_frames(), 10);
    EXPECT_LE(std::filesystem::file_size(left + "-wal"), uintmax_t(WSnsDb::LOG_LIMIT_BYTES));
    cs2.finish(&again);
    EXPECT_EQ(again.db()->execAndGet("SELECT COUNT(*) FROM sensor_data").getInt(), next);
    EXPECT_EQ(err.s, "");
}

TEST_F(LogCheckpointTest, TheCommitThatStoresTheKeptRowsAsksForACheckpointAgain) {
    // A long log written by another connection with the store's settings
    // (this one learns its length at its next commit).
    {
        SQLite::Database other(file, SQLite::OPEN_READWRITE);
        ASSERT_EQ(WSnsDb::set_up_log(other.getHandle(), nullptr), SQLITE_OK);
        while (std::filesystem::file_size(file + "-wal") < graphtest::log_bytes(WSnsDb::LOG_CHECKPOINT_FRAMES + 100))
            other.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                       "INSERT INTO sensor_data (sid, ts, ts_msec, year, month, day, hour, pkt_type, value) "
                       "SELECT 1000 + i % 300, 1600000000 + i, 0, 2020, 9, 13, 12, 1, i FROM n");
    }
    run_to(1000);
    ASSERT_TRUE(cs.in_transaction());
    ASSERT_GE(fill_up(), 0);
    for (int i = 0; i < 20; i++) store();
    run_to(11004); // still full: tried, no checkpoint
    EXPECT_TRUE(cs.disk_full());
    EXPECT_FALSE(cs.holding());

    limit_pages(false);
    run_to(21000); // the kept rows go in
    EXPECT_FALSE(cs.disk_full());
    EXPECT_GE(db->log_frames(), WSnsDb::LOG_CHECKPOINT_FRAMES);
    EXPECT_TRUE(cs.holding()) << "the long log is checkpointed";
    ASSERT_TRUE(graphtest::checkpoint_ends(*db));
    store();
    run_to(31004);
    EXPECT_LT(db->log_frames(), 10) << "the log started over";
    SQLite::Database reader(file, SQLite::OPEN_READONLY);
    EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM sensor_data WHERE sid = 1").getInt(), next);
    EXPECT_EQ(full_lines(), 1u) << err.s;
}

TEST_F(LogCheckpointTest, TheLogStaysBoundedOverManyCommits) {
    long_log();
    int written = 0, longest = 0;
    for (uint32_t t = 1000; t <= 301000; t += 10000) {
        const int frames = db->log_frames();
        run_to(t); // a commit, a checkpoint when the log is long
        const int now = db->log_frames();
        longest = std::max(longest, now);
        written += now >= frames ? now - frames : now; // a log started over

        // Rows of many nodes, to touch many pages.
        for (int i = 0; i < 2000; i++) {
            WSnsDb::SENSOR_DATA d;
            d.sid = int32_t(0x82000000u + uint32_t(i % 300));
            d.ts = 1700000000 + next++;
            d.ts_msec = 0;
            d.pkt_type = 6;
            d.value = i;
            cs.store(*db, d);
        }
        // Before the next commit gives its turn up.
        ASSERT_TRUE(graphtest::checkpoint_ends(*db));
    }
    EXPECT_GT(written, 4 * WSnsDb::LOG_CHECKPOINT_FRAMES);
    EXPECT_LT(longest, 2 * WSnsDb::LOG_CHECKPOINT_FRAMES);
    EXPECT_LE(std::filesystem::file_size(file + "-wal"), graphtest::log_bytes(2 * WSnsDb::LOG_CHECKPOINT_FRAMES));
    EXPECT_EQ(err.s, "");
}

} // namespace
