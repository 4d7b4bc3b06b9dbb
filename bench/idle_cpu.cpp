// CPU use of zvnkestra itself while nothing changes on its screen: the real
// program on a virtual X display (xvfb-run), with the OpenGL renderer (Mesa's
// software rasteriser here) and with SDL's software renderer, each measured
// over 10 s focused, unfocused and with its window unmapped (as minimised).
// Beside it in the same run, measured the same way: the minimal SDL2
// program (sdl_minimal.cpp: a same-size window, one frame presented, then
// waiting for events) with the same renderer; the two take turns at going
// first. It waits without waking, so its share is next to 0 and no ratio
// is made of it. Counters: each state's share of a core in per cent, of
// both; ours against goal (focused, under 3 %) and ours_minimised against
// goal_minimised (under 1 %).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/anchor.hpp"
#include "host/process/zvn_main_state.hpp"

// After the rest: X11 defines macros such as None and Bool.
#include "bench/x_run.hpp"

namespace {

using zvnbench::Run;

struct Shares {
    double focused = -1, unfocused = -1, minimised = -1;
};

constexpr int SECONDS = 10;

// The three shares of one program; false when its window did not appear.
bool idle_shares(const std::string& program, const std::string& title, int driver, const char* tag, Shares& out) {
    Run r(program, "-E 0 -R " + std::to_string(driver), title, tag + std::to_string(driver));
    Display* d = nullptr;
    const Window w = r.wait_window(d);
    if (!w) {
        if (d) XCloseDisplay(d);
        return false;
    }
    r.wait_ms(2000); // start-up drawing settles
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XFlush(d);
    r.wait_ms(500);
    out.focused = r.cpu_pct(SECONDS);
    XSetInputFocus(d, PointerRoot, RevertToParent, CurrentTime);
    XFlush(d);
    r.wait_ms(500);
    out.unfocused = r.cpu_pct(SECONDS);
    XUnmapWindow(d, w);
    XFlush(d);
    r.wait_ms(500);
    out.minimised = r.cpu_pct(SECONDS);
    XCloseDisplay(d);
    return true;
}

void BM_IdleCpuProgram(benchmark::State& state) {
    const int driver = int(state.range(0));
    Shares ours, anchor;
    for (auto _ : state) {
        const auto program = [&] { return idle_shares(ZVN_PROGRAM, window_title(), driver, "ours", ours); };
        const auto minimal = [&] {
            return idle_shares(ZVN_SDL_MINIMAL, zvnbench::MINIMAL_TITLE, driver, "anchor", anchor);
        };
        // Each driver starts with the other one.
        const bool ok = driver == 1 ? program() && minimal() : minimal() && program();
        if (!ok) {
            state.SkipWithError("a window did not appear");
            return;
        }
        state.SetIterationTime(6.0 * SECONDS);
    }
    state.counters["focused_pct"] = ours.focused;
    state.counters["unfocused_pct"] = ours.unfocused;
    state.counters["minimised_pct"] = ours.minimised;
    state.counters["minimal_focused_pct"] = anchor.focused;
    state.counters["minimal_unfocused_pct"] = anchor.unfocused;
    state.counters["minimal_minimised_pct"] = anchor.minimised;
    zvnbench::put_goal(state, ours.focused, 3);
    zvnbench::put_goal(state, ours.minimised, 1, "minimised");
    zvnbench::set_label(state, "% of a core",
                        std::string(driver == 1 ? "opengl" : "software") +
                            " renderer, focused (goal < 3 %) and minimised (goal < 1 %)");
}
BENCHMARK(BM_IdleCpuProgram)->Arg(1)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
