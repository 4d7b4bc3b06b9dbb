// Opening, closing, line settings, polling and writing of Serial2 over the
// fake FTDI backend and pseudo-terminals.
#include "serial_fixture.hpp"

#include "core/utils/zvn_sys.hpp"

#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <cstring>
#include <thread>

using ZVN::SerialDuo;
using E = ZVN::SerialPortEntries;
using Call = ZVNFTDI::FakeBackend::Call;

namespace {

// The hook is a free function with nowhere of its own to keep results, so they go here. They
// outlive a test, and SetUp clears them.
std::string g_hooked;
int g_hook_calls = 0;
void record_hook(const uint8_t* d, int n) {
    // The length is passed on, so zero bytes are recorded like others.
    g_hooked.append(reinterpret_cast<const char*>(d), size_t(n));
    ++g_hook_calls;
}

// Takes bytes until get_a_byte() returns a negative value, which means the ring is empty. A zero
// byte is data and does not end the loop.
std::string drain(ZVN::SerialDuo& p) {
    std::string s;
    for (int b; (b = p.get_a_byte()) >= 0;) s.push_back(char(b));
    return s;
}

// The byte at position k of the stream is k * 7 % 251, and from gives the position to start at. So
// pattern(3, 2) is 14, 21, 28, the same bytes that pattern(5) ends with, and a test can name the
// expected tail of a longer stream.
std::string pattern(size_t n, size_t from = 0) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(char((from + i) * 7 % 251));
    return s;
}

// Waits until the tty side of the pty holds n unread bytes.
bool pty_queued(const std::string& slave, int n) {
    // A second descriptor on the same terminal sees the same input queue, and FIONREAD counts the
    // bytes without taking them from the port under test.
    int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int q = 0;
    // Gives up after 30000 waits of 1 ms, or at once when the ioctl fails. In both cases q is
    // still below n and the result is false.
    for (int i = 0; i < 30000 && q < n; ++i) {
        if (ioctl(fd, FIONREAD, &q) != 0) break;
        if (q < n) usleep(1000);
    }
    close(fd);
    return q >= n;
}

// Line settings belong to the terminal, not to a descriptor, so a fresh one shows the speed the
// port set. When the open fails, t stays zeroed and the result is B0.
speed_t pty_speed(const std::string& slave) {
    int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    struct termios t{};
    tcgetattr(fd, &t);
    close(fd);
    return cfgetospeed(&t);
}

} // namespace

// serial0 is a pseudo-terminal, then two adapters.
class Ports : public zvntest::PortWorld {
protected:
    zvntest::Pty pty;
    void SetUp() override {
        // The override replaces the base version, so it has to be called by hand, before anything
        // is linked or plugged in.
        PortWorld::SetUp();
        ASSERT_FALSE(pty.slave.empty());
        link_node("serial0", pty.slave);
        fake.add("MW01", "QORASTICK");
        fake.add("GEN1", "FT232R USB UART");
        // Must come after the link and the adapters. The tests rely on the order it gives: serial0
        // is entry 0, MW01 entry 1, GEN1 entry 2.
        E::rescan();
        ASSERT_EQ(E::ser_count, 3);
        g_hooked.clear();
        g_hook_calls = 0;
    }
};

TEST_F(Ports, FtdiOpenMakesTheseCallsInOrder) {
    // Forgets the calls made while listing, so that only those of the open are compared.
    fake.clear_calls();
    ASSERT_TRUE(Serial2.open_by_name("MW01"));
    std::vector<std::pair<std::string, std::vector<uint32_t>>> want = {
        {"FT_OpenEx", {}},
        {"FT_SetLatencyTimer", {2}},
        {"FT_SetTimeouts", {500, 0}},
        {"FT_SetBaudRate", {115200}},
        {"FT_SetFlowControl", {FT_FLOW_NONE, 0, 0}},
        {"FT_SetDataCharacteristics", {FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE}},
        {"FT_Purge", {FT_PURGE_RX | FT_PURGE_TX}},
    };
    std::vector<std::pair<std::string, std::vector<uint32_t>>> got;
    for (const Call& c : fake.calls()) {
        got.emplace_back(c.name, c.args);
        // GEN1 is plugged in too, and no call may go to it.
        EXPECT_EQ(c.serial, "MW01");
    }
    EXPECT_EQ(got, want);
}

