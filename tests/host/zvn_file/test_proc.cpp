#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_proc.hpp"
#include "tests/host/zvn_file/fixture.hpp"
#include "tests/support/console_capture.hpp"
#include "tests/support/make_env_guard.hpp"

using ZVNUTILS::SmplBuf_Byte;
using ZVNUTILS::SmplBuf_WChar;

namespace {

std::string text(SmplBuf_Byte& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.length()); }

// Reads every line until the end of the output, waiting for each.
std::vector<std::string> all_lines(ZVN::ZvnCmdPipe& p) {
    std::vector<std::string> r;
    SmplBuf_Byte line;
    while (p.available()) {
        if (p.readline(line, 100) && !line.empty()) r.push_back(text(line));
    }
    return r;
}

} // namespace

TEST(CmdPipe, LineEndAndExitStatus) {
    ZVN::ZvnCmdPipe p("printf '3\\n'; exit 2", 4095);
    SmplBuf_Byte line;
    ASSERT_TRUE(p.available());
    // Non-blocking: empty until the line is there.
    while (p.readline(line, 100) && line.empty()) {
    }
    EXPECT_EQ("3\n", text(line));
    while (p.readline(line, 100)) ASSERT_TRUE(line.empty());
    while (p.available()) {
    }
    EXPECT_EQ(2, WEXITSTATUS(p.exit_status()));
    EXPECT_TRUE(p.readline(line)); // no pipe: nothing read
    EXPECT_EQ(p.exit_status(), p._close()); // already ended: the kept status
}

TEST(CmdPipe, LongLinesAreCutAndTheLastLineNeedsNoEnd) {
    ZVN::ZvnCmdPipe p("printf 'abcdefghij\\nxy'", 5);
    EXPECT_EQ((std::vector<std::string>{"abcd", "efgh", "ij\n", "xy"}), all_lines(p));
}

TEST(CmdPipe, CloseWaitsAndReportsStatus) {
    ZVN::ZvnCmdPipe p("exit 3", 100);
    EXPECT_EQ(3, WEXITSTATUS(p._close()));
    EXPECT_FALSE(p.available());
    ZVN::ZvnCmdPipe none(nullptr, 100);
    EXPECT_FALSE(none.available());
    EXPECT_EQ(0, none._close());
}

TEST(CmdPipe, ChildEnvironmentInputAndDescriptors) {
    testing::internal::CaptureStderr();
    ZVN::the_cwd.set_kqsdk_env(5, false);
    testing::internal::GetCapturedStderr();
    // A descriptor someone else opened without close-on-exec.
    int leak = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leak, 3);
    ZVN::ZvnCmdPipe p("echo \"$KQSDK_MAKE_JOBS\"; readlink /proc/$$/fd/0; ls /proc/$$/fd", 4095);
    auto lines = all_lines(p);
    ::close(leak);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("-j5\n", lines[0]);
    EXPECT_EQ("/dev/null\n", lines[1]);
    std::vector<std::string> fds(lines.begin() + 2, lines.end());
    EXPECT_EQ((std::vector<std::string>{"0\n", "1\n", "2\n"}), fds);
    EXPECT_EQ(0, p.exit_status());
}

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
        ZVN::_reap_children(true);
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

TEST(CmdPipe, WhatMakePassesDownIsFoundInTheEnvironment) {
    using V = std::vector<std::string>;
    const V base = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES", "MAKE_TERMOUT", "MAKE_TERMERR"};
    auto with = [&](V extra) {
        V r = base;
        r.insert(r.end(), extra.begin(), extra.end());
        return r;
    };
    struct Case {
        V env, names;
    } cases[] = {
        // Not started by make: a MAKEFLAGS of the user's own stays.
        {{"MAKEFLAGS=-k", "JOBS=2"}, {}},
        {{"MAKELEVEL=1"}, base},
        {{"MAKELEVEL=1", "MAKEFLAGS= -j3 --jobserver-auth=3,4 -- JOBS=2"}, with({"JOBS"})},
        // A blank inside a value is escaped; every kind of assignment.
        {{"MAKELEVEL=2", "MAKEFLAGS=k -- ARGS=-x\\ --y=1 A:=1 B::=2 C+=3 D?=4"}, with({"ARGS", "A", "B", "C", "D"})},
        {{"MAKELEVEL=1", "MAKEFLAGS=--no-print-directory"}, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.back());
        EXPECT_EQ(c.names, ZVN::make_variables(c.env));
    }
}

