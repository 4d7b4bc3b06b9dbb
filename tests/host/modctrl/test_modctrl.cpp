// Pin sequences of the transport over the fake FTDI backend and a fake GPIO
// chip, as call traces on the virtual clock.
#include "tests/host/modctrl/modctrl_fixture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

using zvntest::PinRig;
using Op = std::function<void(ZVN::ZvnBlProtocol&)>;

namespace {

// Deriving from DevRoot puts the temporary "/dev/" in place before SetUp and keeps it until after
// TearDown, so rigs and links made in a test body are gone before the folder is. Tests add their
// own adapters or links and must call rescan() afterwards, before a port can be opened by name.
class PinTest : public ::testing::Test, protected zvntest::DevRoot {
protected:
    ZVNFTDI::FakeBackend fake;

    void SetUp() override {
        ZVNFTDI::set_backends({&fake});
        ZVNSYS::TestClock::enable(10000);
    }
    void TearDown() override {
        ZVNSYS::TestClock::disable();
        // The backend list holds a pointer to the fake member, so it is put back here, while that
        // member still exists.
        ZVNFTDI::reset_backends();
    }
    // CBUS bytes ("P:FB") and baud rates ("B:115200") sent from index `from`
    // on, each with its time after t0.
    std::string ftdi_trace(size_t from, uint32_t t0) {
        std::string o;
        auto calls = fake.calls();
        for (size_t i = from; i < calls.size(); i++) {
            const auto& c = calls[i];
            char b[32];
            // In CBUS bit-bang mode the high four bits of this byte set the direction and the low
            // four the levels. FB is 1111 1011: all four pins are outputs and bit 2, the reset
            // line in these traces, is low. F3 also pulls bit 3 low, the program line, and FD
            // pulls bit 1 low, the aux line.
            if (c.name == "FT_SetBitMode") std::snprintf(b, sizeof b, "P:%02X", unsigned(c.args[0]));
            else if (c.name == "FT_SetBaudRate") std::snprintf(b, sizeof b, "B:%u", unsigned(c.args[0]));
            else continue;
            o += (o.empty() ? "" : ", ") + std::to_string(c.t_ms - t0) + " " + b;
        }
        return o;
    }
};

} // namespace