TEST_F(Ports, OpenCloseAndKind) {
    struct Step {
        const char* name; // nullptr: close
        bool ok;
        int kind;
        const char* port_name;
        int index;
    } steps[] = {
        {"serial0", true, SerialDuo::KIND_TERMIOS, "serial0", 0},
        {"MW01", true, SerialDuo::KIND_FTDI, "MW01", 1},
        {"GEN1", true, SerialDuo::KIND_FTDI, "GEN1", 2},
        {"nope", false, SerialDuo::KIND_NONE, "", -1},
        {"serial0", true, SerialDuo::KIND_TERMIOS, "serial0", 0},
        {nullptr, false, SerialDuo::KIND_NONE, "", -1},
        {"MW01", true, SerialDuo::KIND_FTDI, "MW01", 1},
    };
    // Nothing is closed between the steps unless the name is null, so each open has to give up the
    // port before it. The failing "nope" must leave GEN1 closed as well.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name ? s.name : "(close)");
        if (s.name)
            EXPECT_EQ(Serial2.open_by_name(s.name), s.ok);
        else
            Serial2.close_port();
        EXPECT_EQ(Serial2.kind(), s.kind);
        EXPECT_EQ(Serial2.is_open(), s.kind != SerialDuo::KIND_NONE);
        EXPECT_STREQ(Serial2.get_name(), s.port_name);
        EXPECT_EQ(Serial2.get_list_index(), s.index);
        // Never both sub-ports at once.
        EXPECT_EQ(Serial2.termios().is_open(), s.kind == SerialDuo::KIND_TERMIOS);
        EXPECT_EQ(Serial2.ftdi().is_open(), s.kind == SerialDuo::KIND_FTDI);
        // Asks the fake itself, which shows that a switch really released the old adapter and did
        // not merely forget it.
        EXPECT_EQ(fake.state("MW01").open, s.name && std::string(s.name) == "MW01");
        EXPECT_EQ(fake.state("GEN1").open, s.name && std::string(s.name) == "GEN1");
        if (s.kind == SerialDuo::KIND_TERMIOS) {
            EXPECT_EQ(Serial2.get_handle(), Serial2.termios().get_handle());
        }
        if (s.kind == SerialDuo::KIND_FTDI) {
            EXPECT_NE(Serial2.get_handle(), -1);
        }
    }
}

TEST_F(Ports, ReopenByItsOwnName) {
    for (const char* n : {"serial0", "MW01"}) {
        ASSERT_TRUE(Serial2.open_by_name(n));
        // The name passed in is the port's own. It must still be readable after the open has
        // closed the port it belongs to.
        EXPECT_TRUE(Serial2.open_by_name(Serial2.get_name())) << n;
        EXPECT_STREQ(Serial2.get_name(), n);
        EXPECT_TRUE(Serial2._open(Serial2.get_name())) << n;
        EXPECT_STREQ(Serial2.get_name(), n);
    }
}

TEST_F(Ports, ModuleControlByteComesFromTheEntry) {
    // Entry 1 is labelled QORASTICK and has mode 1; entry 2 is a plain FT232R with mode 0. The
    // second open must not keep the first one's value.
    ASSERT_TRUE(Serial2.open_entry(1));
    EXPECT_EQ(Serial2.ftdi().get_modctl(), 1);
    ASSERT_TRUE(Serial2.open_entry(2));
    EXPECT_EQ(Serial2.ftdi().get_modctl(), 0);
    // Index 3 is one past the last entry. The open fails, and GEN1, open until then, is closed
    // too.
    EXPECT_FALSE(Serial2.open_entry(3));
    EXPECT_FALSE(Serial2.is_open());
}

