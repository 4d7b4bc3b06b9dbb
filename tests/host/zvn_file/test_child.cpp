// Children and their one watcher (zvn_child.hpp): what make passed down
// to the program left out of every child's environment, the build's
// variables and its C locale for the build alone, standard input from
// /dev/null and no descriptor beyond the standard three, a status that
// could not be learned never taken as a success; and the watcher going on
// past a hook that throws and a poll that fails.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/utils/zvn_lang.hpp"
#include "host/process/zvn_main_state.hpp"
#include "host/zvn_file/zvn_child.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_opener.hpp"
#include "host/zvn_file/zvn_proc.hpp"
#include "tests/host/zvn_file/child_fixture.hpp"
#include "tests/support/console_capture.hpp"
#include "tests/support/locale_env.hpp"
#include "tests/support/make_env_guard.hpp"

TEST(Children, WhatMakePassesDownIsFoundInTheEnvironment) {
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

TEST(Children, AChildOfAProgramStartedByMakeSeesNoneOfMakesVariables) {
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

// An opener gets the environment the program was started with, less what
// make passed down and the locale the program took for itself; the build
// alone gets the build's variables, and another command gets what an
// opener gets.
TEST(Children, TheBuildsVariablesGoToTheBuildOnly) {
    const zvntest::MakeEnvGuard make_vars;
    EnvGuard root("KQSDK_ROOT"), lib("KQSDK_ZVNNET_LIBSRC"), jobs("KQSDK_MAKE_JOBS");
    const zvntest::LocaleEnv locale(zvntest::LocaleVars{{"LANG", "ja_JP.UTF-8"}});
    ::setenv("KQSDK_ROOT", "/users/own/sdk/", 1);
    ::unsetenv("KQSDK_ZVNNET_LIBSRC");
    ::unsetenv("KQSDK_MAKE_JOBS");
    const StandIn o("#!/bin/sh\nenv > '@DIR@/env'\n");
    // Start-up: the SDK variables exported into our own environment, the
    // user's LANG kept there.
    testing::internal::CaptureStderr();
    ZVN::the_cwd.begin();
    testing::internal::GetCapturedStderr();
    ZVN::the_cwd.set_kqsdk_env(5, false);
    ASSERT_STREQ("ja_JP.UTF-8", std::getenv("LANG"));
    const std::string sdk_root = ZVN::the_cwd.env_value("KQSDK_ROOT");

    auto vars = [](const std::vector<std::string>& lines) {
        std::map<std::string, std::string> m;
        for (std::string l : lines) {
            if (!l.empty() && l.back() == '\n') l.pop_back();
            const std::string n = l.substr(0, l.find('='));
            if (n.compare(0, 3, "LC_") == 0 || n == "LANG" || n.compare(0, 6, "KQSDK_") == 0)
                m[n] = l.substr(l.find('=') + 1);
        }
        return m;
    };
    using M = std::map<std::string, std::string>;
    const M users = {{"LANG", "ja_JP.UTF-8"}, {"KQSDK_ROOT", "/users/own/sdk/"}};
    {
        SCOPED_TRACE("the build");
        ZVN::ZvnCmdPipe p("env", 4095, o.t.path().c_str());
        const M got = vars(all_lines(p));
        EXPECT_EQ("C", got.count("LANG") ? got.at("LANG") : "");
        EXPECT_EQ("C", got.count("LC_ALL") ? got.at("LC_ALL") : "");
        EXPECT_EQ("-j5", got.count("KQSDK_MAKE_JOBS") ? got.at("KQSDK_MAKE_JOBS") : "");
        EXPECT_EQ(sdk_root, got.count("KQSDK_ROOT") ? got.at("KQSDK_ROOT") : "");
        EXPECT_EQ(1u, got.count("KQSDK_ZVNNET_LIBSRC"));
    }
    {
        SCOPED_TRACE("another command");
        ZVN::ZvnCmdPipe p("env", 4095);
        EXPECT_EQ(users, vars(all_lines(p)));
    }
    {
        SCOPED_TRACE("an opener");
        ASSERT_FALSE(ZVN::shell_open_default(L"/d/x.html", nullptr).failed());
        ZVN::_wait_for_openers();
        std::vector<std::string> lines;
        std::ifstream f(o.t.path("env"));
        for (std::string l; std::getline(f, l);) lines.push_back(l);
        EXPECT_EQ(users, vars(lines));
    }
}

// Whatever the user's locale says over LANG (LC_ALL, LC_MESSAGES, as some
// desktops set them), the build's messages come in the C locale, the one
// whose lines the build screen reads; every other child keeps the user's.
TEST(Children, TheBuildAloneHasItsMessagesInTheCLocale) {
    const StandIn o("#!/bin/sh\nlocale > '@DIR@/locale' 2>/dev/null\n");
    // The locale of messages, as a program started there finds it.
    auto messages = [](const std::vector<std::string>& locale_lines) {
        for (std::string l : locale_lines) {
            if (l.compare(0, 12, "LC_MESSAGES=") != 0) continue;
            l.erase(0, 12);
            l.erase(std::remove_if(l.begin(), l.end(), [](char c) { return c == '"' || c == '\n'; }), l.end());
            return l;
        }
        return std::string("?");
    };
    EnvGuard lang("LANG"), all("LC_ALL"), msgs("LC_MESSAGES");
    for (const char* var : {"LC_ALL", "LC_MESSAGES"}) {
        SCOPED_TRACE(var);
        ::setenv("LANG", "C", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv(var, "ja_JP.UTF-8", 1);
        ZVN::ZvnCmdPipe build("locale 2>/dev/null", 4095, o.t.path().c_str());
        EXPECT_EQ("C", messages(all_lines(build))) << "the build";
        ZVN::ZvnCmdPipe other("locale 2>/dev/null", 4095);
        EXPECT_EQ("ja_JP.UTF-8", messages(all_lines(other))) << "another command";
        ASSERT_FALSE(ZVN::shell_open_default(L"/d/x.html", nullptr).failed());
        ZVN::_wait_for_openers();
        std::vector<std::string> lines;
        std::ifstream f(o.t.path("locale"));
        for (std::string l; std::getline(f, l);) lines.push_back(l);
        EXPECT_EQ("ja_JP.UTF-8", messages(lines)) << "an opener";
    }
}

// Every child, whatever its kind: standard input from /dev/null, no
// descriptor beyond the standard three, even one someone else opened
// without close-on-exec.
TEST(Children, InputAndDescriptors) {
    int leak = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leak, 3);
    const char* cmd = "readlink /proc/$$/fd/0; ls /proc/$$/fd";
    const std::vector<std::string> want = {"/dev/null\n", "0\n", "1\n", "2\n"};
    ZVN::ZvnCmdPipe plain(cmd, 4095);
    EXPECT_EQ(want, all_lines(plain));
    ZVN::ZvnCmdPipe build(cmd, 4095, "/");
    EXPECT_EQ(want, all_lines(build));
    ::close(leak);
}

// Started by a parent that left SIGCHLD ignored, the kernel reaps every
// child itself: no status can be learned, and none is taken as a success.
// Start-up puts SIGCHLD back to its default, and the statuses are known.
TEST(Children, AStatusThatCouldNotBeLearnedIsNeverASuccess) {
    struct sigaction ign = {}, old;
    ign.sa_handler = SIG_IGN;
    ASSERT_EQ(0, ::sigaction(SIGCHLD, &ign, &old));
    const StandIn o("#!/bin/sh\n@HOLD@\nexit $(cat '@DIR@/status')\n");
    const int saved = ZVN::g_lang;
    ZVN::g_lang = 1;
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "SIGCHLD put back to its default" : "SIGCHLD ignored");
        if (reset) default_child_signal();
        for (int code : {0, 3}) {
            SCOPED_TRACE(code);
            ZVN::ZvnCmdPipe closed(("exit " + std::to_string(code)).c_str(), 100);
            const int st = closed._close();
            ZVN::ZvnCmdPipe read_out(("exit " + std::to_string(code)).c_str(), 100);
            all_lines(read_out);
            for (int got : {st, read_out.exit_status()}) {
                if (reset) {
                    EXPECT_TRUE(WIFEXITED(got) && WEXITSTATUS(got) == code) << got;
                } else {
                    EXPECT_EQ(ZVN::ZvnCmdPipe::STATUS_UNKNOWN, got);
                }
            }
            o.t.file("status", std::to_string(code));
            zvntest::ConsoleCapture capture;
            ZVN::OpenerWatch watch;
            watch.add(ZVN::shell_open_default(L"/d/x.html", nullptr));
            o.go();
            ZVN::_wait_for_openers();
            std::filesystem::remove(o.t.path("go"));
            const std::string told = capture.text(), words = watch.take_failure();
            if (!reset) {
                EXPECT_EQ("The opener \"xdg-open\" may not have opened /d/x.html: its exit status could not be "
                          "learned.\r\n",
                          told);
                EXPECT_EQ("The exit status of xdg-open could not be learned; it may not have opened /d/x.html", words);
            } else if (code == 3) {
                EXPECT_NE(std::string::npos, told.find("(xdg-open status 3)")) << told;
                EXPECT_NE(std::string::npos, words.find("(xdg-open status 3)")) << words;
            } else {
                EXPECT_EQ("", told);
                EXPECT_EQ("", words);
            }
        }
    }
    ZVN::g_lang = saved;
    ::sigaction(SIGCHLD, &old, nullptr);
}

