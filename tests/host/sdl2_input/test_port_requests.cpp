// Port commands served by the application pass: "+++" with its guard
// times on the virtual clock, the reset, list entries, refusals.
#include "host/sdl2_input/zvn_port_requests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utils/zvn_sys.hpp"
#include "host/sdl2_input/zvn_serial_log.hpp"

namespace {

// Stands in for the serial port and writes down each operation in order, some with the virtual
// time, so a test can compare whole sequences. The tests post requests to PortRequests and call
// serve() as the application pass would; serve() turns them into calls on this object. Time moves
// by TestClock, so guard times are exact and nothing really waits.
struct Ops : ZVNSDL::PortOps {
    std::vector<std::string> log;
    // Cleared by a test to play a port that is closed or goes away.
    bool open = true;
    bool is_open() override { return open; }
    void write(const char* d, int n) override {
        log.push_back(std::to_string(ZVNSYS::u32GetTick_ms()) + " " + std::string(d, size_t(n)));
    }
    void flush() override { log.push_back("flush"); }
    void set_baud(int b) override { log.push_back("baud " + std::to_string(b)); }
    void reset_module() override { log.push_back(std::to_string(ZVNSYS::u32GetTick_ms()) + " reset"); }
    // With one entry, only index 0 can be opened.
    int entry_count() override { return 1; }
    bool open_entry(int i) override {
        log.push_back("open " + std::to_string(i));
        return true;
    }
    void close_and_rescan() override { log.push_back("close+rescan"); }
};

class PortRequestsTest : public ::testing::Test {
protected:
    ZVNSDL::PortRequests rq;
    Ops ops;
    void SetUp() override { ZVNSYS::TestClock::enable(1000); }
    void TearDown() override { ZVNSYS::TestClock::disable(); }
    // Passes every 6 ms until t.
    void run_until(uint32_t t) {
        while (ZVNSYS::u32GetTick_ms() < t) {
            // Served before the clock moves, so the first pass runs at the current time.
            rq.serve(false, ops);
            ZVNSYS::TestClock::advance(6);
        }
    }
};

} // namespace

TEST_F(PortRequestsTest, PlusPlusPlusKeepsTheGuardTimesAcrossPasses) {
    ASSERT_TRUE(rq.post(ZVNSDL::PortRequests::PLUS3));
    ASSERT_TRUE(rq.post(ZVNSDL::PortRequests::OPEN_ENTRY, 0)); // waits for the third "+"
    run_until(2000);
    // Passes fall on multiples of 6 ms after 1000. The pass at 396 ms is still too early for the
    // next plus and the one at 402 ms sends it, so the times are 1402 and 1804.
    EXPECT_EQ(ops.log, (std::vector<std::string>{"1000 +", "1402 +", "1804 +", "open 0"}));
    EXPECT_TRUE(rq.idle());
}

TEST_F(PortRequestsTest, ClosedPortDoesNothingAndAPortClosedMidwayStops) {
    ops.open = false;
    rq.post(ZVNSDL::PortRequests::PLUS3);
    rq.post(ZVNSDL::PortRequests::RESET);
    run_until(1500);
    // Requests met by a closed port are dropped, not kept: opening the port below does not bring
    // them back.
    EXPECT_TRUE(ops.log.empty());
    ops.open = true;
    rq.post(ZVNSDL::PortRequests::PLUS3);
    // About 100 ms, enough for the first plus but not for the second.
    run_until(1600);
    ops.open = false;
    run_until(3000);
    // The two missing pluses are given up, and the queue is idle again instead of waiting for the
    // port.
    EXPECT_EQ(ops.log.size(), 1u);
    EXPECT_TRUE(rq.idle());
}