TEST_F(Ports, FailedOpenLeavesThePortClosed) {
    ASSERT_TRUE(Serial2.open_by_name("serial0"));
    // The tty is open at this point: a failed switch must not fall back on it.
    fake.open_status = FT_DEVICE_NOT_OPENED;
    EXPECT_FALSE(Serial2.open_by_name("MW01"));
    EXPECT_EQ(Serial2.kind(), SerialDuo::KIND_NONE);
    EXPECT_EQ(Serial2.get_handle(), -1);
    EXPECT_FALSE(Serial2.termios().is_open());
    // The sub-port keeps the status of its failed open although it is closed.
    EXPECT_EQ(Serial2.ftdi().get_last_status(), FT_DEVICE_NOT_OPENED);

    // A tty entry whose device has gone.
    std::filesystem::remove(dev / "serial0");
    // There was no rescan after the removal, so the name is still found in the list and the
    // failure comes from the device.
    EXPECT_FALSE(Serial2.open_by_name("serial0"));
    EXPECT_FALSE(Serial2.is_open());
}

TEST_F(Ports, NotATerminalDoesNotOpen) {
    std::filesystem::remove(dev / "serial0");
    // A plain file can be opened without error, so the refusal has to come from finding out that
    // it is not a terminal.
    make_node("serial0");
    EXPECT_FALSE(Serial2.open_by_name("serial0"));
    EXPECT_FALSE(Serial2.is_open());
}

TEST_F(Ports, TtyOpensRaw115200) {
    ASSERT_TRUE(Serial2.open_by_name("serial0"));
    int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    struct termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    // With the local, input and output flags all zero there is no echo, line buffering, newline
    // translation or software flow control, so binary data passes unchanged both ways.
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(t.c_iflag, 0u);
    EXPECT_EQ(t.c_oflag, 0u);
}

TEST_F(Ports, BaudTable) {
    struct Case {
        int baud;
        bool ok;
        speed_t speed; // the tty's speed afterwards
    } cases[] = {
        {9600, true, B9600},       {19200, true, B19200},   {38400, true, B38400},
        {57600, true, B57600},     {115200, true, B115200}, {230400, true, B230400},
        {500000, true, B500000},   {1000000, true, B1000000},
        {250000, false, B1000000}, {0, false, B1000000},    {-9600, false, B1000000},
    };
    EXPECT_FALSE(Serial2._set_baudrate(9600)) << "closed";
    ASSERT_TRUE(Serial2.open_by_name("serial0"));
    // The order of the rows matters: a refused rate leaves the speed alone, so the last three rows
    // still find the 1000000 set before them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(Serial2._set_baudrate(c.baud), c.ok);
        EXPECT_EQ(pty_speed(pty.slave), c.speed);
    }
    // FTDI passes any positive rate on, with 8N1 again.
    ASSERT_TRUE(Serial2.open_by_name("MW01"));
    fake.clear_calls();
    EXPECT_TRUE(Serial2._set_baudrate(250000));
    EXPECT_EQ(fake.state("MW01").baud, 250000u);
    EXPECT_EQ(fake.call_names(), (std::vector<std::string>{"FT_SetBaudRate", "FT_SetDataCharacteristics"}));
}

// The module's port told to run at a rate: a tty that cannot says which
// port, the rate and the rate it runs on at; an adapter takes any rate; a
// closed port refuses nothing.
TEST_F(Ports, ChangeBaudSaysWhatTheTtyRefused) {
    struct Case {
        const char* port; // "" = closed
        int baud;
        bool taken;
        int running; // what the refusal says the port runs at
    } cases[] = {
        {"serial0", 38400, true, 0},   {"serial0", 100000, false, 38400}, {"serial0", 999999, false, 38400},
        {"serial0", 9600, true, 0},    {"serial0", 250000, false, 9600},  {"MW01", 100000, true, 0},
        {"", 100000, true, 0},
    };
    // The rows run in sequence on the same port. 100000 is refused with 38400 as the running rate
    // because the row before set it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + std::to_string(c.baud));
        if (!*c.port) {
            Serial2.close_port();
        } else if (std::strcmp(Serial2.get_name(), c.port) != 0) {
            // Opened only when it is not the current port already: a fresh open sets 115200 and
            // would wipe out the rate that the next row expects to be kept.
            ASSERT_TRUE(Serial2.open_by_name(c.port));
        }
        ZVN::RefusedBaud r;
        EXPECT_EQ(change_baud(c.baud, &r), c.taken);
        // When the rate is taken, r stays as it was made: empty name and zeroes.
        EXPECT_EQ(r.name, std::string(c.taken ? "" : c.port));
        EXPECT_EQ(r.baud, c.taken ? 0 : c.baud);
        EXPECT_EQ(r.running, c.running);
        if (!c.taken) {
            EXPECT_EQ(pty_speed(pty.slave), ZVN::SerialTermios::baud_to_speed(c.running)) << "the rate it had";
        }
    }
    // The last row asks a closed port, so the adapter keeps the rate from the row before it.
    EXPECT_EQ(fake.state("MW01").baud, 100000u);
}

