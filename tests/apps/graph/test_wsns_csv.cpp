// Day CSV: the number rule, the file's name, header and rows, and the
// failures that leave no export behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "apps/graph/wsns_csv.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "tests/apps/graph/dst_days.hpp"
#include "tests/apps/graph/graph_fixture.hpp"

namespace fs = std::filesystem;

namespace {

// A value and the exact text append_real must give for it, compared character by character.
struct RealCase {
    double v;
    const char* text;
};

TEST(WSnsCsvReal, NumberRule) {
    // Digits are cut, not rounded: 1234.5678 gives 1234.56 and 12.3456 gives 12.345. Three
    // decimals at 999.9999 shrink to two, one and none as the whole part grows to four, five and
    // six digits; from 1e7 the exponent form is used. Tiny values show a half millionth added away
    // from zero: 0.0005 becomes 0.0005005, written 5.005000e-04. Negative zero loses its sign.
    const RealCase cases[] = {
        {0.0, "0.0"},           {-0.0, "0.0"},          {1234.5678, "1234.56"},      {-2.5, "-2.500"},
        {0.0005, "5.005000e-04"}, {12345678, "1.234568e+07"}, {0.1, "0.100001"},   {0.75, "0.750000"},
        {23.45, "23.450"},      {999.9999, "999.999"},  {12.3456, "12.345"},         {99999.99, "99999.9"},
        {123456.7, "123456"},   {9999999.4, "9999999"}, {1e7, "1.000000e+07"},       {2147483647.0, "2.147484e+09"},
        {-0.00001, "-1.050000e-05"},
    };
    for (const RealCase& c : cases) {
        // Made anew for each case, because append_real adds to what the string holds.
        std::string s;
        WSnsCsv::append_real(s, c.v);
        EXPECT_EQ(s, c.text) << c.v;
    }
}

// 25 columns and the line end. It must match byte for byte, since an empty day's whole file is
// compared with it.
const char* const HEADER =
    "ct,sid,ts,date,ts_msec,year,month,day,hour,lid,lqi,pkt_seq,pkt_type,value,value1,value2,value3,"
    "val_vcc_mv,val_dio,val_adc1_mv,val_adc2_mv,val_aux,ev_src,ev_id,ev_param\n";

// Sends the export into a folder of the test's own by changing the process-wide log folder, and
// puts the old one back afterwards. The rows go through the store of DbFolder, the file comes from
// export_day, and the tests read it back from disk.
class WSnsCsvExport : public graphtest::DbFolder {
protected:
    ZVNUTILS::SmplBuf_WChar saved_log;
    fs::path log;
    int64_t t0 = 0; // 2026-03-05 00:00 local
    static constexpr uint32_t SID = 0x82345678;
    // Filled by export_day: the file's path, and the reason when it fails. Both keep their value
    // between runs of one test.
    std::string path, why;

