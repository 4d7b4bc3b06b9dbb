// Serial2 against the module simulator: a tty over a pseudo-terminal, and
// the simulator's FTDI adapter over its socket.
#include "serial_fixture.hpp"
#include "tools/modsim/zvn_modsim.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using E = ZVN::SerialPortEntries;
using ZVNMODSIM::Mode;

namespace {

// Polls Serial2 until its ring holds text containing want (real time:
// bytes cross a pseudo-terminal or a socket and a thread).
std::string poll_until(const std::string& want, int ms = 30000) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        Serial2.update();
        for (int b; (b = Serial2.get_a_byte()) >= 0;) got.push_back(char(b));
        if (!want.empty() && got.find(want) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
}

bool wait_for(const std::function<bool()>& cond, int ms = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void send(const std::string& s) { Serial2.write(reinterpret_cast<const uint8_t*>(s.data()), int(s.size())); }

class WithSimulator : public ::testing::Test, protected zvntest::TempDevRoot {
protected:
    ZVNMODSIM::Simulator sim;

    void SetUp() override {
        ASSERT_FALSE(dev.empty());
        unsetenv(ZVNFTDI::kSimEnv);
        ZVNFTDI::reset_backends();
    }
    void TearDown() override {
        Serial2.close_port();
        sim.stop();
        unsetenv(ZVNFTDI::kSimEnv);
    }
};

} // namespace

TEST_F(WithSimulator, TtyOverPseudoTerminal) {
    ASSERT_TRUE(sim.open_pty());
    ASSERT_EQ(sim.pty_name().rfind("/dev/pts/", 0), 0u);
    ASSERT_TRUE(sim.start());

    // The "/dev/" root is the real one here: the pty opens as pts/N.
    ZVN::SerialTermios::set_dev_root("/dev/");
    ZVN::SerialTermios tty;
    ASSERT_TRUE(tty._open(sim.pty_name().substr(5).c_str()));
    tty._close();

    // Through the list, as serial0.
    ZVN::SerialTermios::set_dev_root(dev.string() + "/");
    std::filesystem::create_symlink(sim.pty_name(), dev / "serial0");
    E::rescan();
    ASSERT_GE(E::ser_count, 1);
    ASSERT_TRUE(Serial2.open_entry(0));
    ASSERT_EQ(Serial2.kind(), ZVN::SerialDuo::KIND_TERMIOS);

    // A reset brings the banner; what we send comes back as the echo.
    sim.set_pins(true, false, false);
    sim.set_pins(false, false, false);
    EXPECT_NE(poll_until("LID=").find("!INF ZORVANE SIM APP"), std::string::npos);
    send("hello\r\n");
    EXPECT_NE(poll_until("hello\r\n").find("hello\r\n"), std::string::npos);
    EXPECT_TRUE(wait_for([&] { return sim.received().find("hello\r\n") != std::string::npos; }));

    // At another rate the module sees the change and the bytes no longer cross.
    ASSERT_TRUE(Serial2._set_baudrate(38400));
    EXPECT_TRUE(wait_for([&] { return sim.link_baud() == 38400; }));
    send("zz");
    std::string garbled = poll_until("", 300);
    EXPECT_EQ(garbled.find("zz"), std::string::npos);
    ASSERT_TRUE(Serial2._set_baudrate(115200));
    EXPECT_TRUE(wait_for([&] { return sim.link_baud() == 115200; }));
    send("ok");
    EXPECT_NE(poll_until("ok").find("ok"), std::string::npos);
    std::vector<uint32_t> want = {38400, 115200};
    EXPECT_EQ(sim.baud_changes(), want);
}

TEST_F(WithSimulator, FtdiAdapterOverTheSocket) {
    std::string sock = (dev / "modsim.sock").string();
    ASSERT_TRUE(sim.listen(sock));
    ASSERT_TRUE(sim.start());
    setenv(ZVNFTDI::kSimEnv, sock.c_str(), 1);

    std::filesystem::create_directory(dev / "none");
    ZVN::SerialTermios::set_dev_root((dev / "none").string() + "/");
    E::rescan();
    ASSERT_EQ(E::ser_count, 1) << "no USB adapters on a test machine; the simulator's only";
    EXPECT_STREQ(E::ser_devname[0], "SIM00001");
    EXPECT_STREQ(E::ser_desc[0], "QORASTICK");
    EXPECT_EQ(E::ser_modctl_mode[0], 1);

    ASSERT_TRUE(Serial2.open_entry(0));
    EXPECT_EQ(Serial2.kind(), ZVN::SerialDuo::KIND_FTDI);
    EXPECT_TRUE(wait_for([&] { return sim.client_connected(); }));
    EXPECT_TRUE(wait_for([&] { return sim.link_baud() == 115200; }));

    send("ping");
    EXPECT_NE(poll_until("ping").find("ping"), std::string::npos);

    // CBUS bit-bang: RESET (CBUS2) low holds the module, released it restarts.
    FT_HANDLE h = Serial2.ftdi().get_ft_handle();
    ASSERT_EQ(FT_SetBitMode(h, 0xFB, FT_BITMODE_CBUS_BITBANG), FT_OK);
    EXPECT_TRUE(wait_for([&] { return sim.mode() == Mode::Reset; }));
    EXPECT_EQ(sim.cbus(), std::make_pair(uint8_t(0xFB), uint8_t(0x20)));
    uint8_t pins = 0;
    ASSERT_EQ(FT_GetBitMode(h, &pins), FT_OK);
    EXPECT_EQ(pins, 0x0B);
    ASSERT_EQ(FT_SetBitMode(h, 0xFF, FT_BITMODE_CBUS_BITBANG), FT_OK);
    EXPECT_NE(poll_until("LID=").find("!INF ZORVANE SIM APP"), std::string::npos);

    // Aux (CBUS1) held through the reset: the settings mode.
    ASSERT_EQ(FT_SetBitMode(h, 0xF9, FT_BITMODE_CBUS_BITBANG), FT_OK);
    ASSERT_EQ(FT_SetBitMode(h, 0xFD, FT_BITMODE_CBUS_BITBANG), FT_OK);
    EXPECT_NE(poll_until("ENTERING CONFIG MODE").find("ENTERING CONFIG MODE"), std::string::npos);
    EXPECT_EQ(sim.mode(), Mode::Interactive);
    ASSERT_EQ(FT_SetBitMode(h, 0xFF, FT_BITMODE_CBUS_BITBANG), FT_OK);

    // Baud changes reach the simulator.
    ASSERT_TRUE(Serial2._set_baudrate(38400));
    EXPECT_TRUE(wait_for([&] { return sim.link_baud() == 38400; }));

    Serial2.close_port();
    EXPECT_TRUE(wait_for([&] { return !sim.client_connected(); }));
}

// The simulator killed while the port is open, over its pseudo-terminal and
// its socket: the poll closes the port and tells which one went; once a
// simulator is back the port opens again.
TEST_F(WithSimulator, PortWhoseSimulatorWentAwayIsClosedAndReopens) {
    for (const bool over_socket : {false, true}) {
        SCOPED_TRACE(over_socket ? "socket" : "pseudo-terminal");
        const std::string sock = (dev / "modsim.sock").string();
        std::filesystem::remove(dev / "serial0");
        std::filesystem::create_directories(dev / "none");
        auto up = [&] {
            auto s = std::make_unique<ZVNMODSIM::Simulator>();
            if (over_socket) {
                EXPECT_TRUE(s->listen(sock));
                setenv(ZVNFTDI::kSimEnv, sock.c_str(), 1);
                ZVN::SerialTermios::set_dev_root((dev / "none").string() + "/");
            } else {
                EXPECT_TRUE(s->open_pty());
                std::filesystem::remove(dev / "serial0");
                std::filesystem::create_symlink(s->pty_name(), dev / "serial0");
                ZVN::SerialTermios::set_dev_root(dev.string() + "/");
            }
            EXPECT_TRUE(s->start());
            E::rescan();
            return s;
        };
        auto s = up();
        const char* name = over_socket ? "SIM00001" : "serial0";
        ASSERT_TRUE(Serial2.open_by_name(name));
        send("ping");
        EXPECT_NE(poll_until("ping").find("ping"), std::string::npos);

        s.reset(); // killed: every descriptor of it closed at once
        EXPECT_TRUE(wait_for([] { return Serial2.update() < 0; }));
        EXPECT_FALSE(Serial2.is_open());
        EXPECT_STREQ("", Serial2.get_name());
        ZVN::LostPort lost;
        ASSERT_TRUE(Serial2.take_lost(lost));
        EXPECT_STREQ(name, lost.name);
        EXPECT_EQ(over_socket ? ZVN::SerialDuo::KIND_FTDI : ZVN::SerialDuo::KIND_TERMIOS, lost.kind);
        EXPECT_FALSE(Serial2.take_lost(lost)) << "told once";

        s = up();
        ASSERT_TRUE(Serial2.open_by_name(name));
        send("back");
        EXPECT_NE(poll_until("back").find("back"), std::string::npos);
        EXPECT_FALSE(Serial2.take_lost(lost));
        Serial2.close_port();
        s.reset();
        unsetenv(ZVNFTDI::kSimEnv);
    }
}

// ZVN_FTDI_SIM naming a socket that cannot be reached: the simulator's
// adapter is not listed, the list names the socket and why, and that is to
// be told once per failure however often the ports are searched; told again
// only after the socket was reached in between.
TEST_F(WithSimulator, SocketThatCannotBeReachedIsNamedWithWhyAndToldOncePerFailure) {
    ZVNFTDI::ScopedBackends only_sim({&ZVNFTDI::sim_backend()});
    std::filesystem::create_directory(dev / "none");
    ZVN::SerialTermios::set_dev_root((dev / "none").string() + "/");
    const std::string sock = (dev / "sim.sock").string(), file = (dev / "plain").string();
    std::ofstream(file) << "x";
    enum SimStep { KEEP, LISTEN, STOP };
    struct Case {
        const char* what;
        std::string path; // empty: ZVN_FTDI_SIM unset
        SimStep sim_step;
        int err;
    } cases[] = {
        {"unset", "", KEEP, 0},
        {"nothing there", sock, KEEP, ENOENT},
        {"a plain file", file, KEEP, ENOTSOCK},
        {"below a plain file", file + "/sim.sock", KEEP, ENOTDIR},
        {"too long for a socket address", "/tmp/" + std::string(120, 's'), KEEP, ENAMETOOLONG},
        {"the simulator listens", sock, LISTEN, 0},
        {"the simulator stopped", sock, STOP, ENOENT},
    };
    ZVNFTDI::SimSocketFault told;
    std::unique_ptr<ZVNMODSIM::Simulator> serving;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.path.empty()) unsetenv(ZVNFTDI::kSimEnv);
        else setenv(ZVNFTDI::kSimEnv, c.path.c_str(), 1);
        if (c.sim_step == LISTEN) {
            serving = std::make_unique<ZVNMODSIM::Simulator>();
            ASSERT_TRUE(serving->listen(sock) && serving->start());
        }
        if (c.sim_step == STOP) serving.reset(); // its socket goes with it
        for (int search = 0; search < 3; search++) {
            E::rescan();
            const ZVN::PortList l = E::snapshot();
            EXPECT_EQ(c.err == 0 && !c.path.empty() ? 1 : 0, l.count);
            EXPECT_EQ(c.err, l.sim_socket.err);
            EXPECT_EQ(c.err ? c.path : "", l.sim_socket.path);
            EXPECT_EQ(c.err != 0 && search == 0, E::take_sim_socket_fault(told)) << "search " << search;
        }
        if (c.err) {
            EXPECT_EQ(c.path, told.path);
            EXPECT_EQ(c.err, told.err);
        }
    }
}