TEST_F(Ports, FtdiUpdateCapsAndRingOverflow) {
    // A closed port gives -1, an open one with nothing to read gives 0.
    EXPECT_EQ(Serial2.update(), -1) << "closed";
    ASSERT_TRUE(Serial2.open_by_name("MW01"));
    EXPECT_EQ(Serial2.update(), 0);

    fake.inject("MW01", pattern(10));
    EXPECT_EQ(Serial2.update(), 10);
    EXPECT_EQ(Serial2.read_count(), 10);
    EXPECT_EQ(drain(Serial2), pattern(10));

    // 3000 bytes waiting: each poll takes 511; the 2048-byte ring keeps the
    // oldest and drops what finds it full.
    fake.inject("MW01", pattern(3000));
    std::vector<int> got;
    for (int i = 0; i < 5; ++i) got.push_back(Serial2.update());
    // Four polls bring 2044 bytes, so the ring has room for 4 of the fifth poll's 511 and drops
    // 507. The return value still counts all of them.
    EXPECT_EQ(got, (std::vector<int>{511, 511, 511, 511, 511}));
    // The read buffer holds the whole of the latest poll, including bytes the ring dropped. The
    // fifth poll starts at position 2044.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Serial2.read_buffer()), 511), pattern(511, 4 * 511));
    EXPECT_EQ(Serial2.available(), 2048);
    EXPECT_EQ(drain(Serial2), pattern(2048));
    // The remaining 445 bytes start at position 2555, so positions 2048 to 2554 are the ones lost.
    EXPECT_EQ(Serial2.update(), 3000 - 5 * 511);
    EXPECT_EQ(drain(Serial2), pattern(3000 - 5 * 511, 5 * 511));
    EXPECT_EQ(Serial2.ftdi().available(), 0) << "the sub-port's ring is emptied each poll";
}

TEST_F(Ports, FtdiErrorThatMeansTheAdapterIsGoneClosesThePort) {
    struct Case {
        const char* name;
        FT_STATUS read, write;
        bool lost;
    } cases[] = {
        {"read I/O error", FT_IO_ERROR, FT_OK, true},
        {"read: device not found", FT_DEVICE_NOT_FOUND, FT_OK, true},
        {"write I/O error", FT_OK, FT_IO_ERROR, true},
        {"read: other error", FT_OTHER_ERROR, FT_OK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Serial2.open_by_name("MW01"));
        fake.inject("MW01", "abc");
        fake.read_status = c.read;
        fake.write_status = c.write;
        // A failing write does not close the port by itself: the update that follows still reads
        // the three waiting bytes and then closes it.
        Serial2.write(reinterpret_cast<const uint8_t*>("x"), 1);
        const int n = Serial2.update();
        // Cleared before the checks, so the later updates show the state of the port and not a
        // repeated failure.
        fake.read_status = fake.write_status = FT_OK;
        ZVN::LostPort lost;
        if (c.lost) {
            EXPECT_EQ(n, c.read == FT_OK ? 3 : -1) << "bytes read before the loss still count";
            EXPECT_FALSE(Serial2.is_open());
            ASSERT_TRUE(Serial2.take_lost(lost));
            EXPECT_STREQ(lost.name, "MW01");
            EXPECT_EQ(lost.kind, SerialDuo::KIND_FTDI);
            EXPECT_EQ(lost.reason, int(c.read != FT_OK ? c.read : c.write));
            EXPECT_EQ(Serial2.update(), -1);
        } else {
            // A failure that says nothing of the adapter: nothing read, still open.
            EXPECT_EQ(n, 0);
            EXPECT_EQ(Serial2.ftdi().get_last_status(), c.read);
            EXPECT_FALSE(Serial2.take_lost(lost));
            // The failed read took nothing, so "abc" is still waiting and comes with the next
            // poll.
            EXPECT_EQ(Serial2.update(), 3);
        }
        // Bytes read before a loss stay in the ring, and would otherwise be left for the next
        // case.
        drain(Serial2);
        Serial2.close_port();
    }
}

