/*
 * Checks time-outs, the millisecond tick and local calendar conversion. Time-out tests run on a
 * virtual clock that moves only when told to, or through Sleep_ms, so exact edges can be tested
 * without waiting. The calendar tests choose a zone first, then convert between epoch seconds and
 * local fields in both directions. Day starts are also checked for dependence on earlier
 * conversions, since the C library can carry state from one to the next.
 */
#include <gtest/gtest.h>


#include "core/utils/zvn_sys.hpp"
#include "tests/support/tz_guard.hpp"

using namespace ZVNSYS;

namespace {

// Each test starts at 0, and the hook is turned off afterwards so tests outside the fixture do not
// inherit virtual time.
struct VirtualClock : testing::Test {
    void SetUp() override { TestClock::enable(0); }
    void TearDown() override { TestClock::disable(); }
};


} // namespace

using TimeOutTest = VirtualClock;

TEST_F(TimeOutTest, ExpiresOnceAcrossThe16BitWrap) {
    TestClock::set(65500);
    TimeOut t(100);
    t.start();
    // 101 ms after the start, not yet expired; one more millisecond is. In 16 bits the clock has
    // gone from 65500 through 0 to 65, so a plain comparison of the two times would fail.
    TestClock::set(65601);
    EXPECT_FALSE(t.is_timeout());
    TestClock::set(65602);
    EXPECT_TRUE(t.is_timeout());
    // Expiry is reported once: the true reading above uses it up.
    EXPECT_FALSE(t.is_timeout());
}

TEST_F(TimeOutTest, LengthZeroAndStoppedNeverExpire) {
    TimeOut zero(0);
    // A length of 0 means no time-out, even when started.
    zero.start();
    TestClock::advance(10000);
    EXPECT_FALSE(zero.is_timeout());
    TimeOut t(10);
    t.start();
    t.stop();
    TestClock::advance(100);
    EXPECT_FALSE(t.is_timeout());
}

TEST_F(TimeOutTest, ProgramTimeWrapsAt32Bits) {
    TestClock::set(0xFFFFFFF0u);
    TimeOut t(20);
    t.start();
    // The clock goes from 0xFFFFFFF0 to 0x10. Unsigned subtraction still gives 32 ms, past the 20
    // asked for.
    TestClock::advance(0x20);
    EXPECT_TRUE(t.is_timeout());
    uint32_t a = 0xFFFFFFF0u, b = u32GetTick_ms();
    EXPECT_EQ(b - a, 0x20u);
}

TEST_F(TimeOutTest, SleepAdvancesTheVirtualClockAndTheTickGlobal) {
    TestClock::set(1000);
    // On the virtual clock a sleep moves time from 1000 to 1800, and the global has to follow
    // along with the function.
    Sleep_ms(800);
    EXPECT_EQ(u32GetTick_ms(), 1800u);
    EXPECT_EQ(u32TickCount_ms, 1800u);
}

TEST(ProgramTime, IsMonotonicWithoutTheHook) {
    SysInit();
    uint32_t a = u32GetTick_ms();
    uint32_t b = u32GetTick_ms();
    EXPECT_LE(a, b);
    // Program time counts from about SysInit, not from the epoch, so the first reading is small.
    // The two readings may be equal when they fall in the same millisecond.
    EXPECT_LT(a, 1000u);
}

struct LocalCase {
    const char* tz;
    int64_t epoch;
    int y, mo, d, h, mi, s;
};

TEST(LocalTime, FieldsAndBackAcrossZones) {
    const LocalCase cases[] = {
        {"UTC", 0, 1970, 1, 1, 0, 0, 0},
        {"UTC", 1718000000, 2024, 6, 10, 6, 13, 20},
        {"Asia/Tokyo", 1718000000, 2024, 6, 10, 15, 13, 20},
        {"Europe/Berlin", 1718000000, 2024, 6, 10, 8, 13, 20},  // summer time
        {"Europe/Berlin", 1704067200, 2024, 1, 1, 1, 0, 0},     // winter time
        {"America/New_York", 1710054000, 2024, 3, 10, 3, 0, 0}, // just after the spring change
    };
    for (auto& c : cases) {
        // The zone must be set before the conversions below, which depend on it.
        zvntest::TzGuard tz(c.tz);
        SCOPED_TRACE(c.tz);
        ZvnLocalTime t;
        // 42 is a marker: set_epoch fills the calendar fields only, and it is get_epoch further
        // down that stores the epoch.
        t.epoch = 42;
        t.set_epoch(uint64_t(c.epoch));
        EXPECT_EQ(t.epoch, 42); // left unchanged
        EXPECT_EQ(t.year, c.y);
        EXPECT_EQ(t.month, c.mo);
        EXPECT_EQ(t.day, c.d);
        EXPECT_EQ(t.hour, c.h);
        EXPECT_EQ(t.minute, c.mi);
        EXPECT_EQ(t.second, c.s);
        EXPECT_EQ(t.millisecond, 0);
        EXPECT_EQ(t.get_epoch(), c.epoch); // DST decided by the library
        EXPECT_EQ(t.epoch, c.epoch);
    }
}