namespace {

const char* const EXIT_5[] = {"/bin/sh", "-c", "exit 5", nullptr};

// A pipe whose read end the watcher reads: each byte that comes is counted.
struct WatchedPipe {
    int fds[2] = {-1, -1};
    std::shared_ptr<std::atomic<int>> bytes = std::make_shared<std::atomic<int>>(0);
    WatchedPipe() {
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        ZVN::watch_output(fds[0], [fd = fds[0], bytes = bytes] {
            char b[64];
            const ssize_t n = ::read(fd, b, sizeof b);
            if (n > 0) *bytes += int(n);
            return n > 0;
        });
    }
    ~WatchedPipe() { ::close(fds[1]); } // the watcher closes its end
};

// The English words of the console lines.
struct English {
    int saved = ZVN::g_lang;
    English() { ZVN::g_lang = 1; }
    ~English() { ZVN::g_lang = saved; }
};

} // namespace

// A hook that throws (memory short, say) ends only its own handling, said
// on the console with what was thrown: a child whose end's hook threw still
// counts as ended, with its status; a pipe whose reader threw is closed;
// and the children and pipes after them are watched as ever.
TEST(ChildWatcher, AThrowInAHookIsSaidAndEndsOnlyThatHandling) {
    const English english;
    zvntest::ConsoleCapture capture;
    ZVN::ChildHooks throws;
    throws.ended = [](const ZVN::ChildEnd&) { throw std::bad_alloc(); };
    const std::shared_ptr<const ZVN::ChildEnd> first = ZVN::spawn_child(EXIT_5, ZVN::SpawnOptions(), throws);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->wait(60000));
    EXPECT_EQ(std::optional<int>(5 << 8), first->status());

    int p[2];
    ASSERT_EQ(0, ::pipe2(p, O_CLOEXEC));
    ZVN::watch_output(p[0], []() -> bool { throw std::runtime_error("no room for it"); });
    ASSERT_EQ(1, ::write(p[1], "x", 1));
    // Closed: its write end has no reader left.
    EXPECT_TRUE(within_ms(60000, [&] {
        struct pollfd w = {p[1], POLLOUT, 0};
        return ::poll(&w, 1, 0) == 1 && (w.revents & POLLERR);
    })) << "the pipe whose reader threw stays open";
    ::close(p[1]);

    // The watcher goes on.
    std::atomic<bool> hook_ran{false};
    ZVN::ChildHooks plain;
    plain.ended = [&](const ZVN::ChildEnd&) { hook_ran = true; };
    const std::shared_ptr<const ZVN::ChildEnd> second = ZVN::spawn_child(EXIT_5, ZVN::SpawnOptions(), plain);
    ASSERT_TRUE(second);
    EXPECT_TRUE(within_ms(60000, [&] { return hook_ran.load(); })) << "a later child's end was not handled";
    const WatchedPipe later;
    ASSERT_EQ(1, ::write(later.fds[1], "y", 1));
    EXPECT_TRUE(within_ms(60000, [&] { return *later.bytes == 1; })) << "a later pipe was not read";

    const std::string console = capture.text();
    EXPECT_EQ("The child watcher could not finish handling the end of process " + std::to_string(first->pid()) +
                  " (std::bad_alloc); it goes on watching the other children.\r\n"
                  "The child watcher could not read a child's output (no room for it); it stopped reading that "
                  "output and goes on watching the others.\r\n",
              console);
}

