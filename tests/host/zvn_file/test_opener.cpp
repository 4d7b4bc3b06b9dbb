// Openers (zvn_opener.hpp): help references and paths given as one
// argument; a start that fails and an end that fails however late, told on
// the console and in a screen's words in either language; a session of
// their own with the signals of the user's shell; their output read on
// with only its end kept, none of it on our streams; what they or what
// they leave write after they or the program ended neither ended nor
// stalled; each reaped as soon as it ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_opener.hpp"
#include "tests/host/zvn_file/child_fixture.hpp"
#include "tests/support/console_capture.hpp"
#include "tests/support/heap_in_use.hpp"
#include "tests/support/proc_stat.hpp"

using ZVNUTILS::SmplBuf_WChar;

namespace {

// A recording "xdg-open" (and editor) first on PATH.
struct FakeOpeners {
    TempTree t;
    EnvGuard path_guard{"PATH"};
    SmplBuf_WChar saved_exe, saved_docs;
    FakeOpeners() {
        for (auto name : {"xdg-open", "my-editor"}) {
            std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" + t.path("calls") +
                                 "'\nprintf '\\n' >> '" + t.path("calls") + "'\n";
            t.file(std::string("bin/") + name, script);
            ::chmod(t.path(std::string("bin/") + name).c_str(), 0755);
        }
        ::setenv("PATH", (t.path("bin") + ":" + path_guard.old).c_str(), 1);
        saved_exe = ZVN::the_cwd._dir_exe;
        saved_docs = ZVN::the_cwd._dir_docs;
        ZVN::the_cwd._dir_exe = L"/opt/zvn";
        ZVN::the_cwd._dir_docs = L"/opt/zvn/docs";
    }
    ~FakeOpeners() {
        ZVN::the_cwd._dir_exe = saved_exe;
        ZVN::the_cwd._dir_docs = saved_docs;
    }
    // Each call's arguments, each ended by '|'.
    std::vector<std::string> calls() {
        ZVN::_wait_for_openers();
        std::vector<std::string> r;
        std::ifstream f(t.path("calls"));
        for (std::string l; std::getline(f, l);) r.push_back(l);
        std::filesystem::remove(t.path("calls"));
        return r;
    }
};

} // namespace

