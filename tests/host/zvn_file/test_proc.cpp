#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>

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

TEST(Openers, AnOpenerThatCannotStartOrFailsEarlyIsToldOnTheConsole) {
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
        {"fails", "#!/bin/sh\nexit 3\n", 0755, 0, " ended with status 3; the file does not exist.", nullptr},
        {"killed", "#!/bin/sh\nkill -9 $$\n", 0755, 0, " was ended by signal 9.", nullptr},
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
        bool failed;      // the start failed (a status line says why)
    } const cases[] = {
        {"a missing page", true, gone, " ended with status 2; the file does not exist.", false},
        {"a page that is there", true, there, nullptr, false},
        {"a web address", true, "https://example.com/gone.html", " ended with status 2.", false},
        {"no opener, the page there", false, there, ".", true},
        {"no opener, the page missing", false, gone, ".", true},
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
        if (!c.told) {
            EXPECT_EQ("", console);
            continue;
        }
        EXPECT_NE(std::string::npos, console.find(c.path + c.told + "\r\n")) << console;
        EXPECT_EQ(!c.installed, console.find("\"xdg-open\" is not installed") != std::string::npos) << console;
        EXPECT_EQ(std::string::npos, console.find("No such file")) << console;
        const int saved = ZVN::g_lang;
        for (int lang : {1, 0}) {
            ZVN::g_lang = lang;
            const std::string w = r.words();
            if (!c.failed) EXPECT_EQ("", w);
            else if (lang == 1) EXPECT_EQ("xdg-open is not installed; could not open " + c.path, w);
            else EXPECT_EQ("xdg-open がインストールされていません。開けません: " + c.path, w);
        }
        ZVN::g_lang = saved;
    }
}

TEST(Openers, AFailureAfterTheEarlyTimeIsNotTold) {
    // The opener (a browser it became) fails long after it was started.
    ZVNSYS::TestClock::enable(1000);
    TempTree t;
    EnvGuard path_guard("PATH");
    t.file("bin/xdg-open", "#!/bin/sh\nwhile [ ! -e '" + t.path("go") + "' ]; do sleep 0.01; done\nexit 1\n");
    ::chmod(t.path("bin/xdg-open").c_str(), 0755);
    // The system's folders after it: its loop needs sleep.
    ::setenv("PATH", (t.path("bin") + ":" + path_guard.old).c_str(), 1);
    zvntest::ConsoleCapture capture;
    EXPECT_FALSE(ZVN::shell_open_default(L"/d/x.html", nullptr).failed());
    ZVNSYS::TestClock::advance(ZVN::OPENER_EARLY_MS);
    t.file("go", "");
    ZVN::_reap_children(true);
    EXPECT_EQ("", capture.text());
    ZVNSYS::TestClock::disable();
}
