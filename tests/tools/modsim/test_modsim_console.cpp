// The zvnmodsim program as a person starts it: with "&" in an interactive
// shell on a terminal (here a pseudo-terminal), beside the program. Keys
// typed in that shell do not stop it, and brought to the foreground it takes
// its commands.
#include "tests/support/proc_stat.hpp"
#include "tests/support/raw_tty.hpp"
#include "tools/modsim/zvn_modsim.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Reads fd into out until done() holds or the seconds are up.
template <class F>
bool read_until(int fd, std::string& out, int seconds, F&& done) {
    for (const auto end = Clock::now() + std::chrono::seconds(seconds); !done();) {
        if (Clock::now() >= end) return false;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char b[4096];
            const ssize_t r = read(fd, b, sizeof b);
            if (r > 0) out.append(b, size_t(r));
        }
    }
    return true;
}

// An interactive bash on a pseudo-terminal: what it and its jobs wrote.
struct Shell {
    pid_t pid = -1;
    int master = -1;
    std::string out;

    bool start() {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid < 0) return false;
        if (pid == 0) {
            setenv("PS1", "$ ", 1);
            setenv("TERM", "dumb", 1);
            execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
            _exit(127);
        }
        return true;
    }
    void type(const std::string& keys) { (void)!write(master, keys.data(), keys.size()); }
    bool shows(const std::string& text, int seconds = 30) {
        return read_until(master, out, seconds, [&] { return out.find(text) != std::string::npos; });
    }
    // The first match's group 1 of what it showed (waited for).
    std::string find(const char* pattern, int seconds = 30) {
        const std::regex re(pattern);
        std::smatch m;
        read_until(master, out, seconds, [&] { return std::regex_search(out, m, re); });
        return m.size() > 1 ? m[1].str() : "";
    }
    ~Shell() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
};

// The simulator's own pseudo-terminal, as the host opens it.
struct Port {
    int fd = -1;
    std::string got;
    explicit Port(const std::string& name) {
        fd = zvntest::open_raw_tty(name);
    }
    ~Port() {
        if (fd >= 0) close(fd);
    }
    // Sends text; true when the module echoes it.
    bool echoes(const std::string& text) {
        (void)!write(fd, text.data(), text.size());
        return read_until(fd, got, 30, [&] { return got.find(text) != std::string::npos; });
    }
};

char process_state(pid_t pid) {
    const std::optional<zvntest::ProcStat> s = zvntest::proc_stat(pid);
    return s ? s->state : '?';
}

} // namespace

TEST(ModsimProgram, InTheBackgroundOfAShellKeysDoNotStopItAndInTheForegroundItTakesCommands) {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
    char tmpl[] = "/tmp/zvn_modsim_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string dir = tmpl, fifo = dir + "/go", sock = dir + "/sim.sock";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));

    Shell sh;
    ASSERT_TRUE(sh.start());
    ASSERT_TRUE(sh.shows("$ ")) << sh.out;
    sh.type(std::string(ZVN_MODSIM) + " --socket " + sock + " & echo \"job=$!\"\n");
    const std::string job = sh.find("job=([0-9]+)");
    ASSERT_FALSE(job.empty()) << sh.out;
    const pid_t sim = pid_t(std::stol(job));
    const std::string pty = sh.find("pty: (/dev/pts/[0-9]+)");
    ASSERT_FALSE(pty.empty()) << sh.out;

    // A foreground command that does not read the terminal; meanwhile a line
    // is typed, which waits on the terminal for the shell.
    sh.type("cat " + fifo + " > /dev/null\n");
    ASSERT_TRUE(read_until(sh.master, sh.out, 30, [&] {
        const pid_t fg = tcgetpgrp(sh.master);
        return fg > 0 && fg != sh.pid && fg != sim;
    })) << sh.out;
    sh.type("echo typed-$((6 * 7))\n");
    ASSERT_TRUE(sh.shows("echo typed-$((6 * 7))")) << "the terminal did not take the keys: " << sh.out;
    std::ofstream(fifo) << "\n";
    ASSERT_TRUE(sh.shows("typed-42")) << "the shell did not get the typed line: " << sh.out;

    Port port(pty);
    ASSERT_GE(port.fd, 0);
    EXPECT_TRUE(port.echoes("ping")) << "the module does not answer; the simulator's state: " << process_state(sim);
    EXPECT_NE('T', process_state(sim)) << "stopped by the terminal";

    // In the foreground: the commands, then the frames the host sends.
    sh.type("fg\n");
    ASSERT_TRUE(read_until(sh.master, sh.out, 30, [&] { return tcgetpgrp(sh.master) == sim; })) << sh.out;
    const size_t before = sh.out.size();
    sh.type("frames on\n");
    // The terminal's echo of the line, then the simulator's answer.
    ASSERT_TRUE(read_until(sh.master, sh.out, 30, [&] {
        const size_t first = sh.out.find("frames on\r\n", before);
        return first != std::string::npos && sh.out.find("frames on\r\n", first + 1) != std::string::npos;
    })) << sh.out;
    const uint8_t cmd[] = {0x78, 0x80, 0x01, 0x02};
    EXPECT_TRUE(port.echoes(ZVNMODSIM::ascii_frame(cmd, sizeof cmd)));
    EXPECT_TRUE(sh.shows("frame from host: 78 80 01 02")) << sh.out;
    sh.type("quit\n");
    EXPECT_TRUE(read_until(sh.master, sh.out, 30, [&] { return kill(sim, 0) != 0; })) << "quit did not end it";

    sh.type("exit\n");
    int st = 0;
    EXPECT_TRUE(read_until(sh.master, sh.out, 30, [&] { return waitpid(sh.pid, &st, WNOHANG) == sh.pid; }));
    sh.pid = -1;
    if (kill(sim, 0) == 0) kill(sim, SIGKILL);
    std::system(("rm -rf '" + dir + "'").c_str());
}
