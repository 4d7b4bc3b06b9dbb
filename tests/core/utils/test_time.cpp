#include <gtest/gtest.h>


#include "core/utils/zvn_sys.hpp"
#include "tests/support/tz_guard.hpp"

using namespace ZVNSYS;

namespace {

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
    TestClock::set(65601);
    EXPECT_FALSE(t.is_timeout());
    TestClock::set(65602);
    EXPECT_TRUE(t.is_timeout());
    EXPECT_FALSE(t.is_timeout());
}

TEST_F(TimeOutTest, LengthZeroAndStoppedNeverExpire) {
    TimeOut zero(0);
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
    TestClock::advance(0x20);
    EXPECT_TRUE(t.is_timeout());
    uint32_t a = 0xFFFFFFF0u, b = u32GetTick_ms();
    EXPECT_EQ(b - a, 0x20u);
}

TEST_F(TimeOutTest, SleepAdvancesTheVirtualClockAndTheTickGlobal) {
    TestClock::set(1000);
    Sleep_ms(800);
    EXPECT_EQ(u32GetTick_ms(), 1800u);
    EXPECT_EQ(u32TickCount_ms, 1800u);
}

TEST(ProgramTime, IsMonotonicWithoutTheHook) {
    SysInit();
    uint32_t a = u32GetTick_ms();
    uint32_t b = u32GetTick_ms();
    EXPECT_LE(a, b);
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
        zvntest::TzGuard tz(c.tz);
        SCOPED_TRACE(c.tz);
        ZvnLocalTime t;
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
        TestClock::set_wall_ns(1718000000LL * 1000000000LL + c.ns);
        ZvnLocalTime t;
        t.now();
        EXPECT_EQ(t.epoch, 1718000000);
        EXPECT_EQ(t.millisecond, c.ms) << c.ns;
        EXPECT_EQ(t.hour, 15);
    }
    TestClock::disable();
}