TEST(CmdPipe, AChildOfAProgramStartedByMakeSeesNoneOfMakesVariables) {
    const zvntest::MakeEnvGuard clean({"ARGS", "ZVN_OWN"});
    auto seen = [] {
        ZVN::ZvnCmdPipe p("env", 4095);
        std::set<std::string> names;
        for (auto& l : all_lines(p)) {
            const std::string n = l.substr(0, l.find('='));
            if (n.compare(0, 4, "MAKE") == 0 || n == "MFLAGS" || n == "JOBS" || n == "ARGS" || n == "ZVN_OWN")
                names.insert(n);
        }
        std::string r;
        for (auto& n : names) r += (r.empty() ? "" : " ") + n;
        return r;
    };
    // As make runs a recipe: its flags, level and command-line variables.
    ::setenv("MAKEFLAGS", " -j3 --jobserver-auth=3,4 -- JOBS=2 ARGS=a\\ b", 1);
    ::setenv("MFLAGS", "-j3 --jobserver-auth=3,4", 1);
    ::setenv("MAKELEVEL", "1", 1);
    ::setenv("MAKEOVERRIDES", "${-*-command-variables-*-}", 1);
    ::setenv("MAKE_TERMOUT", "/dev/pts/3", 1);
    ::setenv("JOBS", "2", 1);
    ::setenv("ARGS", "a b", 1);
    ::setenv("ZVN_OWN", "1", 1);
    EXPECT_EQ("ZVN_OWN", seen());
    // Started from a desktop: nothing is taken away.
    ::unsetenv("MAKELEVEL");
    ::unsetenv("MAKEOVERRIDES");
    ::unsetenv("MAKE_TERMOUT");
    ::setenv("MAKEFLAGS", "-k", 1);
    ::unsetenv("MFLAGS");
    EXPECT_EQ("ARGS JOBS MAKEFLAGS ZVN_OWN", seen());
}

