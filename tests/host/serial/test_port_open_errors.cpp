// Why a port did not open: errno classes over a folder of links and files,
// FTDI statuses, and the words a user reads for each.
#include "serial_fixture.hpp"

#include "tests/support/console_capture.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

using ZVN::PortOpenError;
using E = ZVN::SerialPortEntries;

namespace {

class PortOpenErrors : public zvntest::PortWorld {};

// Why a tty sub-port does not open name. A denied case is tried in a child
// process that runs as an ordinary user (nobody) when the tests run as
// root, whom file modes do not stop.
std::pair<PortOpenError, int> open_result(const char* name, bool denied) {
    if (!denied) {
        ZVN::SerialTermios t;
        t._open(name);
        return {t.open_error(), t.open_errno()};
    }
    int p[2];
    if (pipe(p) != 0) return {PortOpenError::OTHER, -1};
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
        ZVN::SerialTermios t;
        t._open(name);
        const int r[2] = {int(t.open_error()), t.open_errno()};
        (void)!write(p[1], r, sizeof r);
        _exit(0);
    }
    close(p[1]);
    int r[2] = {int(PortOpenError::OTHER), -1};
    (void)!read(p[0], r, sizeof r);
    close(p[0]);
    waitpid(pid, nullptr, 0);
    return {PortOpenError(r[0]), r[1]};
}

TEST_F(PortOpenErrors, TtyOpenSaysWhyOverAFolderOfNodes) {
    zvntest::Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    link_node("missing", (dev / "nothing-here").string());
    make_node("locked");
    chmod((dev / "locked").c_str(), 0);
    chmod(dev.c_str(), 0711); // an ordinary user may reach it
    make_node("file");
    mkdir((dev / "folder").c_str(), 0700);
    link_node("pty", pty.slave);
    struct Case {
        const char* name;
        PortOpenError code;
        int err;
    } cases[] = {
        {"missing", PortOpenError::NOT_FOUND, ENOENT},
        {"locked", PortOpenError::PERMISSION, EACCES},
        {"file", PortOpenError::NOT_A_TERMINAL, ENOTTY},
        {"folder", PortOpenError::NOT_A_TERMINAL, EISDIR},
        {"pty", PortOpenError::NONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_result(c.name, c.code == PortOpenError::PERMISSION), std::make_pair(c.code, c.err)) << std::strerror(c.err);
    }
}

// Serial2 keeps why its last open failed, and tells the failure once.
TEST_F(PortOpenErrors, DuoKeepsTheLastFailureAndTellsItOnce) {
    zvntest::Pty pty;
    make_node("serial0"); // listed, but a plain file
    link_node("serial1", pty.slave);
    E::rescan();
    ZVN::PortOpenFailure f;
    EXPECT_FALSE(Serial2.take_open_failure(f));

    EXPECT_FALSE(Serial2.open_by_name("serial0"));
    f = Serial2.open_failure();
    EXPECT_STREQ("serial0", f.name);
    EXPECT_TRUE(f.tty);
    EXPECT_EQ(PortOpenError::NOT_A_TERMINAL, f.code);
    ASSERT_TRUE(Serial2.take_open_failure(f));
    EXPECT_EQ(PortOpenError::NOT_A_TERMINAL, f.code);
    EXPECT_FALSE(Serial2.take_open_failure(f)) << "told once";
    EXPECT_EQ(PortOpenError::NOT_A_TERMINAL, Serial2.open_failure().code) << "still the last failure";

    EXPECT_FALSE(Serial2.open_by_name("serial7"));
    EXPECT_EQ(PortOpenError::NOT_FOUND, Serial2.open_failure().code) << "not in the list";

    EXPECT_TRUE(Serial2.open_by_name("serial1"));
    EXPECT_EQ(PortOpenError::NONE, Serial2.open_failure().code);
    EXPECT_FALSE(Serial2.take_open_failure(f)) << "an open that worked clears the waiting failure";
}