    void SetUp() override {
        DbFolder::SetUp();
        saved_log = ZVN::the_cwd._dir_log;
        log = dir / "log";
        fs::create_directories(log);
        // Emptied first, because << appends to the buffer.
        ZVN::the_cwd._dir_log.resize(0);
        ZVN::the_cwd._dir_log << log.c_str();
        ZVNSYS::ZvnLocalTime lt;
        lt.year = 2026;
        lt.month = 3;
        lt.day = 5;
        // Worked out from the local calendar and not written as a number, so it is midnight in
        // whatever zone is in force.
        t0 = lt.get_epoch();
    }
    void TearDown() override {
        ZVN::the_cwd._dir_log = saved_log;
        DbFolder::TearDown();
    }
    void add(uint32_t sid, int64_t ts, double v, double v1) {
        WSnsDb::SENSOR_DATA d;
        d.sid = int32_t(sid);
        d.ts = ts;
        d.ts_msec = 250;
        d.lid = 1;
        d.lqi = 120;
        d.pkt_type = 2;
        d.value = v;
        d.value1 = v1;
        d.val_vcc_mv = 3000;
        // sensor_data_add returns true on failure, hence ASSERT_FALSE. A failure ends this helper,
        // not the test that called it.
        ASSERT_FALSE(db->sensor_data_add(d)) << err.s;
    }
    WSnsCsv::Result run(int y = 2026, int m = 3, int d = 5) { return WSnsCsv::export_day(db.get(), SID, y, m, d, path, why); }
    static std::string read(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // The name holds the serial as eight hex digits and the day as year-month-day.
    fs::path expected_path() const { return log / "WSns_82345678_2026-03-05.csv"; }
    // "<ts> <date>" of every row of the last export.
    std::vector<std::string> exported_times() const {
        std::ifstream f(path);
        std::string line;
        std::getline(f, line); // the header
        std::vector<std::string> v;
        while (std::getline(f, line)) {
            std::istringstream cols(line);
            std::string ct, sid, t, date;
            // Takes the first four columns and ignores the rest. The date column has a blank
            // between day and time but no comma, so it stays whole.
            for (std::string* c : {&ct, &sid, &t, &date}) std::getline(cols, *c, ',');
            v.push_back(t + " " + date);
        }
        return v;
    }
};

TEST_F(WSnsCsvExport, EmptyDayGivesTheHeaderOnly) {
    // One second before the day and the first second after it: the day takes in t0 but not t0 +
    // 86400.
    add(SID, t0 - 1, 1, 1);
    add(SID, t0 + 86400, 1, 1);
    ASSERT_EQ(run(), WSnsCsv::Result::OK) << why;
    EXPECT_EQ(path, expected_path().string());
    EXPECT_EQ(read(expected_path()), HEADER);
}

TEST_F(WSnsCsvExport, RowsOfTheDayOldestFirst) {
    // The later row is stored first, so the order in the file must come from the sort. 86399 is
    // 23:59:59, and 3661 is 3600 + 60 + 1, thus 01:01:01.
    add(SID, t0 + 86399, -2.5, 0.0005);
    add(SID, t0 + 3661, 23.45, -2.5);
    add(0x81000001, t0 + 100, 7, 7); // another node
    ASSERT_EQ(run(), WSnsCsv::Result::OK) << why;
    const std::string tail = ",250,2026,3,5,";
    const std::string expect = std::string(HEADER) + "1,0x82345678," + std::to_string(t0 + 3661) +
                               ",2026/03/05 01:01:01" + tail + "1,1,120,,2,23.450,-2.500,,,3000,,,,,,,\n" +
                               "2,0x82345678," + std::to_string(t0 + 86399) + ",2026/03/05 23:59:59" + tail +
                               "23,1,120,,2,-2.500,5.005000e-04,,,3000,,,,,,,\n";
    EXPECT_EQ(read(expected_path()), expect);
}

// A day of 23 or 25 hours runs from its midnight to the next; each row
// shows its reading's own local time.
TEST_F(WSnsCsvExport, EveryReadingOfALocalDayWithItsOwnTime) {
    const zvntest::TzGuard berlin(graphtest::BERLIN);
    for (const graphtest::LocalDay& day : graphtest::LOCAL_DAYS) {
        const std::vector<int64_t> ts = graphtest::edge_readings(day);
        // This reading and the one from half_past_after lie outside the day and must not appear.
        // Readings of the days done before stay in the table too, so each export has to pick its
        // own day.
        add(SID, graphtest::noon_before(day), 1, 1);
        for (int64_t t : ts) add(SID, t, 1, 1);
        add(SID, graphtest::half_past_after(day), 1, 1);
        ASSERT_EQ(run(day.y, day.m, day.d), WSnsCsv::Result::OK) << day.name << ": " << why;

        std::vector<std::string> want;
        const std::vector<std::string> times = graphtest::edge_times();
        for (size_t i = 0; i < ts.size(); i++)
            want.push_back(std::to_string(ts[i]) + " " + graphtest::local_date(ts[i]) + " " + times[i]);
        EXPECT_EQ(exported_times(), want) << day.name;
    }
}

TEST_F(WSnsCsvExport, AnOlderFileIsReplaced) {
    // The old file is far longer than a header, so writing over it without cutting it would leave
    // a tail of x.
    std::ofstream(expected_path()) << "old contents that are longer than the new file will be\n"
                                   << std::string(4000, 'x');
    ASSERT_EQ(run(), WSnsCsv::Result::OK) << why;
    EXPECT_EQ(read(expected_path()), HEADER);
}

TEST_F(WSnsCsvExport, FailuresLeaveNoExport) {
    EXPECT_EQ(WSnsCsv::export_day(nullptr, SID, 2026, 3, 5, path, why), WSnsCsv::Result::NO_DATABASE);
    // Month and day out of range, 29 February in a year that is no leap year, and years below 0
    // and above 9999. All are turned down before a file is made, as the empty folder shows.
    for (auto [y, m, d] : std::vector<std::tuple<int, int, int>>{{2026, 0, 5}, {2026, 13, 5}, {2026, 3, 0},
                                                                 {2026, 3, 32}, {2026, 2, 29}, {-1, 3, 5}, {10000, 3, 5}})
        EXPECT_EQ(run(y, m, d), WSnsCsv::Result::BAD_DATE) << y << "-" << m << "-" << d;
    EXPECT_TRUE(fs::is_empty(log));

    // With the log folder gone the export must fail at opening and must not make the folder again.
    fs::remove_all(log);
    EXPECT_EQ(run(), WSnsCsv::Result::OPEN_FAILED);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(WSnsCsvExport, WriteFailureRemovesTheFile) {
    add(SID, t0 + 10, 1, 1);
    // /dev/full can be opened, but writes to it fail with ENOSPC. The export follows the link, so
    // it gets past opening and fails while writing.
    fs::create_symlink("/dev/full", expected_path());
    EXPECT_EQ(run(), WSnsCsv::Result::WRITE_FAILED);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why, std::strerror(ENOSPC));
    // symlink_status asks about the link itself and not about the device it points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(expected_path())));
}

// A day whose clocks change at or over midnight runs from its first second
// to the next day's, after the day before or the day after was exported:
// every reading of it, each with its own local time.
TEST_F(WSnsCsvExport, EveryReadingOfAZoneDayFromItsFirstSecond) {
    for (const graphtest::ZoneDay& z : graphtest::ZONE_DAYS) {
        const zvntest::TzGuard tz(z.tz);
        db->db()->exec("DELETE FROM sensor_data"); // days of other zones overlap
        // The last second before the day and, below, the first second after it: both must stay out
        // of the export.
        add(SID, z.start - 1, 1, 1);
        for (const graphtest::ZoneDay::Reading& r : z.readings) add(SID, z.start + r.at, 1, 1);
        add(SID, z.end, 1, 1);
        std::vector<std::string> want;
        char date[16];
        std::snprintf(date, sizeof date, "%04d/%02d/%02d", z.y, z.m, z.d);
        for (const graphtest::ZoneDay::Reading& r : z.readings)
            want.push_back(std::to_string(z.start + r.at) + " " + date + " " + r.time);

        // Noon of the day before, of the day after.
        for (const int64_t beside : {z.start - 12 * 3600, z.end + 12 * 3600}) {
            ZVNSYS::ZvnLocalTime other;
            other.set_epoch(uint64_t(beside));
            // The neighbouring day is exported first only for what it may leave behind in the
            // process; path then names the second export, which is the one compared.
            ASSERT_EQ(run(other.year, other.month, other.day), WSnsCsv::Result::OK) << z.name << ": " << why;
            ASSERT_EQ(run(z.y, z.m, z.d), WSnsCsv::Result::OK) << z.name << ": " << why;
            EXPECT_EQ(exported_times(), want) << z.name << " after " << graphtest::local_date(beside);
        }
    }
}

} // namespace