TEST_F(Ports, TtyWhoseLineHungUpIsClosed) {
    ASSERT_TRUE(Serial2.open_by_name("serial0"));
    pty.send("last");
    // The bytes must have reached the tty side before the master is closed, so that the port has
    // input left when the line hangs up.
    ASSERT_TRUE(pty_queued(pty.slave, 4));
    close(pty.master); // the device went away
    // Once closed, the number may be given to another file, so it must not be used or closed
    // again.
    pty.master = -1;
    int n = 0;
    // The first polls may still deliver the waiting bytes, so it polls up to 100 times until the
    // result turns negative.
    for (int i = 0; i < 100 && (n = Serial2.update()) >= 0; i++) usleep(1000);
    EXPECT_EQ(n, -1);
    EXPECT_FALSE(Serial2.is_open());
    ZVN::LostPort lost;
    ASSERT_TRUE(Serial2.take_lost(lost));
    EXPECT_STREQ(lost.name, "serial0");
    EXPECT_EQ(lost.kind, SerialDuo::KIND_TERMIOS);
}

TEST_F(Ports, TtyUpdateCapsAndFlush) {
    ASSERT_TRUE(Serial2.open_by_name("serial0"));
    pty.send(pattern(600));
    // With fewer than 600 bytes queued, the first poll could return less than its limit of 511 and
    // the split into 511 and 89 would vary.
    ASSERT_TRUE(pty_queued(pty.slave, 600));
    EXPECT_EQ(Serial2.update(), 511);
    EXPECT_EQ(Serial2.update(), 89);
    EXPECT_EQ(Serial2.update(), 0);
    EXPECT_EQ(drain(Serial2), pattern(600));

    pty.send("stale");
    // Input that arrived only after the flush would not be discarded, so it has to be queued
    // first.
    ASSERT_TRUE(pty_queued(pty.slave, 5));
    Serial2.flush();
    EXPECT_EQ(Serial2.update(), 0) << "flush discards pending input";
}

TEST_F(Ports, FtdiFlushWaits32ms) {
    ZVNSYS::TestClock::enable(1000);
    ASSERT_TRUE(Serial2.open_by_name("MW01"));
    fake.inject("MW01", "kept");
    Serial2.flush();
    // Opening leaves the test clock at 1000, and the flush moves it on by 32. The closed port
    // below does not wait at all.
    EXPECT_EQ(ZVNSYS::u32GetTick_ms(), 1032u);
    EXPECT_EQ(Serial2.update(), 4) << "nothing is purged";
    Serial2.close_port();
    Serial2.flush();
    EXPECT_EQ(ZVNSYS::u32GetTick_ms(), 1032u);
    // The test clock is global and would stay on for later tests.
    ZVNSYS::TestClock::disable();
}