TEST(LocalTime, NowTakesMillisecondsFromTheWallClock) {
    zvntest::TzGuard tz("Asia/Tokyo");
    struct C { int64_t ns; int ms; } cases[] = {
        {987654321, 987}, {250000000, 250}, {999999999, 999}, {0, 0}, {1000000, 1},
    };
    for (auto& c : cases) {
        // Nanoseconds are cut to milliseconds, not rounded: 999999999 must give 999, as 1000 would
        // belong to the next second.
        TestClock::set_wall_ns(1718000000LL * 1000000000LL + c.ns);
        ZvnLocalTime t;
        t.now();
        EXPECT_EQ(t.epoch, 1718000000);
        EXPECT_EQ(t.millisecond, c.ms) << c.ns;
        EXPECT_EQ(t.hour, 15);
    }
    // Without the fixture, the clock hook has to be turned off here.
    TestClock::disable();
}

struct DayStartCase {
    const char* name;
    const char* tz;
    // The date may lie outside the calendar: 2026-12-32 means 2027-01-01, and 2027-01-00 means
    // 2026-12-31.
    int y, m, d;
    int64_t start;
};

// A day starts at the first second of its date, whichever pass of a local
// time the library converted last.
TEST(LocalTime, DayStartIsTheFirstSecondOfItsDateWhateverCameBefore) {
    // Expected starts also fix the day lengths: the Azores entries for 25 and 26 October lie 90000
    // seconds apart, a 25-hour day.
    const DayStartCase cases[] = {
        {"plain_day", "Europe/Berlin", 2026, 12, 16, 1797375600},
        {"day_past_the_month", "Europe/Berlin", 2026, 12, 32, 1798758000},
        {"month_past_the_year", "Europe/Berlin", 2026, 13, 1, 1798758000},
        {"day_zero", "Europe/Berlin", 2027, 1, 0, 1798671600},
        // Back from 01:00 to 00:00: the first midnight.
        {"azores_midnight_twice", "Atlantic/Azores", 2026, 10, 25, 1792886400},
        {"azores_after_it", "Atlantic/Azores", 2026, 10, 26, 1792976400},
        {"havana_midnight_twice", "America/Havana", 2026, 11, 1, 1793505600},
        {"havana_after_it", "America/Havana", 2026, 11, 2, 1793595600},
        // Back from 00:30 to 23:30 of the day before: the first midnight.
        {"back_over_midnight", "ZST0ZDT-1,M3.5.0,M10.5.0/0:30", 2026, 10, 25, 1792882800},
        {"before_back_over_midnight", "ZST0ZDT-1,M3.5.0,M10.5.0/0:30", 2026, 10, 24, 1792796400},
        // From 00:00 to 01:00: 01:00.
        {"azores_no_midnight", "Atlantic/Azores", 2026, 3, 29, 1774746000},
        {"havana_no_midnight", "America/Havana", 2026, 3, 8, 1772946000},
        // 26 and 22 hours.
        {"troll_26_hours", "Antarctica/Troll", 2026, 10, 25, 1792879200},
        {"troll_after_26_hours", "Antarctica/Troll", 2026, 10, 26, 1792972800},
        {"troll_22_hours", "Antarctica/Troll", 2026, 3, 29, 1774742400},
        // A date the zone skipped starts where the next one does.
        {"skipped_date", "Pacific/Apia", 2011, 12, 30, 1325239200},
        {"after_the_skipped_date", "Pacific/Apia", 2011, 12, 31, 1325239200},
    };
    for (const DayStartCase& c : cases) {
        zvntest::TzGuard tz(c.tz);
        // Noon of the days beside, one then the other.
        ZvnLocalTime before, after;
        before.year = after.year = int16_t(c.y);
        before.month = after.month = int16_t(c.m);
        // These can leave the month as well: day_zero gives -1 here, and day_past_the_month gives
        // 33 below.
        before.day = int16_t(c.d - 1);
        after.day = int16_t(c.d + 1);
        before.hour = after.hour = 12;
        // Both orders are run, so day_start is called once right after the later day was converted
        // and once right after the earlier one.
        for (ZvnLocalTime* first : {&before, &after}) {
            // The result is not used; the call is made for the state it leaves in the library.
            first->get_epoch();
            (first == &before ? after : before).get_epoch();
            // In a failure message, < means the earlier day was converted first and > the later
            // one.
            EXPECT_EQ(ZvnLocalTime::day_start(c.y, c.m, c.d), c.start) << c.name << (first == &before ? " <" : " >");
        }
    }
}
