#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_proc.hpp"
#include "tests/host/zvn_file/fixture.hpp"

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