// Runs each operation on a new rig and compares the pin bytes and rates it sent, with their times.
// A reset takes 64 ms to the rate change, 50 ms more to the low edge and 20 ms of low: 64, 114,
// 134.
TEST_F(PinTest, FtdiSequences) {
    struct Case {
        const char* name;
        const char* description; // the adapter's; "FT232R USB UART" has no module pins
        Op op;
        bool result_ok;
        std::string trace;
    } cases[] = {
        {"reset pulse", "QORASTICK", [](auto& b) { EXPECT_TRUE(b.reset_module()); }, true,
         "64 B:115200, 114 P:FB, 134 P:FF"},
        {"reset keeps aux", "QORASTICK",
         [](auto& b) {
             // The aux level has to survive the reset: the pulse sends F9 (bits 1 and 2 low) and
             // ends on FD, where a plain reset ends on FF.
             b.setpin(true);
             b.reset_module();
         },
         true, "0 P:FD, 64 B:115200, 114 P:F9, 134 P:FD"},
        {"connect twice", "QORASTICK",
         [](auto& b) {
             b.begin();
             EXPECT_TRUE(b.connect());
             EXPECT_TRUE(b.connect());
         },
         true, "32 B:38400, 32 P:F3, 82 P:F7, 282 P:FF, 314 B:38400, 314 P:F3, 364 P:F7, 564 P:FF"},
        {"hold, then reset", "QORASTICK",
         [](auto& b) {
             // The hold sends FB with no release after it. The later reset sends FB again although
             // the line is already low, and its last byte, FF, is what lets the module go.
             EXPECT_TRUE(b.hold_reset_pin());
             b.reset_module();
         },
         true, "0 P:FB, 64 B:115200, 114 P:FB, 134 P:FF"},
        {"aux on and off", "QORASTICK",
         [](auto& b) {
             EXPECT_TRUE(b.setpin(true));
             EXPECT_TRUE(b.setpin(false));
         },
         true, "0 P:FD, 0 P:FF"},
        {"baud change", "QORASTICK", [](auto& b) { b.change_baud(500000); }, true, "32 B:500000"},
        {"generic adapter: reset", "FT232R USB UART", [](auto& b) { EXPECT_TRUE(b.reset_module()); }, false,
         "64 B:115200"},
        {"generic adapter: connect sets the rate once", "FT232R USB UART",
         [](auto& b) {
             // With no module pins the second connect() sends nothing at all, unlike the adapter
             // with pins, which goes through the rate and the pins again.
             b.begin();
             b.connect();
             b.connect();
         },
         false, "32 B:38400"},
        {"generic adapter: hold and aux", "FT232R USB UART",
         [](auto& b) {
             // Both calls return true here although no pin moves, so a caller learns whether pins
             // exist from get_modctl_enabled() and not from these results.
             EXPECT_TRUE(b.hold_reset_pin());
             EXPECT_TRUE(b.setpin(true));
         },
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear_devices();
        fake.add("FT0001", c.description);
        ZVN::SerialPortEntries::rescan();
        PinRig rig(false);
        ASSERT_TRUE(rig.port.open_by_name("FT0001"));
        // Taken after the port is open, so that the calls made by opening it stay out of the trace
        // and the times count from the start of the operation.
        size_t from = fake.calls().size();
        uint32_t t0 = ZVNSYS::u32GetTick_ms();
        c.op(rig.bl);
        EXPECT_EQ(c.trace, ftdi_trace(from, t0));
        EXPECT_EQ(c.result_ok, rig.bl.get_modctl_enabled());
    }
}

// Input can wait in two places: "junk" has been taken into the port by update(), while "more" is
// still held by the adapter. Both must go, or old bytes would be read as the start of a reply.
TEST_F(PinTest, ConnectAndBaudChangeDiscardPendingInput) {
    fake.add("FT0001", "QORASTICK");
    ZVN::SerialPortEntries::rescan();
    PinRig rig(false);
    ASSERT_TRUE(rig.port.open_by_name("FT0001"));
    for (int step = 0; step < 2; step++) {
        fake.inject("FT0001", "junk");
        rig.port.update();
        fake.inject("FT0001", "more");
        if (step == 0) rig.bl.connect();
        else rig.bl.change_baud(500000);
        EXPECT_EQ(0, rig.port.available());
        // Another update() would bring in whatever the adapter still held, so the second check
        // covers "more" and the first one "junk".
        rig.port.update();
        EXPECT_EQ(0, rig.port.available());
    }
}

TEST_F(PinTest, ClosedPortDrivesNoPin) {
    fake.add("FT0001", "QORASTICK");
    ZVN::SerialPortEntries::rescan();
    PinRig rig(true);
    // Building the rig as a Raspberry Pi has already opened the chip and its lines. Those calls
    // are dropped so that the log shows just what the operations below do.
    rig.gpio.calls.clear();
    size_t from = fake.calls().size();
    EXPECT_FALSE(rig.bl.reset_module());
    EXPECT_FALSE(rig.bl.hold_reset_pin());
    EXPECT_FALSE(rig.bl.setpin(true));
    rig.bl.begin();
    // Unlike the three pin operations above, connect() reports success on a closed port, yet it
    // sends nothing to either controller.
    EXPECT_TRUE(rig.bl.connect());
    EXPECT_EQ(from, fake.calls().size());
    EXPECT_EQ("", rig.gpio.names());
}

namespace {

// A pseudo-terminal listed as the tty "serial0".
struct PtyPort {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    PtyPort(const zvntest::DevRoot& root) {
        // The other end can be opened only after grantpt() and unlockpt(). If a step fails no link
        // is made, and the test stops where it asserts that "serial0" opens.
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) root.link("serial0", ptsname(master));
        ZVN::SerialPortEntries::rescan();
    }
    ~PtyPort() {
        if (master >= 0) close(master);
    }
};

} // namespace