TEST(Openers, HelpReferences) {
    FakeOpeners o;
    struct Case {
        const wchar_t* ref;
        const char* arg; // null: nothing is opened
    };
    const Case cases[] = {
        {L"https://example.com/a b?x=1;y='2'", "https://example.com/a b?x=1;y='2'"},
        {L"HTTP://E.example", "HTTP://E.example"},
        {L"http:", "/opt/zvn/docs/http:"}, // too short to be an address
        {L"app_loc:MANUAL/jp/index.html", "/opt/zvn/ZORVANE_Kestra/MANUAL/jp/index.html"},
        {L"APP_LOC:MANUAL/a;b \"c\".html", "/opt/zvn/ZORVANE_Kestra/MANUAL/a;b \"c\".html"},
        {L"app_loc:../../etc/passwd", nullptr},
        {L"app_loc:MANUAL/..", nullptr},
        {L"app_loc:/etc/passwd", nullptr},
        {L"app_loc:MANUAL\\..\\x", nullptr},
        {L"guide/a;b c.html", "/opt/zvn/docs/guide/a;b c.html"},
        {L"../secret", nullptr},
        {L"/etc/passwd", nullptr},
        {L"a/../../b", nullptr},
        {L"..x/ok", "/opt/zvn/docs/..x/ok"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(ZVN::to_utf8(c.ref));
        ZVN::shell_open_help(c.ref);
        auto calls = o.calls();
        if (!c.arg) {
            EXPECT_TRUE(calls.empty());
        } else {
            EXPECT_EQ(std::vector<std::string>{std::string(c.arg) + "|"}, calls);
        }
    }
}

TEST(Openers, DefaultAndCommandTakeThePathAsOneArgument) {
    FakeOpeners o;
    ZVN::shell_open_default(L"/d/with blank", L"it's;$(x).csv");
    EXPECT_EQ(std::vector<std::string>{"/d/with blank/it's;$(x).csv|"}, o.calls());
    ZVN::shell_open_default(L"/d/only", nullptr);
    EXPECT_EQ(std::vector<std::string>{"/d/only|"}, o.calls());
    ZVN::shell_open_default(static_cast<const wchar_t*>(nullptr), L"x");
    SmplBuf_WChar empty;
    ZVN::shell_open_default(empty);
    EXPECT_TRUE(o.calls().empty());

    // A path that would read as an option.
    SmplBuf_WChar dash(L"-rf x");
    ZVN::shell_open_default(dash);
    EXPECT_EQ(std::vector<std::string>{"./-rf x|"}, o.calls());

    // Openers run side by side: one call at a time keeps the order known.
    ZVN::shell_open_by_command(L"/w/proj \"q\"", L"my-editor");
    EXPECT_EQ(std::vector<std::string>{"/w/proj \"q\"|"}, o.calls());
    ZVN::shell_open_by_command("/w/ダウンロード", "my-editor");
    EXPECT_EQ(std::vector<std::string>{"/w/ダウンロード|"}, o.calls());
    ZVN::shell_open_by_command(L"/w", nullptr);
    ZVN::shell_open_by_command(nullptr, L"my-editor");
    ZVN::shell_open_by_command(empty, L"my-editor");
    EXPECT_TRUE(o.calls().empty());
}

TEST(Openers, AMissingOpenerIsIgnored) {
    FakeOpeners o;
    ZVN::shell_open_by_command(L"/w", L"no-such-opener-here");
    EXPECT_TRUE(o.calls().empty());
}

TEST(Openers, AnOpenerThatCannotStartOrFailsIsToldOnTheConsole) {
    struct Case {
        const char* name;
        const char* opener; // the stand-in "xdg-open", null: none on PATH
        int mode;
        int error;         // of the start; 0: it started
        const char* line;  // what the console line says after the path, of an opener that ended
        const char* words; // for a status line, of a start that failed; the console says them too
    } cases[] = {
        {"no opener", nullptr, 0, ENOENT, nullptr, "xdg-open is not installed; could not open /d/day 1.csv"},
        {"not executable", "#!/bin/sh\nexit 0\n", 0644, EACCES, nullptr,
         "Could not start xdg-open (Permission denied) to open /d/day 1.csv"},
        // There, but it cannot run: not said to be missing.
        {"no interpreter", "#!/nonexistent/sh\nexit 0\n", 0755, ENOENT, nullptr,
         "Could not start xdg-open (No such file or directory) to open /d/day 1.csv"},
        {"fails", "#!/bin/sh\nexit 3\n", 0755, 0,
         ": no program is set up to open this kind of file (xdg-open status 3).", nullptr},
        {"killed", "#!/bin/sh\nkill -9 $$\n", 0755, 0, ": xdg-open was ended by signal 9.", nullptr},
        {"works", "#!/bin/sh\nexit 0\n", 0755, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        EnvGuard path_guard("PATH");
        std::filesystem::create_directories(t.path("bin"));
        if (c.opener) {
            t.file("bin/xdg-open", c.opener);
            ::chmod(t.path("bin/xdg-open").c_str(), mode_t(c.mode));
        }
        ::setenv("PATH", t.path("bin").c_str(), 1);
        zvntest::ConsoleCapture capture;
        const ZVN::OpenResult r = ZVN::shell_open_default(L"/d/day 1.csv", nullptr);
        // A name's control bytes never reach the console.
        ZVN::shell_open_default(L"/d/\x1b[2J\n.csv", nullptr);
        ZVN::_wait_for_openers(); // the opener has ended and been watched
        const std::string console = capture.text();
        EXPECT_EQ(c.error, r.error);
        EXPECT_EQ(c.error != 0, r.failed());
        if (!c.line && !c.words) {
            EXPECT_EQ("", console);
            continue;
        }
        // One line for each, naming the opener and the path.
        EXPECT_EQ(2, std::count(console.begin(), console.end(), '\n')) << console;
        EXPECT_EQ(std::string::npos, console.find('\x1b')) << console;
        EXPECT_NE(std::string::npos, console.find("/d/?[2J?.csv")) << console;
        if (c.line) {
            EXPECT_NE(std::string::npos, console.find("The opener \"xdg-open\"")) << console;
            EXPECT_NE(std::string::npos, console.find("/d/day 1.csv" + std::string(c.line) + "\r\n")) << console;
        } else {
            // The words for a status line, the reason before the path, are
            // the console's too.
            const int saved = ZVN::g_lang;
            ZVN::g_lang = 1;
            EXPECT_EQ(c.words, r.words());
            ZVN::g_lang = saved;
            EXPECT_EQ(0u, console.find(std::string(c.words) + ".\r\n")) << console;
        }
    }
}

// A page that is not there and an opener that is not installed are told
// apart: the stand-in fails as the desktop's opener does on a missing file.
TEST(Openers, AMissingPageAndAMissingOpenerAreToldApart) {
    TempTree t;
    t.file("docs/there.html", "<p>");
    const std::string there = t.path("docs/there.html"), gone = t.path("docs/gone.html");
    struct Case {
        const char* name;
        bool installed;
        std::string path;
        const char* told; // on the console after the path; null: nothing
        bool failed;      // the start failed
        const char *en, *ja; // a status line's words before the path
    } const cases[] = {
        {"a missing page", true, gone, ": the file does not exist (xdg-open status 2).", false,
         "The file does not exist (xdg-open status 2); could not open ", "ファイルがありません(xdg-open 状態 2)。開けません: "},
        {"a page that is there", true, there, nullptr, false, nullptr, nullptr},
        {"a web address", true, "https://example.com/gone.html", ": the file does not exist (xdg-open status 2).",
         false, "The file does not exist (xdg-open status 2); could not open ",
         "ファイルがありません(xdg-open 状態 2)。開けません: "},
        {"no opener, the page there", false, there, ".", true, "xdg-open is not installed; could not open ",
         "xdg-open がインストールされていません。開けません: "},
        {"no opener, the page missing", false, gone, ".", true, "xdg-open is not installed; could not open ",
         "xdg-open がインストールされていません。開けません: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvGuard path_guard("PATH");
        std::filesystem::remove_all(t.path("bin"));
        std::filesystem::create_directories(t.path("bin"));
        if (c.installed) {
            t.file("bin/xdg-open", "#!/bin/sh\n[ -e \"$1\" ] && exit 0\nexit 2\n");
            ::chmod(t.path("bin/xdg-open").c_str(), 0755);
        }
        ::setenv("PATH", t.path("bin").c_str(), 1);
        zvntest::ConsoleCapture capture;
        const ZVN::OpenResult r = ZVN::shell_open_default(c.path.c_str(), nullptr);
        ZVN::_wait_for_openers();
        const std::string console = capture.text();
        EXPECT_EQ(c.failed, r.failed());
        EXPECT_EQ(!c.installed, r.not_installed);
        const int saved = ZVN::g_lang;
        for (int lang : {1, 0}) {
            ZVN::g_lang = lang;
            const char* before = lang == 1 ? c.en : c.ja;
            EXPECT_EQ(before ? before + c.path : "", r.words());
        }
        ZVN::g_lang = saved;
        if (!c.told) {
            EXPECT_EQ("", console);
            continue;
        }
        EXPECT_NE(std::string::npos, console.find(c.path + c.told + "\r\n")) << console;
        EXPECT_EQ(!c.installed, console.find("xdg-open is not installed") != std::string::npos) << console;
        EXPECT_EQ(std::string::npos, console.find("No such file")) << console;
    }
}

namespace {

// Our descriptor's target, as /proc shows it.
std::string fd_target(int fd) {
    char b[256];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), b, sizeof b);
    return n > 0 ? std::string(b, size_t(n)) : "";
}

// Our standard output and error into a file while the object lives.
class OurStreamsCaught {
public:
    explicit OurStreamsCaught(const std::string& file) {
        std::fflush(stdout);
        std::fflush(stderr);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (int i : {1, 2}) {
            _saved[i - 1] = ::dup(i);
            ::dup2(fd, i);
        }
        ::close(fd);
    }
    ~OurStreamsCaught() {
        for (int i : {1, 2}) {
            ::dup2(_saved[i - 1], i);
            ::close(_saved[i - 1]);
        }
    }

private:
    int _saved[2] = {-1, -1};
};

// The signal state a stand-in's script records in @DIR@/<name> (a word
// of the shell's), read by the shell itself (a child reading it may catch
// the shell with every signal blocked around a fork).
std::string record_signals(const std::string& name) {
    return "while read -r k v; do case $k in SigIgn:|SigBlk:) echo \"${k%:}=$v\" >> '@DIR@/'" + name +
           ";; esac; done < /proc/$$/status\n";
}

// "key=value" lines of a record.
std::map<std::string, std::string> record(const TempTree& t, const std::string& name) {
    std::map<std::string, std::string> seen;
    std::ifstream f(t.path(name));
    for (std::string l; std::getline(f, l);) seen[l.substr(0, l.find('='))] = l.substr(l.find('=') + 1);
    return seen;
}

// A signal mask as /proc shows it, without the signals the C library keeps
// for itself (32 up to SIGRTMIN): no program can set those, so whatever a
// parent left there is not looked at.
unsigned long long signal_bits(const std::string& hex) {
    unsigned long long m = hex.empty() ? ~0ULL : std::stoull(hex, nullptr, 16);
    for (int s = 32; s < SIGRTMIN; s++) m &= ~(1ULL << (s - 1));
    return m;
}

// Runs the stand-in's script as a shell would run it for the user: every
// signal at its default, none blocked; waits for it.
void run_as_from_a_shell(const std::string& script) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        for (int s = 1; s < 32; s++) ::sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execl("/bin/sh", "sh", script.c_str(), "/d/x.html", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::waitpid(pid, nullptr, 0);
}

} // namespace

// Started from a thread that blocks signals (as the application pass's
// does) in a program that ignores SIGPIPE (a parent may leave it so), an
// opener finds itself in a session of its own, without a controlling
// terminal, with /dev/null as input and a pipe of its own that is none of
// our streams as output and errors; it and what it starts have the signals
// the user's shell would give them: none blocked, none ignored that a
// shell would not ignore.
TEST(Openers, StartDetachedWithTheSignalsOfTheUsersShell) {
    const StandIn o("#!/bin/sh\n"
                    "exec 3> '@DIR@/rec'\n"
                    "read -r pid comm state ppid pgrp sid tty rest < /proc/$$/stat\n"
                    "echo \"pid=$pid\" >&3; echo \"sid=$sid\" >&3; echo \"tty=$tty\" >&3\n"
                    "for fd in 0 1 2; do echo \"fd$fd=$(readlink /proc/$$/fd/$fd)\" >&3; done\n"
                    "if (: < /dev/tty) 2>/dev/null; then echo devtty=yes >&3; else echo devtty=no >&3; fi\n" +
                    record_signals("\"${REC:-opener}\"") +
                    // A process it leaves behind, as a browser it starts.
                    "sh -c \"$(sed -n '/^while read/p' \"$0\")\" &\nwait\n");
    struct sigaction ign = {}, old_pipe;
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old_pipe);
    sigset_t block, old;
    sigemptyset(&block);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&block, s);
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &block, &old));
    const ZVN::OpenResult r = ZVN::shell_open_default(L"/d/x.html", nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    ZVN::_wait_for_openers();
    ASSERT_FALSE(r.failed());

    auto seen = record(o.t, "rec");
    ASSERT_FALSE(seen["pid"].empty()) << "the opener did not run";
    EXPECT_EQ(seen["pid"], seen["sid"]) << "not the leader of a session of its own";
    EXPECT_NE(std::to_string(::getsid(0)), seen["sid"]);
    EXPECT_EQ("0", seen["tty"]) << "it has a controlling terminal";
    EXPECT_EQ("no", seen["devtty"]);
    EXPECT_EQ("/dev/null", seen["fd0"]);
    for (int fd : {1, 2}) {
        const std::string& got = seen["fd" + std::to_string(fd)];
        SCOPED_TRACE(got);
        EXPECT_EQ(0u, got.rfind("pipe:", 0));
        EXPECT_NE(fd_target(1), got);
        EXPECT_NE(fd_target(2), got);
    }
    EXPECT_EQ(seen["fd1"], seen["fd2"]);

    // The same script from a shell, the reference.
    ::setenv("REC", "shell", 1);
    run_as_from_a_shell(o.t.path("bin/xdg-open"));
    ::unsetenv("REC");
    std::ifstream of(o.t.path("opener")), sf(o.t.path("shell"));
    std::vector<std::string> opener, shell;
    for (std::string l; std::getline(of, l);) opener.push_back(l);
    for (std::string l; std::getline(sf, l);) shell.push_back(l);
    ASSERT_EQ(4u, shell.size()) << "the shell's run and the process it left";
    ASSERT_EQ(shell.size(), opener.size());
    for (size_t i = 0; i < shell.size(); i++) {
        SCOPED_TRACE(i < 2 ? "the opener" : "what it started");
        const size_t eq = shell[i].find('=');
        EXPECT_EQ(shell[i].substr(0, eq), opener[i].substr(0, eq));
        EXPECT_EQ(signal_bits(shell[i].substr(eq + 1)), signal_bits(opener[i].substr(eq + 1)))
            << opener[i] << " where a shell gives " << shell[i];
    }
    for (size_t i = 0; i < 2; i++) {
        if (opener[i].rfind("SigIgn=", 0) == 0) {
            EXPECT_EQ(0ULL, signal_bits(opener[i].substr(7))) << "the opener itself ignores a signal";
        }
    }
}