TEST_F(Ports, WriteHookOnlyWhileOpen) {
    Serial2.set_write_hook(record_hook);
    ZVN::WrtZVN('+');
    // Output to a closed port goes nowhere, and the hook is not told of it.
    EXPECT_EQ(g_hook_calls, 0);

    ASSERT_TRUE(Serial2.open_by_name("MW01"));
    ZVN::WrtZVN('+');
    ZVN::WrtZVN << "AB";
    EXPECT_EQ(fake.state("MW01").written, "+AB");
    EXPECT_EQ(g_hooked, "+AB");

    ASSERT_TRUE(Serial2.open_by_name("serial0"));
    ZVN::WrtZVN << "tty";
    EXPECT_EQ(pty.take(3), "tty");
    // The hook belongs to Serial2 and not to a sub-port, so it stays set across the switch from
    // adapter to tty.
    EXPECT_EQ(g_hooked, "+ABtty");

    Serial2.close_port();
    ZVN::WrtZVN('+');
    EXPECT_EQ(g_hooked, "+ABtty");
}

TEST_F(Ports, WriteWSendsHighByteFirst) {
    Serial2.set_write_hook(record_hook);
    ASSERT_TRUE(Serial2.open_by_name("MW01"));
    ZVN::WrtZVN.write_w(L'\u3042');
    ZVN::WrtZVN.write_w(wchar_t(0x1F600)); // only the low 16 bits
    // 0x1F600 is cut to 0xF600, sent as F6 00. The explicit length 4 keeps that last zero byte in
    // the expected string.
    EXPECT_EQ(fake.state("MW01").written, std::string("\x30\x42\xF6\x00", 4));
    EXPECT_EQ(g_hook_calls, 2) << "one write of two bytes each";
}

TEST_F(Ports, LargeTtyWriteIsNotCutShort) {
    ASSERT_TRUE(Serial2.open_by_name("serial0"));
    std::string big = pattern(20000);
    std::string got;
    // The reader has to run during the write, because a pseudo-terminal holds only a limited
    // number of unread bytes.
    std::thread reader([&] { got = pty.take(big.size()); });
    Serial2.write(reinterpret_cast<const uint8_t*>(big.data()), int(big.size()));
    reader.join();
    EXPECT_EQ(got, big);
}

// One thread writes while another polls: every byte both ways arrives once,
// in order.
TEST_F(Ports, WriteAndUpdateFromTwoThreads) {
    ASSERT_TRUE(Serial2.open_by_name("MW01"));
    const int N = 2000;
    std::string sent;
    // Each chunk starts one position further on in the pattern, so neighbouring chunks differ and
    // a lost, doubled or swapped one shows.
    for (int i = 0; i < N; ++i) sent += pattern(7, size_t(i));
    std::thread writer([&] {
        for (int i = 0; i < N; ++i) {
            std::string chunk = pattern(7, size_t(i));
            Serial2.write(reinterpret_cast<const uint8_t*>(chunk.data()), int(chunk.size()));
        }
    });
    std::string want, got;
    for (int i = 0; i < N; ++i) {
        std::string chunk = pattern(5, size_t(i) + 3);
        want += chunk;
        fake.inject("MW01", chunk);
        // A chunk of 5 bytes is far below the limit of a poll, and draining each time keeps the
        // ring from filling up.
        Serial2.update();
        got += drain(Serial2);
    }
    while (Serial2.update() > 0) got += drain(Serial2);
    // Only after the join is everything written and the record complete.
    writer.join();
    EXPECT_EQ(fake.state("MW01").written, sent);
    EXPECT_EQ(got, want);
}

// Opening and closing on one thread while another writes and polls: no
// write or poll sees a half-open port.
TEST_F(Ports, ReopenWhileAnotherThreadWritesAndPolls) {
    std::atomic<bool> done{false};
    std::thread user([&] {
        while (!done) {
            ZVN::WrtZVN << "x";
            Serial2.update();
            Serial2.flush();
            drain(Serial2);
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Goes round the tty, MW01 and GEN1, so each open also closes a port of the other thread's
        // writes and polls.
        Serial2.open_entry(i % 3);
        fake.inject("MW01", "abc");
    }
    // Closed while the other thread is still running, so it also meets a closed port. Its calls
    // never open one, so the state checked at the end is final.
    Serial2.close_port();
    done = true;
    user.join();
    EXPECT_FALSE(Serial2.is_open());
    EXPECT_FALSE(fake.state("MW01").open);
}