TEST_F(PortRequestsTest, ResetEntriesAndChanges) {
    rq.post(ZVNSDL::PortRequests::RESET);
    rq.post(ZVNSDL::PortRequests::OPEN_ENTRY, 1); // not in the list
    rq.serve(false, ops);
    // The 10 ms between the baud change and the reset pass inside one serve() call, which moves
    // the virtual clock itself.
    EXPECT_EQ(ops.log, (std::vector<std::string>{"flush", "baud 115200", "1010 reset"}));
    EXPECT_FALSE(rq.take_changed());
    rq.post(ZVNSDL::PortRequests::CLOSE_RESCAN);
    rq.serve(false, ops);
    EXPECT_EQ(ops.log.back(), "close+rescan");
    EXPECT_TRUE(rq.take_changed());
    // Taking the change clears it, so it is reported once.
    EXPECT_FALSE(rq.take_changed());
}

TEST_F(PortRequestsTest, RefusedWhileFirmwareIsWritten) {
    rq.post(ZVNSDL::PortRequests::PLUS3);
    rq.serve(false, ops); // first "+" out
    rq.post(ZVNSDL::PortRequests::RESET);
    rq.serve(true, ops); // writing starts: everything pending goes
    run_until(3000);
    // The run covers the times of the other two pluses and of the reset, yet only the first plus
    // was written.
    EXPECT_EQ(ops.log.size(), 1u);
    // From here the check itself says that firmware is being written, so post() refuses at once
    // and nothing is queued.
    ZVNSDL::set_prog_running_check([] { return true; });
    EXPECT_FALSE(rq.post(ZVNSDL::PortRequests::RESET));
    // The check is global and would refuse the posts below and in later tests.
    ZVNSDL::set_prog_running_check(nullptr);
    for (int i = 0; i < ZVNSDL::PortRequests::MAX_PENDING; i++) EXPECT_TRUE(rq.post(ZVNSDL::PortRequests::RESET));
    EXPECT_FALSE(rq.post(ZVNSDL::PortRequests::RESET)); // full
}

TEST_F(PortRequestsTest, TheHookRunsOnTheOpenPortBeforeARequestClosesItOrOpensAnEntry) {
    using K = ZVNSDL::PortRequests;
    // log is the whole expected sequence for one request. A row without a hook entry is one where
    // no open port is about to be closed or changed.
    struct Case {
        const char* name;
        K::Kind kind;
        int arg;
        bool open;    // the port when served
        bool writing; // firmware being written when served
        std::vector<std::string> log;
    } cases[] = {
        {"Alt+0", K::CLOSE_RESCAN, 0, true, false, {"hook", "close+rescan"}},
        {"Alt+1", K::OPEN_ENTRY, 0, true, false, {"hook", "open 0"}},
        {"Alt+2, no such entry", K::OPEN_ENTRY, 1, true, false, {}},
        {"Alt+0, port closed", K::CLOSE_RESCAN, 0, false, false, {"close+rescan"}},
        {"Alt+1, port closed", K::OPEN_ENTRY, 0, false, false, {"open 0"}},
        {"Alt+0 while writing", K::CLOSE_RESCAN, 0, true, true, {}},
    };
    // The user pointer is the Ops object, so the hook writes into the same list and its place
    // before the port call can be seen.
    const K::BeforeChange hook = [](void* user) { static_cast<Ops*>(user)->log.push_back("hook"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ops.log.clear();
        ops.open = c.open;
        rq.set_before_change(hook, &ops);
        ASSERT_TRUE(rq.post(c.kind, c.arg));
        rq.serve(c.writing, ops);
        EXPECT_EQ(ops.log, c.log);
    }
    // Cleared by the one that set it, and only by that one.
    ops.log.clear();
    ops.open = true;
    int other = 0;
    // A pointer other than the one given with the hook leaves it in place; the next request still
    // runs it.
    rq.clear_before_change(&other);
    rq.post(K::CLOSE_RESCAN);
    rq.serve(false, ops);
    EXPECT_EQ(ops.log, (std::vector<std::string>{"hook", "close+rescan"}));
    ops.log.clear();
    rq.clear_before_change(&ops);
    rq.post(K::CLOSE_RESCAN);
    rq.serve(false, ops);
    EXPECT_EQ(ops.log, (std::vector<std::string>{"close+rescan"}));
}
