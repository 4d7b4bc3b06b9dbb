// CPU use of zvnkestra itself while nothing changes on its screen: the real
// program on a virtual X display (xvfb-run), with the OpenGL renderer (Mesa's
// software rasteriser here) and with SDL's software renderer, each measured
// over 10 s focused, unfocused and with its window unmapped (as minimised).
// Anchor: 5 % of a core (x_anchor = focused share / 5 %); goals: under 3 %
// focused, under 1 % minimised.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/process/zvn_main_state.hpp"

// After the rest: X11 defines macros such as None and Bool.
#include "tests/support/x11_window.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string read_text(const fs::path& p) {
    std::ifstream f(p);
    std::string s;
    std::getline(f, s);
    return s;
}

// Clock ticks of user and system time of a process, -1 when it is gone.
long cpu_ticks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), {});
    const size_t e = all.rfind(')');
    if (e == std::string::npos) return -1;
    unsigned long ut = 0, st = 0;
    // Fields after the name: state, then 10 more before utime and stime.
    if (std::sscanf(all.c_str() + e + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st) != 2)
        return -1;
    return long(ut + st);
}

// xvfb-run with the program on a pseudo-terminal (its console mirror), in
// a fresh HOME; the display and the program's pid come back through files.
struct Run {
    fs::path dir;
    pid_t runner = -1;
    int master = -1;
    pid_t pid = -1;
    std::string display;

    explicit Run(int driver) {
        dir = fs::temp_directory_path() / ("zvn_idle_" + std::to_string(getpid()) + "_" + std::to_string(driver));
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        const std::string script = "echo $DISPLAY > '" + (dir / "display").string() + "'; echo $$ > '" +
                                   (dir / "pid").string() + "'; exec '" ZVN_PROGRAM "' -E 0 -R " +
                                   std::to_string(driver);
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
        if (pid > 0) kill(pid, SIGINT);
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (runner > 0 && waitpid(runner, nullptr, WNOHANG) == 0 && Clock::now() < end) wait_ms(50);
        if (runner > 0 && waitpid(runner, nullptr, WNOHANG) == 0) {
            if (pid > 0) kill(pid, SIGKILL);
            kill(runner, SIGKILL);
            waitpid(runner, nullptr, 0);
        }
        if (master >= 0) close(master);
        fs::remove_all(dir);
    }
    // Waits while draining the program's console output.
    void wait_ms(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        char b[4096];
        while (Clock::now() < end) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 20) > 0)
                while (read(master, b, sizeof b) > 0) {
                }
        }
    }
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
            if (Window w = zvntest::window_named(d, DefaultRootWindow(d), window_title())) return w;
        }
        return 0;
    }
    // Share of one core used over the time, in per cent.
    double cpu_pct(int seconds) {
        const long t0 = cpu_ticks(pid);
        const auto c0 = Clock::now();
        wait_ms(seconds * 1000);
        const long t1 = cpu_ticks(pid);
        const double wall = std::chrono::duration<double>(Clock::now() - c0).count();
        if (t0 < 0 || t1 < 0) return -1;
        return double(t1 - t0) / double(sysconf(_SC_CLK_TCK)) / wall * 100.0;
    }
};

void BM_IdleCpuProgram(benchmark::State& state) {
    const int driver = int(state.range(0));
    constexpr int SECONDS = 10;
    for (auto _ : state) {
        Run r(driver);
        Display* d = nullptr;
        const Window w = r.wait_window(d);
        if (!w) {
            state.SkipWithError("the program's window did not appear");
            if (d) XCloseDisplay(d);
            return;
        }
        r.wait_ms(2000); // start-up drawing settles
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XFlush(d);
        r.wait_ms(500);
        const double focused = r.cpu_pct(SECONDS);
        XSetInputFocus(d, PointerRoot, RevertToParent, CurrentTime);
        XFlush(d);
        r.wait_ms(500);
        const double unfocused = r.cpu_pct(SECONDS);
        XUnmapWindow(d, w);
        XFlush(d);
        r.wait_ms(500);
        const double minimised = r.cpu_pct(SECONDS);
        XCloseDisplay(d);
        state.SetIterationTime(3.0 * SECONDS);
        state.counters["focused_pct"] = focused;
        state.counters["unfocused_pct"] = unfocused;
        state.counters["minimised_pct"] = minimised;
        state.counters["x_anchor"] = focused / 5.0;
    }
    state.SetLabel(std::string(driver == 1 ? "opengl" : "software") +
                   " renderer; anchor 5 %, goals focused < 3 %, minimised < 1 %");
}
BENCHMARK(BM_IdleCpuProgram)->Arg(1)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