TEST_F(PortOpenErrors, AdapterOpenSaysWhyFromStatusAndErrno) {
    struct Case {
        const char* what;
        FT_STATUS status;
        int err;
        PortOpenError code;
    } cases[] = {
        {"no permission", FT_DEVICE_NOT_OPENED, EACCES, PortOpenError::PERMISSION},
        {"claimed elsewhere", FT_DEVICE_NOT_OPENED, EBUSY, PortOpenError::BUSY},
        {"gone since the listing", FT_DEVICE_NOT_FOUND, 0, PortOpenError::NOT_FOUND},
        {"simulator not listening", FT_DEVICE_NOT_OPENED, ECONNREFUSED, PortOpenError::NOT_FOUND},
        {"adapter refuses", FT_IO_ERROR, 0, PortOpenError::ADAPTER},
        {"adapter refuses, odd errno", FT_DEVICE_NOT_OPENED, EIO, PortOpenError::ADAPTER},
    };
    fake.add("AD01", "QORASTICK");
    E::rescan();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.open_status = c.status;
        fake.open_errno = c.err;
        EXPECT_FALSE(Serial2.open_by_name("AD01"));
        const ZVN::PortOpenFailure f = Serial2.open_failure();
        EXPECT_FALSE(f.tty);
        EXPECT_EQ(c.code, f.code);
        EXPECT_EQ(c.status, f.status);
    }
    fake.open_status = FT_OK;
    fake.open_errno = 0;
    // An adapter another port object holds is busy.
    ZVN::SerialFtdi other;
    ASSERT_TRUE(other._open("AD01"));
    EXPECT_FALSE(Serial2.open_by_name("AD01"));
    EXPECT_EQ(PortOpenError::BUSY, Serial2.open_failure().code);
    other._close();
    EXPECT_TRUE(Serial2.open_by_name("AD01"));
}

TEST(LibftdiOpenStatus, ResultCodesAndErrnoBecomeStatusAndErrno) {
    struct Case {
        int rc, errno_after;
        FT_STATUS status;
        int err;
    } cases[] = {
        {0, 0, FT_OK, 0},
        {-3, 0, FT_DEVICE_NOT_FOUND, 0},
        {-4, EACCES, FT_DEVICE_NOT_OPENED, EACCES},
        {-4, EPERM, FT_DEVICE_NOT_OPENED, EPERM},
        {-4, EBUSY, FT_DEVICE_NOT_OPENED, EBUSY},
        {-4, ENODEV, FT_DEVICE_NOT_FOUND, 0},
        {-4, 0, FT_DEVICE_NOT_OPENED, 0}, // why is not known: an adapter error
        {-5, 0, FT_DEVICE_NOT_OPENED, EBUSY},
        {-6, EIO, FT_DEVICE_NOT_OPENED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rc);
        SCOPED_TRACE(c.errno_after);
        int err = -1;
        EXPECT_EQ(c.status, ZVNFTDI::libftdi_open_status(c.rc, c.errno_after, &err));
        EXPECT_EQ(c.err, err);
    }
}

// Adapters whose serial number cannot be read (no access) are left out of
// the list but counted, so the no-port screen can say why.
TEST_F(PortOpenErrors, UnreadableAdaptersAreCounted) {
    fake.add("", "");
    fake.add("AD02", "QORASTICK");
    E::rescan();
    ZVN::PortList l = E::snapshot();
    EXPECT_EQ(1, l.count);
    EXPECT_EQ(1, l.unreadable);
    fake.clear_devices();
    E::rescan();
    EXPECT_EQ(0, E::snapshot().unreadable);
}

// Each failure names the port and says what to do, in both languages.
TEST(PortWords, EachFailureNamesThePortAndWhatToDo) {
    struct Case {
        PortOpenError code;
        bool tty;
        const char* en_todo; // a part of the English advice
    } cases[] = {
        {PortOpenError::NOT_FOUND, true, "Alt+0"},
        {PortOpenError::PERMISSION, true, "dialout"},
        {PortOpenError::PERMISSION, false, "udev rule scripts/99-zvn-ftdi.rules (manual: Connecting a module)"},
        {PortOpenError::BUSY, true, "Close that program"},
        {PortOpenError::NOT_A_TERMINAL, true, "names a serial device"},
        {PortOpenError::ADAPTER, false, "plug it in again"},
        {PortOpenError::OTHER, true, "cable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        ZVN::PortOpenFailure f;
        std::strcpy(f.name, "PORTX");
        f.tty = c.tty;
        f.code = c.code;
        f.status = FT_IO_ERROR;
        for (int lang : {0, 1}) {
            const ZVN::PortWords w = ZVN::port_open_words(f, lang);
            EXPECT_NE(std::string::npos, w.what.find("PORTX")) << w.what;
            EXPECT_FALSE(w.todo.empty());
            if (lang == 1) {
                EXPECT_NE(std::string::npos, w.todo.find(c.en_todo)) << w.todo;
            }
        }
    }
    ZVN::PortOpenFailure none;
    EXPECT_TRUE(ZVN::port_open_words(none, 1).what.empty());
    EXPECT_TRUE(ZVN::unreadable_adapters_words(0, 1).what.empty());
}

// An adapter this account may not use: the advice names the rule file and
// the manual's section that installs it, in both languages.
TEST(PortWords, TheUdevAdviceLeadsToTheManualsSection) {
    struct Case {
        int lang;
        const char* section;
    } cases[] = {{1, "manual: Connecting a module"}, {0, "説明書「モジュールの接続」"}};
    ZVN::PortOpenFailure denied;
    std::strcpy(denied.name, "AD01");
    denied.tty = false;
    denied.code = PortOpenError::PERMISSION;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        for (const std::string& todo :
             {ZVN::port_open_words(denied, c.lang).todo, ZVN::unreadable_adapters_words(2, c.lang).todo}) {
            EXPECT_NE(std::string::npos, todo.find(c.section)) << todo;
            EXPECT_NE(std::string::npos, todo.find("scripts/99-zvn-ftdi.rules")) << todo;
            EXPECT_EQ(std::string::npos, todo.find("README")) << todo;
        }
    }
}

