// Start to first frame, seen from outside the process: the time from just
// before the exec of zvnkestra to the first picture on its window (the first
// look at the window that shows anything but the black of the empty
// display), on a virtual X server started once for the run. Anchor in the
// same run, started and watched the same way: the minimal SDL2 program
// (sdl_minimal.cpp). Both with -E 0 and the default renderer, on a
// pseudo-terminal in a fresh HOME; one untimed start of each first, then the
// two take turns at going first. Counters: ours and anchor = the p50 in ms,
// ratio = ours / anchor; the max of each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/anchor.hpp"
#include "bench/xvfb.hpp"
#include "host/process/zvn_main_state.hpp"

// After the rest: X11 defines macros such as None and Bool.
#include "bench/x_run.hpp"

namespace {

using namespace zvnbench;

// The virtual X server and this process's connection to it.
struct XServer : VirtualX {
    Display* d = display.empty() ? nullptr : XOpenDisplay(display.c_str());
    ~XServer() {
        if (d) XCloseDisplay(d);
    }
};

// Whether the window shows any pixel that is not black.
bool shows_something(Display* d, Window w, int width, int height) {
    XImage* img = XGetImage(d, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img) return false;
    bool any = false;
    if (img->bits_per_pixel == 32) {
        for (int y = 0; y < img->height && !any; y++) {
            const auto* row = reinterpret_cast<const uint32_t*>(img->data + size_t(y) * size_t(img->bytes_per_line));
            for (int x = 0; x < img->width; x++)
                if (row[x] & 0xFFFFFF) {
                    any = true;
                    break;
                }
        }
    } else {
        for (int y = 0; y < img->height && !any; y++)
            for (int x = 0; x < img->width && !any; x++) any = (XGetPixel(img, x, y) & 0xFFFFFF) != 0;
    }
    XDestroyImage(img);
    return any;
}

// One start: ms from before the exec to the first picture, -1 when none
// came within 30 s. The program is ended and its window gone on return.
double start_to_frame(XServer& x, const fs::path& home, const std::string& program, const std::string& title) {
    Display* d = x.d;
    int master = -1;
    const auto t0 = Clock::now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        setenv("DISPLAY", x.display.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("TERM", "xterm", 1);
        execl(program.c_str(), program.c_str(), "-E", "0", (char*)nullptr);
        _exit(127);
    }
    if (pid < 0) return -1;
    fcntl(master, F_SETFL, O_NONBLOCK);
    double ms = -1;
    char b[4096];
    const auto end = t0 + std::chrono::seconds(30);
    while (Clock::now() < end) {
        while (read(master, b, sizeof b) > 0) {
        }
        // Looked up afresh each time: SDL may make the window anew for its
        // renderer.
        XWindowAttributes a;
        const Window w = zvntest::window_named(d, DefaultRootWindow(d), title);
        if (w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && shows_something(d, w, a.width, a.height)) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
        usleep(500);
    }
    end_session(pid, master, pid);
    close(master);
    // The next start looks for a window of its own.
    const auto gone = Clock::now() + std::chrono::seconds(5);
    while (zvntest::window_named(d, DefaultRootWindow(d), title) && Clock::now() < gone) usleep(2000);
    return ms;
}

void BM_StartToFirstFrame(benchmark::State& state) {
    XServer x;
    if (!x.d) return state.SkipWithError("no virtual X server");
    const fs::path dir = fs::temp_directory_path() / ("zvn_start_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "ours");
    fs::create_directories(dir / "anchor");
    const auto ours_start = [&] { return start_to_frame(x, dir / "ours", ZVN_PROGRAM, window_title()); };
    const auto anchor_start = [&] { return start_to_frame(x, dir / "anchor", ZVN_SDL_MINIMAL, MINIMAL_TITLE); };
    std::vector<double> ours, anchor;
    bool ok = ours_start() >= 0 && anchor_start() >= 0; // files and libraries into the cache
    bool ours_first = true;
    for (auto _ : state) {
        if (!ok) break;
        double a, b;
        if (ours_first) {
            a = ours_start();
            b = anchor_start();
        } else {
            b = anchor_start();
            a = ours_start();
        }
        ours_first = !ours_first;
        ok = a >= 0 && b >= 0;
        ours.push_back(a);
        anchor.push_back(b);
        state.SetIterationTime(a / 1e3);
    }
    fs::remove_all(dir);
    if (!ok) return state.SkipWithError("no first frame within 30 s");
    std::sort(ours.begin(), ours.end());
    std::sort(anchor.begin(), anchor.end());
    put_anchor(state, ours[ours.size() / 2], anchor[anchor.size() / 2]);
    state.counters["ours_max"] = ours.back();
    state.counters["anchor_max"] = anchor.back();
    zvnbench::set_label(state, "p50 ms from exec", "anchor: minimal SDL2 window");
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