// Nothing an opener, or what it leaves behind, writes can end or stall it,
// while the program runs or after the opener ended: every write of a
// process it left goes through, however much it writes.
TEST(Openers, WhatALeftProcessWritesLaterNeitherEndsNorStallsIt) {
    const StandIn o("#!/bin/sh\n"
                    "( @HOLD@; i=0; ok=yes\n"
                    "  while [ $i -lt 3000 ]; do echo \"late line $i $i $i $i $i $i $i $i $i\" || ok=no; "
                    "echo \"and errors $i\" >&2 || ok=no; i=$((i+1)); done\n"
                    "  echo $ok > '@DIR@/late.tmp'; mv '@DIR@/late.tmp' '@DIR@/late' ) &\n"
                    "exit 0\n");
    zvntest::ConsoleCapture capture;
    ASSERT_FALSE(ZVN::shell_open_default(L"/d/x.html", nullptr).failed());
    ZVN::_wait_for_openers(); // the opener ended; what it left goes on
    o.go();
    within_ms(60000, [&] { return !o.t.read("late").empty(); });
    EXPECT_EQ("yes\n", o.t.read("late")) << "a write failed, or the process was ended or stalled";
    EXPECT_EQ("", capture.text());
}

// Once the program that started it has ended, what an opener writes is
// read on and thrown away: however much more than a pipe holds it writes,
// every write goes through, and it is neither ended nor stalled.
TEST(Openers, AfterTheProgramEndedWhatAnOpenerWritesNeitherEndsNorStallsIt) {
    const StandIn o("#!/bin/sh\n@HOLD@\n"
                    "ok=yes; i=0; while [ $i -lt 50 ]; do head -c 1000000 /dev/zero || ok=no; i=$((i+1)); done\n"
                    "echo $ok > '@DIR@/done.tmp'; mv '@DIR@/done.tmp' '@DIR@/done'\n");
    const pid_t program = ::fork();
    if (program == 0) {
        ::execl(ZVN_OPENER_AND_END, ZVN_OPENER_AND_END, "/d/x.html", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(program, 0);
    int st = 0;
    ASSERT_EQ(program, ::waitpid(program, &st, 0));
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the opener did not start: " << st;
    o.go();
    within_ms(120000, [&] { return !o.t.read("done").empty(); });
    EXPECT_EQ("yes\n", o.t.read("done")) << "a write failed, or the opener was ended or stalled";
}

// However much an opener writes, and a process it left writes on after it
// ended, the program keeps only the end of it: its heap grows by far less
// than they write (200 MB and 60 MB; looked at every 10 ms). The opener's
// last line is told when it fails.
TEST(Openers, OfWhatAFastOpenerAndWhatItLeftWriteOnlyTheEndIsKept) {
    // A thousand times the end an opener's output keeps.
    constexpr long long MOST_GROWTH = 4 << 20;
    const StandIn o("#!/bin/sh\n"
                    "echo $$ > '@DIR@/pid.tmp'; mv '@DIR@/pid.tmp' '@DIR@/pid'\n@HOLD@\n"
                    "( while [ ! -e '@DIR@/left-go' ]; do sleep 0.01; done\n"
                    "  yes 'left behind 0123456789' | head -c 60000000\n"
                    "  echo done > '@DIR@/left.tmp'; mv '@DIR@/left.tmp' '@DIR@/left' ) &\n"
                    "yes 'chatter 0123456789' | head -c 200000000\n"
                    "printf '\\nthe last word\\n' >&2\nexit 3\n");
    zvntest::ConsoleCapture capture;
    ASSERT_FALSE(ZVN::shell_open_default(L"/d/x.html", nullptr).failed());
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::seconds(120);
    ASSERT_TRUE(within_ms(120000, [&] { return !o.t.read("pid").empty(); }));
    const pid_t pid = pid_t(std::stol(o.t.read("pid")));
    long long growth = 0;
    auto look_until = [&](auto done) {
        const long long before = zvntest::heap_in_use();
        while (!done() && Clock::now() < limit) {
            growth = std::max(growth, zvntest::heap_in_use() - before);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        growth = std::max(growth, zvntest::heap_in_use() - before);
        return done();
    };
    o.go();
    EXPECT_TRUE(look_until([&] { return !zvntest::proc_stat(pid); })) << "the opener did not end";
    EXPECT_LT(growth, MOST_GROWTH) << "bytes more held while the opener wrote";
    ZVN::_wait_for_openers();
    const std::string said = " It said: the last word\r\n";
    const std::string console = capture.text();
    ASSERT_GE(console.size(), said.size()) << console;
    EXPECT_EQ(said, console.substr(console.size() - said.size()));

    growth = 0;
    o.t.file("left-go", "");
    EXPECT_TRUE(look_until([&] { return !o.t.read("left").empty(); })) << "what it left did not write on";
    EXPECT_LT(growth, MOST_GROWTH) << "bytes more held while what it left wrote";
}

// However long after its start an opener fails, its failure is told: on
// the console in one line (the opener, the path, what its status means, the
// last line it wrote), and to the screen that watches it, once, in words
// for a status line in either language, the reason before the path.
TEST(Openers, AFailureLongAfterTheStartIsToldWithItsReasonAndPath) {
    struct Case {
        const char* program;
        const char* end;  // how the stand-in ends
        bool there;       // the path names a file
        const char* told; // on the console after "could not open <path>: "; null: nothing
        const char *en, *ja;
    } const cases[] = {
        {"xdg-open", "exit 1", true, "xdg-open refused its arguments (status 1).",
         "xdg-open refused its arguments (status 1); could not open ", "xdg-open が引数を受け付けません(状態 1)。開けません: "},
        {"xdg-open", "exit 2", true, "the file does not exist (xdg-open status 2).",
         "The file does not exist (xdg-open status 2); could not open ", "ファイルがありません(xdg-open 状態 2)。開けません: "},
        {"xdg-open", "exit 3", true, "no program is set up to open this kind of file (xdg-open status 3).",
         "No program is set up to open this kind of file (xdg-open status 3); could not open ",
         "この種類のファイルを開くプログラムが設定されていません(xdg-open 状態 3)。開けません: "},
        {"xdg-open", "exit 4", true, "xdg-open started a program that failed (status 4).",
         "xdg-open started a program that failed (status 4); could not open ",
         "xdg-open が起動したプログラムが失敗しました(状態 4)。開けません: "},
        {"xdg-open", "exit 9", true, "xdg-open ended with status 9.", "xdg-open ended with status 9; could not open ",
         "xdg-open が状態 9 で終了しました。開けません: "},
        {"xdg-open", "kill -9 $$", true, "xdg-open was ended by signal 9.",
         "xdg-open was ended by signal 9; could not open ", "xdg-open がシグナル 9 で終了しました。開けません: "},
        // Another command's status has no meaning of its own.
        {"my-editor", "exit 3", true, "my-editor ended with status 3.", "my-editor ended with status 3; could not open ",
         "my-editor が状態 3 で終了しました。開けません: "},
        {"my-editor", "exit 1", false, "my-editor ended with status 1 (the file does not exist).",
         "my-editor ended with status 1 (the file does not exist); could not open ",
         "my-editor が状態 1 で終了しました(ファイルがありません)。開けません: "},
        {"xdg-open", "exit 0", true, nullptr, nullptr, nullptr},
    };
    const int saved = ZVN::g_lang;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + ": " + c.end);
        ZVNSYS::TestClock::enable(1000);
        const StandIn o("#!/bin/sh\n@HOLD@\nprintf 'first\\n  xdg-open: no method available  \\n\\n' >&2\n" +
                        std::string(c.end) + "\n");
        o.t.file("day 7.csv", "1\n");
        const std::string path = o.t.path(c.there ? "day 7.csv" : "gone.csv");
        zvntest::ConsoleCapture capture;
        ZVN::OpenerWatch watch;
        EXPECT_EQ("", watch.add(ZVN::shell_open_by_command(path.c_str(), c.program)));
        ZVNSYS::TestClock::advance(7000);
        EXPECT_EQ("", watch.take_failure()) << "it still runs";
        o.go();
        ZVN::_wait_for_openers();
        ZVNSYS::TestClock::disable();
        if (!c.told) {
            EXPECT_EQ("", capture.text());
            EXPECT_EQ("", watch.take_failure());
            continue;
        }
        EXPECT_EQ("The opener \"" + std::string(c.program) + "\" could not open " + path + ": " + c.told +
                      " It said: xdg-open: no method available\r\n",
                  capture.text());
        ZVN::g_lang = 1;
        EXPECT_EQ(c.en + path, watch.take_failure());
        EXPECT_EQ("", watch.take_failure()) << "told once";
        ZVN::OpenerWatch again;
        again.add(ZVN::shell_open_by_command(path.c_str(), c.program));
        o.go();
        ZVN::_wait_for_openers();
        ZVN::g_lang = 0;
        EXPECT_EQ(c.ja + path, again.take_failure());
    }
    ZVN::g_lang = saved;
}

// Nothing an opener writes reaches our own standard output or error, nor
// the console outside the one line about its failure, where its last line
// shows no control byte raw and is cut short.
TEST(Openers, WhatAnOpenerWritesReachesNeitherOurStreamsNorTheConsole) {
    const std::string noise = "i=0; while [ $i -lt 16 ]; do printf 'NOISE %s: not found\\033[2J\\r\\n' $i >&2; "
                              "printf 'NOISE out %s\\n' $i; i=$((i+1)); done\n";
    const std::string longline(300, 'x');
    struct Case {
        const char* name;
        std::string last; // printf text of its last line
        const char* end;
        std::string said; // in the console line; empty: no line at all
    } const cases[] = {
        {"works", "", "exit 0", ""},
        {"control bytes", "bad \\033[31mred\\a\\233Z\\000end\\r\\n", "exit 3", "bad ?[31mred??Z?end"},
        {"a long line", "LAST " + longline + "\\n", "exit 3", "LAST " + longline.substr(0, 155) + "..."},
        {"a line without its end", "partial", "exit 3", "partial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StandIn o("#!/bin/sh\n" + noise + "printf '" + c.last + "' >&2\n" + c.end + "\n");
        zvntest::ConsoleCapture capture;
        {
            OurStreamsCaught caught(o.t.path("ours"));
            ZVN::shell_open_default(L"/d/x.html", nullptr);
            ZVN::_wait_for_openers();
        }
        EXPECT_EQ("", o.t.read("ours"));
        const std::string console = capture.text();
        if (c.said.empty()) {
            EXPECT_EQ("", console);
            continue;
        }
        EXPECT_EQ(1, std::count(console.begin(), console.end(), '\n')) << console;
        EXPECT_EQ(std::string::npos, console.find("NOISE")) << console;
        const std::string said = " It said: " + c.said + "\r\n";
        ASSERT_GE(console.size(), said.size());
        EXPECT_EQ(said, console.substr(console.size() - said.size())) << console;
    }
}

// An opener is reaped as soon as it ends, however long it ran: gone from
// the process table, not left as a zombie until another child starts.
TEST(Openers, AnOpenerIsReapedAsSoonAsItEnds) {
    constexpr int END_WAIT_S = 60; // for the stand-in to end on a loaded machine
    constexpr int REAPED_WITHIN_MS = 3000;
    for (const char* end : {"exit 0", "exit 3"}) {
        SCOPED_TRACE(end);
        ZVNSYS::TestClock::enable(1000);
        // It runs on a little after go(), as a browser does after its window shows.
        const StandIn o("#!/bin/sh\necho $$ > '@DIR@/pid.tmp'; mv '@DIR@/pid.tmp' '@DIR@/pid'\n@HOLD@\nsleep 1\n" +
                        std::string(end) + "\n");
        zvntest::ConsoleCapture capture;
        ASSERT_FALSE(ZVN::shell_open_default(L"/d/x.html", nullptr).failed());
        ASSERT_TRUE(within_ms(END_WAIT_S * 1000, [&] { return !o.t.read("pid").empty(); }));
        const pid_t pid = pid_t(std::stol(o.t.read("pid")));
        ZVNSYS::TestClock::advance(6000);
        o.go();
        ASSERT_TRUE(within_ms(END_WAIT_S * 1000, [&] { return zvntest::process_ended(pid); }))
            << "the stand-in did not end";
        EXPECT_TRUE(within_ms(REAPED_WITHIN_MS, [&] { return !zvntest::proc_stat(pid); }))
            << "still in the process table as a zombie";
        ZVN::_wait_for_openers();
        ZVNSYS::TestClock::disable();
    }
}