TEST_F(PinTest, RaspberryPiSequences) {
    PtyPort pty(*this);
    struct Case {
        const char* name;
        Op op;
        std::string trace;
    } cases[] = {
        {"setup", [](auto& b) { b.setup(); }, "0 out 22=1, 0 out 23=1, 0 in 12"},
        {"bootloader entry",
         [](auto& b) {
             b.begin();
             b.connect();
         },
         "0 set 23=0, 0 set 22=0, 50 set 22=1, 250 set 23=1"},
        {"reset pulse", [](auto& b) { b.reset_module(); }, "0 set 22=0, 20 set 22=1"},
        {"hold", [](auto& b) { b.hold_reset_pin(); }, "0 set 22=0"},
        {"aux on", [](auto& b) { b.setpin(true); }, "0 rel 12, 0 out 12=0"},
        {"aux off", [](auto& b) { b.setpin(false); }, "0 set 12=1, 0 rel 12, 0 in 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PinRig rig(true);
        EXPECT_EQ("open 0, line 22, line 23, line 12", rig.gpio.names());
        // timed() counts from the first call left in the log, so after this the traces start at 0
        // with the operation's own first call.
        rig.gpio.calls.clear();
        ASSERT_TRUE(rig.port.open_by_name("serial0"));
        EXPECT_TRUE(rig.bl.get_modctl_enabled());
        c.op(rig.bl);
        EXPECT_EQ(c.trace, rig.gpio.timed());
    }
}

TEST_F(PinTest, ElsewhereGpioIsNeverTouched) {
    // The program's own controller uses GPIO only on a Raspberry Pi.
    EXPECT_EQ(ZVN::is_raspberry_pi(), objModC_RaspiGPIO._b_available);
    PtyPort pty(*this);
    PinRig rig(false);
    ASSERT_TRUE(rig.port.open_by_name("serial0"));
    rig.bl.setup();
    EXPECT_FALSE(rig.bl.get_modctl_enabled());
    // On an open port without pins the transport's operations succeed as no-ops; the direct calls
    // on the controller further down return false instead. In neither case may the GPIO log gain
    // an entry.
    EXPECT_TRUE(rig.bl.reset_module());
    EXPECT_TRUE(rig.bl.hold_reset_pin());
    EXPECT_TRUE(rig.bl.setpin(true));
    rig.bl.begin();
    EXPECT_TRUE(rig.bl.connect());
    EXPECT_TRUE(rig.bl.is_connected());
    EXPECT_FALSE(rig.raspi.reset(false));
    EXPECT_FALSE(rig.raspi.prog());
    EXPECT_FALSE(rig.raspi.setpin(true));
    EXPECT_FALSE(rig.raspi.set_port_dir(12, true));
    EXPECT_FALSE(rig.raspi.set_port_out(12, 0));
    EXPECT_EQ("", rig.gpio.names());
    // connect() left the transport marked as connected, and a reset must clear that mark even when
    // there is no pin to pulse.
    EXPECT_TRUE(rig.bl.reset_module());
    EXPECT_FALSE(rig.bl.is_connected());
}

TEST(PinStartup, RaspberryPiWithoutChipOrLinesEndsTheProcess) {
    // The "threadsafe" style runs the test program anew for the child instead of going on from a
    // bare fork, so threads of this process don't matter.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            zvntest::GpioLog log;
            log.fail_open = true;
            ZvnModCtlRaspi r(std::make_unique<zvntest::FakeGpio>(log), true);
        },
        ::testing::ExitedWithCode(1), "^Failed to open chip\n$");
    EXPECT_EXIT(
        {
            zvntest::GpioLog log;
            log.missing_line = 23;
            ZvnModCtlRaspi r(std::make_unique<zvntest::FakeGpio>(log), true);
        },
        ::testing::ExitedWithCode(1), "^chip closed\nFailed to get lines\n$");
}

TEST(PinStartup, RaspberryPiIsKnownByTheModelFile) {
    char dir[] = "/tmp/zvn_modelXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/model";
    struct Case {
        // The first text is built with an explicit length of 31: 30 characters and the zero byte
        // that ends the model file. Without the length the string would stop before that byte.
        std::string text;
        bool pi;
    } cases[] = {{std::string("Raspberry Pi 4 Model B Rev 1.4\0", 31), true},
                 {"Raspberry Pi", true},
                 {"Raspberry P", false},
                 {"Orange Pi 5", false},
                 {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(c.text.data(), 1, c.text.size(), f);
        std::fclose(f);
        EXPECT_EQ(c.pi, ZVN::is_raspberry_pi(path.c_str()));
    }
    EXPECT_FALSE(ZVN::is_raspberry_pi((std::string(dir) + "/none").c_str()));
    std::filesystem::remove_all(dir);
}

TEST_F(PinTest, OperationsFromAnotherThreadWaitForTheTransport) {
    ZVNSYS::TestClock::disable(); // real threads, real waits
    fake.add("FT0001", "QORASTICK");
    ZVN::SerialPortEntries::rescan();
    PinRig rig(false);
    ASSERT_TRUE(rig.port.open_by_name("FT0001"));
    std::atomic<bool> done{false};
    std::thread other;
    {
        // The other thread must block in hold_reset_pin() while this lock is held. It is joined
        // after the block has ended, because a join inside it would wait for a thread that waits
        // for this very lock.
        std::lock_guard<std::recursive_mutex> lk(rig.bl.mutex()); // as a pump pass does
        other = std::thread([&] {
            rig.bl.hold_reset_pin();
            done = true;
        });
        usleep(100000);
        EXPECT_FALSE(done.load());
    }
    other.join();
    EXPECT_TRUE(done.load());
}