// A rate the port did not take: the port, the rate it stays at, and the
// rates a board UART takes, in both languages.
TEST(PortWords, ARefusedRateSaysTheRateKeptAndTheRatesTaken) {
    struct Case {
        int lang, running;
        const char *what, *todo;
    } cases[] = {
        {1, 115200, "Serial port serial0 cannot run at 100000 bps: it stays at 115200 bps.",
         "A board UART takes 9600, 19200, 38400, 57600, 115200, 230400, 500000 or 1000000 bps: set Baud Rate (BAU) "
         "to one of them."},
        {0, 115200, "シリアルポート serial0 は 100000 bps に設定できないため、115200 bps のままです。",
         "ボードの UART で使えるボーレートは 9600, 19200, 38400, 57600, 115200, 230400, 500000, 1000000 bps です。"
         "設定のボーレート (BAU) をそのいずれかにしてください。"},
        {1, 0, "Serial port serial0 cannot run at 100000 bps: it stays at the rate it had.", nullptr},
        {0, 0, "シリアルポート serial0 は 100000 bps に設定できないため、元のボーレートのままです。", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVN::RefusedBaud r;
        std::strcpy(r.name, "serial0");
        r.baud = 100000;
        r.running = c.running;
        const ZVN::PortWords w = ZVN::refused_baud_words(r, c.lang);
        EXPECT_EQ(c.what, w.what);
        if (c.todo) {
            EXPECT_EQ(c.todo, w.todo);
        }
    }
    EXPECT_TRUE(ZVN::refused_baud_words({}, 1).what.empty());
}

// The simulator's socket: its path (control bytes shown as '?') and why.
TEST(PortWords, TheSimulatorsSocketIsNamedWithWhy) {
    const ZVN::PortWords en = ZVN::sim_socket_words({"/tmp/a\x1b[2Jb.sock", ENOTSOCK}, 1);
    EXPECT_EQ("The simulator's socket /tmp/a?[2Jb.sock could not be reached (Socket operation on non-socket).",
              en.what);
    EXPECT_NE(std::string::npos, en.todo.find("--socket")) << en.todo;
    EXPECT_NE(std::string::npos, en.todo.find("Alt+0")) << en.todo;
    const ZVN::PortWords jp = ZVN::sim_socket_words({"/tmp/s.sock", ENOENT}, 0);
    EXPECT_NE(std::string::npos, jp.what.find("/tmp/s.sock")) << jp.what;
    EXPECT_NE(std::string::npos, jp.what.find("(No such file or directory)")) << jp.what;
    EXPECT_FALSE(jp.todo.empty());
    EXPECT_TRUE(ZVN::sim_socket_words({"/tmp/s.sock", 0}, 1).what.empty());
}

// The words reach the console as two lines for the person, each whole on
// a line of its own; no words, no line.
TEST(PortWords, AreSaidOnTheConsoleAsTwoLines) {
    zvntest::ConsoleCapture console;
    ZVN::say_on_console({});
    ZVNCON::console_stream("module", 6);
    ZVN::say_on_console({"Port gone.", "Plug it in."});
    EXPECT_EQ("module\r\n*** Port gone.\r\n*** Plug it in.\r\n", console.text());
}

} // namespace