namespace {

std::atomic<bool> s_poll_fails{false};
std::atomic<int> s_failed_polls{0};

// poll(2), or a failure as of a kernel short of memory while s_poll_fails.
int failing_poll(struct pollfd* fds, nfds_t n, int timeout) {
    if (!s_poll_fails) return ::poll(fds, n, timeout);
    s_failed_polls++;
    errno = ENOMEM;
    return -1;
}

// The watcher's poll replaced while it lives.
struct FailingPoll {
    FailingPoll() {
        s_poll_fails = true;
        ZVN::_child_watcher_poll(failing_poll);
    }
    ~FailingPoll() { ZVN::_child_watcher_poll(nullptr); }
};

} // namespace

// A poll that fails and goes on failing (the kernel short of memory) is
// said once on the console and waited on, never tried again at once: the
// children are still reaped, looked at every NO_PIDFD_POLL_MS, the pipes
// wait, and once poll works again they are read.
TEST(ChildWatcher, APollThatFailsIsSaidOnceAndWaitedOn) {
    const English english;
    zvntest::ConsoleCapture capture;
    const auto since = std::chrono::steady_clock::now();
    const FailingPoll failing;
    const WatchedPipe pipe; // wakes the watcher into the failing poll
    ASSERT_EQ(1, ::write(pipe.fds[1], "x", 1));
    const std::shared_ptr<const ZVN::ChildEnd> child = ZVN::spawn_child(EXIT_5, ZVN::SpawnOptions());
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->wait(60000)) << "not reaped while poll fails";
    EXPECT_EQ(std::optional<int>(5 << 8), child->status());
    ASSERT_TRUE(within_ms(60000, [] { return s_failed_polls >= 3; }));
    const int failed = s_failed_polls;
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
    EXPECT_LE(failed, 1 + ms / ZVN::NO_PIDFD_POLL_MS) << "tried again without a pause, " << failed << " times in "
                                                      << ms << " ms";
    EXPECT_EQ(0, *pipe.bytes) << "read though no poll said it could be";

    s_poll_fails = false;
    EXPECT_TRUE(within_ms(60000, [&] { return *pipe.bytes == 1; })) << "not read once poll worked again";
    EXPECT_EQ("The child watcher's poll failed (Cannot allocate memory); until it works again, it looks at the "
              "children every 100 ms and their output waits.\r\n",
              capture.text());
}
