#pragma once
// A program run on a virtual X display for the window benchmarks: the
// program (zvnkestra or the minimal SDL2 window beside it) under xvfb-run on
// a pseudo-terminal in a fresh HOME, its CPU time read from /proc.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/task_cpu.hpp"

// After the rest: X11 defines macros such as None and Bool.
#include "tests/support/x11_window.hpp"

namespace zvnbench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string read_text(const fs::path& p) {
    std::ifstream f(p);
    std::string s;
    std::getline(f, s);
    return s;
}

// Waits while draining a pseudo-terminal's output.
inline void drain_ms(int master, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    char b[4096];
    while (Clock::now() < end) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0)
            while (read(master, b, sizeof b) > 0) {
            }
    }
}

// Whether the child leader has ended (left unreaped, so that its process
// group cannot be taken by another process meanwhile), draining the
// pseudo-terminal for up to ms.
inline bool ended_within(pid_t leader, int master, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        siginfo_t si{};
        if (waitid(P_PID, id_t(leader), &si, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
        if (si.si_pid == leader) return true;
        if (Clock::now() >= end) return false;
        drain_ms(master, 20);
    }
}

// Ends what a forkpty child started, however the program under test ends:
// SIGINT to the program (its quit), then SIGTERM and SIGKILL to the whole
// session's process group, so that a display server started beside it goes
// too, also when the leader itself has already ended.
inline void end_session(pid_t leader, int master, pid_t program) {
    if (leader <= 0) return;
    if (program > 0) kill(program, SIGINT);
    if (!ended_within(leader, master, 5000)) {
        kill(-leader, SIGTERM);
        if (!ended_within(leader, master, 2000)) kill(-leader, SIGKILL);
    }
    // What is left of the group (a server whose runner was killed) while
    // the unreaped leader still holds the group's number.
    kill(-leader, SIGTERM);
    waitpid(leader, nullptr, 0);
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (kill(-leader, 0) == 0) {
        if (Clock::now() >= end) {
            kill(-leader, SIGKILL);
            break;
        }
        drain_ms(master, 20);
    }
}

// xvfb-run with the program and its options on a pseudo-terminal (the
// program's console mirror), in a fresh HOME; the display and the program's
// pid come back through files. title: the window's name.
struct Run {
    fs::path dir;
    pid_t runner = -1;
    int master = -1;
    pid_t pid = -1;
    std::string display, title;

    Run(const std::string& program, const std::string& options, std::string window_title, const std::string& tag)
        : title(std::move(window_title)) {
        dir = fs::temp_directory_path() / ("zvn_xrun_" + std::to_string(getpid()) + "_" + tag);
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        const std::string script = "echo $DISPLAY > '" + (dir / "display").string() + "'; echo $$ > '" +
                                   (dir / "pid").string() + "'; exec '" + program + "' " + options;
        runner = forkpty(&master, nullptr, nullptr, nullptr);
        if (runner == 0) {
            setenv("HOME", (dir / "home").c_str(), 1);
            setenv("TERM", "xterm", 1);
            execlp("xvfb-run", "xvfb-run", "-a", "-f", auth().c_str(), "-s", "-screen 0 1280x1024x24", "sh", "-c",
                   script.c_str(), (char*)nullptr);
            _exit(127);
        }
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    // The display's cookie: without it this process may not open the display.
    std::string auth() const { return (dir / "Xauthority").string(); }
    ~Run() {
        end_session(runner, master, pid);
        if (master >= 0) close(master);
        fs::remove_all(dir);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    void wait_ms(int ms) { drain_ms(master, ms); }
    // The program's window on its display, 0 when it did not come.
    Window wait_window(Display*& d) {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end) {
            wait_ms(100);
            if (display.empty()) display = read_text(dir / "display");
            if (pid < 0 && fs::exists(dir / "pid")) pid = pid_t(std::atol(read_text(dir / "pid").c_str()));
            if (display.empty() || pid < 0) continue;
            if (!d) {
                setenv("XAUTHORITY", auth().c_str(), 1);
                d = XOpenDisplay(display.c_str());
            }
            if (!d) continue;
            if (Window w = zvntest::window_named(d, DefaultRootWindow(d), title)) return w;
        }
        return 0;
    }
    // Share of one core used over the time, in per cent.
    double cpu_pct(int seconds) {
        const double t0 = cpu_ns(pid);
        const auto c0 = Clock::now();
        wait_ms(seconds * 1000);
        const double t1 = cpu_ns(pid);
        const double wall = std::chrono::duration<double>(Clock::now() - c0).count();
        if (t0 < 0 || t1 < 0) return -1;
        return std::max(0.0, t1 - t0) / 1e9 / wall * 100.0;
    }
};

// The minimal SDL2 window's name (sdl_minimal.cpp).
constexpr const char* MINIMAL_TITLE = "zvn minimal SDL2 window";

} // namespace zvnbench
