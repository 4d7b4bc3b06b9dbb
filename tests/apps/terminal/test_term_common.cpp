// The terminal apps' paced refresh.
#include "apps/terminal/zvn_term_common.hpp"

#include <gtest/gtest.h>

#include "core/utils/zvn_sys.hpp"

namespace {

struct CountingTerm : ZVNTERM::ITerm {
    int refreshes = 0;
    uint64_t dirty_seen = 0;
    CountingTerm() : ITerm(10, 2) {}
    void refresh() override {
        refreshes++;
        dirty_seen = dirty;
        dirty = 0;
    }
};

TEST(PacedRefresh, AtMostEvery33MsAndTwoStepRedraw) {
    ZVNSYS::TestClock::enable(50000);
    CountingTerm main, other;
    uint32_t last = 0;
    int countdown = 0;
    ZVNTRM::paced_refresh(last, countdown, main, {&other});
    EXPECT_EQ(1, main.refreshes);
    EXPECT_EQ(1, other.refreshes);
    // 32 ms later: nothing, and the last time stays.
    ZVNSYS::TestClock::advance(32);
    ZVNTRM::paced_refresh(last, countdown, main, {&other});
    EXPECT_EQ(1, main.refreshes);
    ZVNSYS::TestClock::advance(1);
    ZVNTRM::paced_refresh(last, countdown, main, {&other});
    EXPECT_EQ(2, main.refreshes);
    EXPECT_EQ(2, other.refreshes);

    // After a view change: one pass skipped, then the main terminal alone,
    // all of it.
    countdown = 2;
    ZVNSYS::TestClock::advance(33);
    ZVNTRM::paced_refresh(last, countdown, main, {&other});
    EXPECT_EQ(2, main.refreshes);
    EXPECT_EQ(1, countdown);
    ZVNSYS::TestClock::advance(33);
    ZVNTRM::paced_refresh(last, countdown, main, {&other});
    EXPECT_EQ(3, main.refreshes);
    EXPECT_EQ(ZVNTERM::ITerm::ALL_ROWS, main.dirty_seen);
    EXPECT_EQ(2, other.refreshes);
    EXPECT_EQ(0, countdown);
    ZVNSYS::TestClock::disable();
}

} // namespace