TEST(Openers, AnOpenerThatCannotStartOrFailsIsToldOnTheConsole) {
    struct Case {
        const char* name;
        const char* opener; // the stand-in "xdg-open", null: none on PATH
        int mode;
        int error;         // of the start; 0: it started
        const char* line;  // what the console line says after the path
        const char* words; // for a status line, of a start that failed
    } cases[] = {
        {"no opener", nullptr, 0, ENOENT, ".", "xdg-open is not installed; could not open /d/day 1.csv"},
        {"not executable", "#!/bin/sh\nexit 0\n", 0644, EACCES, ": Permission denied",
         "Could not start xdg-open (Permission denied) to open /d/day 1.csv"},
        // There, but it cannot run: not said to be missing.
        {"no interpreter", "#!/nonexistent/sh\nexit 0\n", 0755, ENOENT, ": No such file or directory",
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
        ZVN::_reap_children(true); // the opener has ended and been watched
        const std::string console = capture.text();
        EXPECT_EQ(c.error, r.error);
        EXPECT_EQ(c.error != 0, r.failed());
        if (!c.line) {
            EXPECT_EQ("", console);
            continue;
        }
        // One line for each, naming the opener and the path.
        EXPECT_EQ(2, std::count(console.begin(), console.end(), '\n')) << console;
        EXPECT_EQ(std::string::npos, console.find('\x1b')) << console;
        EXPECT_NE(std::string::npos, console.find("/d/?[2J?.csv")) << console;
        EXPECT_NE(std::string::npos, console.find("\"xdg-open\"")) << console;
        EXPECT_NE(std::string::npos, console.find("/d/day 1.csv" + std::string(c.line) + "\r\n")) << console;
        if (c.error) {
            // And the words for a status line: the reason before the path.
            const int saved = ZVN::g_lang;
            ZVN::g_lang = 1;
            EXPECT_EQ(c.words, r.words());
            ZVN::g_lang = saved;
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
        ZVN::_reap_children(true);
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
        EXPECT_EQ(!c.installed, console.find("\"xdg-open\" is not installed") != std::string::npos) << console;
        EXPECT_EQ(std::string::npos, console.find("No such file")) << console;
    }
}

namespace {

// A stand-in "xdg-open" (and "my-editor") in a folder of its own, first on
// PATH with the system's folders after it (its script needs sleep and
// such). In the script "@HOLD@" waits until go(), and "@DIR@" is the folder.
struct StandIn {
    TempTree t;
    EnvGuard path_guard{"PATH"};
    explicit StandIn(std::string script) {
        for (auto [mark, with] : {std::pair<std::string, std::string>{"@HOLD@", "while [ ! -e '" + t.path("go") +
                                                                                   "' ]; do sleep 0.01; done"},
                                  {"@DIR@", t.path()}})
            for (size_t at; (at = script.find(mark)) != std::string::npos;) script.replace(at, mark.size(), with);
        for (const char* name : {"xdg-open", "my-editor"}) {
            t.file(std::string("bin/") + name, script);
            ::chmod(t.path(std::string("bin/") + name).c_str(), 0755);
        }
        ::setenv("PATH", (t.path("bin") + ":" + path_guard.old).c_str(), 1);
    }
    void go() const { t.file("go", ""); }
};

// What /proc/<pid>/stat says of a process: its state letter, or 0 when it
// is gone from the process table.
char process_state(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    if (!std::getline(f, all)) return 0;
    const size_t paren = all.rfind(')');
    return paren != std::string::npos && paren + 2 < all.size() ? all[paren + 2] : 0;
}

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

} // namespace

// Started from a thread that blocks signals (as the application pass's
// does), an opener finds itself in a session of its own, without a
// controlling terminal, with /dev/null as input and a pipe that is none of
// our streams as output and errors, no signal blocked and SIGPIPE ignored.
TEST(Openers, StartDetachedFromTheLaunchingTerminal) {
    const StandIn o("#!/bin/sh\n"
                    "exec 3> '@DIR@/rec'\n"
                    "read -r pid comm state ppid pgrp sid tty rest < /proc/$$/stat\n"
                    "echo \"pid=$pid\" >&3; echo \"sid=$sid\" >&3; echo \"tty=$tty\" >&3\n"
                    "for fd in 0 1 2; do echo \"fd$fd=$(readlink /proc/$$/fd/$fd)\" >&3; done\n"
                    // Read by the shell itself: a child reading it may catch the
                    // shell with every signal blocked around a fork.
                    "while read -r k v; do case $k in Sig*) echo \"${k%:}=$v\" >&3;; esac; done < /proc/$$/status\n"
                    "if (: < /dev/tty) 2>/dev/null; then echo devtty=yes >&3; else echo devtty=no >&3; fi\n");
    sigset_t block, old;
    sigemptyset(&block);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&block, s);
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &block, &old));
    const ZVN::OpenResult r = ZVN::shell_open_default(L"/d/x.html", nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ZVN::_reap_children(true);
    ASSERT_FALSE(r.failed());

    std::map<std::string, std::string> seen;
    std::ifstream f(o.t.path("rec"));
    for (std::string l; std::getline(f, l);) seen[l.substr(0, l.find('='))] = l.substr(l.find('=') + 1);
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
    EXPECT_EQ("0000000000000000", seen["SigBlk"]);
    // The C library keeps the signals below SIGRTMIN above 31 for itself: no
    // program can set them, so whatever the test's own parent left there is
    // not looked at.
    ASSERT_FALSE(seen["SigIgn"].empty());
    unsigned long long ign = std::stoull(seen["SigIgn"], nullptr, 16);
    for (int s = 32; s < SIGRTMIN; s++) ign &= ~(1ULL << (s - 1));
    EXPECT_EQ(1ULL << (SIGPIPE - 1), ign) << "SIGPIPE alone ignored: " << seen["SigIgn"];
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
        {"xdg-open", "exit 4", true, "the program xdg-open started failed (status 4).",
         "The program xdg-open started failed (status 4); could not open ",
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
        ZVN::_reap_children(true);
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
        ZVN::_reap_children(true);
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
            ZVN::_reap_children(true);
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
        using Clock = std::chrono::steady_clock;
        auto until = [](auto done, int ms) {
            const auto limit = Clock::now() + std::chrono::milliseconds(ms);
            while (!done() && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return done();
        };
        ASSERT_TRUE(until([&] { return !o.t.read("pid").empty(); }, END_WAIT_S * 1000));
        const pid_t pid = pid_t(std::stol(o.t.read("pid")));
        ZVNSYS::TestClock::advance(6000);
        o.go();
        ASSERT_TRUE(until([&] { return process_state(pid) == 'Z' || process_state(pid) == 0; }, END_WAIT_S * 1000))
            << "the stand-in did not end";
        EXPECT_TRUE(until([&] { return process_state(pid) == 0; }, REAPED_WITHIN_MS))
            << "still in the process table as '" << process_state(pid) << "'";
        ZVN::_reap_children(true);
        ZVNSYS::TestClock::disable();
    }
}
