// The command pipe (zvn_proc.hpp): a shell command's output read line by
// line without blocking, a long line cut, the last line without its end;
// its exit status kept once its output ended or it was closed; its child
// reaped as soon as it ends, even when the pipe was given up first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "host/zvn_file/zvn_proc.hpp"
#include "tests/host/zvn_file/child_fixture.hpp"

using ZVNUTILS::SmplBuf_Byte;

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

// A pipe's child, given up without a wait, is reaped as soon as it ends
// (not left as a zombie until another child starts).
TEST(CmdPipe, AChildGivenUpIsReapedWhenItEnds) {
    pid_t pid = -1;
    {
        ZVN::ZvnCmdPipe p("echo $$; sleep 0.3", 100);
        SmplBuf_Byte line;
        while (p.readline(line, 100) && line.empty()) {
        }
        pid = pid_t(std::stol(text(line)));
    }
    EXPECT_TRUE(within_ms(30000, [&] { return ::kill(pid, 0) != 0; })) << "child " << pid << " left unreaped";
}
