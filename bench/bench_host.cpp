// The window's costs: converting and uploading one dirty row and a full
// screen per look, a full repaint from the terminal to the presented frame,
// and the pump's interval jitter against 6 ms (p50, p99). The idle CPU use
// of the program is bench_idle's, start to first frame bench_start's.
//
// Runs on the display SDL finds ($DISPLAY), else on a virtual X server
// (sdl_front.hpp); each window row's label says which driver and renderer
// it measured.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "core/lcd/zvn_lcd.hpp"
#include "core/lcd/zvn_m5console.hpp"
#include "host/process/zvn_main_state.hpp"
#include "host/sdl2_main/zvn_app_core_sdl.hpp"
#include "host/sdl2_main/zvn_screen_calc.hpp"
#include "bench/anchor.hpp"
#include "bench/sdl_front.hpp"

namespace {

using zvnbench::Front;

void BM_ConvertRow(benchmark::State& st) {
    ZVNARD::LcdScreen lcd(640, 480);
    std::vector<uint32_t> tex(size_t(ZVNSDL::TEX_W) * ZVNSDL::TEX_H);
    int n;
    for (auto _ : st) {
        benchmark::DoNotOptimize(ZVNSDL::convert_row(int(st.range(0)), lcd, 100, tex.data(), ZVNSDL::TEX_W, &n));
        benchmark::ClobberMemory();
    }
    st.SetLabel("look " + std::to_string(st.range(0)));
}
BENCHMARK(BM_ConvertRow)->DenseRange(0, 3);

// Converting and uploading: one dirty row, then all 480.
void BM_ConvertAndUpload(benchmark::State& st) {
    Front f(false);
    f.core()._render_method = int(st.range(1));
    f.core()._render_main_screen_copy_buffer();
    f.core()._upload_changed_rows();
    const int rows = int(st.range(0));
    for (auto _ : st) {
        for (int y = 0; y < rows; y++) M5.Lcd.row_flags[y] = 1;
        f.core()._render_main_screen_copy_buffer();
        f.core()._upload_changed_rows();
    }
    st.SetLabel(std::to_string(rows) + " rows, look " + std::to_string(st.range(1)) + ", " + f.where());
}
BENCHMARK(BM_ConvertAndUpload)->Args({1, 0})->Args({480, 0})->Args({1, 2})->Args({480, 2})->Unit(benchmark::kMicrosecond);

// What a full repaint costs from the terminal to the window: an 80 x 30
// console of 8 x 16 glyphs redrawn into the emulated screen, its rows
// converted in the look, uploaded, copied to the window and presented (the
// program's render pass). Anchor in the same run, the two taking turns at
// going first: a minimal SDL2 window of the same size with the same
// renderer choice presenting a full frame the least way, the picture's part
// of a streaming texture (in the renderer's fastest texel order) updated
// from a ready buffer, copied and presented. Timed on the process's CPU time
// (a renderer's own threads count, a loaded machine's preemptions do not);
// wall_us and anchor_wall_us beside it. Counters: ours and anchor (us),
// ratio; ours against the goal (under 2000 us).
double process_cpu_s() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct MinimalWindow {
    SDL_Window* w = nullptr;
    SDL_Renderer* r = nullptr;
    SDL_Texture* t = nullptr;
    SDL_Rect src{};
    std::vector<uint32_t> picture;
    explicit MinimalWindow(int look) {
        w = SDL_CreateWindow("bench anchor", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
        r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED);
        if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(r, &info);
        const bool abgr = ZVNSDL::texel_order_for(info.name) == ZVNSDL::TEXEL_ABGR;
        t = SDL_CreateTexture(r, abgr ? SDL_PIXELFORMAT_ABGR8888 : SDL_PIXELFORMAT_ARGB8888,
                              SDL_TEXTUREACCESS_STREAMING, ZVNSDL::TEX_W, ZVNSDL::TEX_H);
        const ZVNSDL::Rect s = ZVNSDL::source_rect(look);
        src = {s.x, s.y, s.w, s.h};
        picture.resize(size_t(s.w) * size_t(s.h));
        for (size_t i = 0; i < picture.size(); i++) picture[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    }
    ~MinimalWindow() {
        if (t) SDL_DestroyTexture(t);
        if (r) SDL_DestroyRenderer(r);
        if (w) SDL_DestroyWindow(w);
    }
    MinimalWindow(const MinimalWindow&) = delete;
    MinimalWindow& operator=(const MinimalWindow&) = delete;
    void frame() {
        SDL_UpdateTexture(t, &src, picture.data(), src.w * 4);
        SDL_Rect dst = {0, 0, 640, 480};
        SDL_RenderCopy(r, t, &src, &dst);
        SDL_RenderPresent(r);
    }
};

void BM_FullRepaintWithUpload(benchmark::State& st) {
    Front f(false);
    ZVNFONT::createFontShinonome16_std(10, 0, 0, 0);
    ZVNARD::ZVNTerm_M5_Console con(80, 30, ZVNARD::Rect{0, 0, 640, 480}, &M5);
    con.set_font(10);
    for (int r = 0; r < 30; r++) {
        con << "\x1b[" << (r % 8 + 30) << "m";
        for (int c = 0; c < 39; c++) con << (c % 3 ? "\xE6\xB8\xA9" : "A");
        if (r < 29) con << "\r\n";
    }
    const int look = int(st.range(0));
    f.core()._render_method = look;
    MinimalWindow anchor(look);
    if (!anchor.t) return st.SkipWithError("no anchor window");
    double total = 0, wall = 0, a_total = 0, a_wall = 0;
    bool presented = true, ours_first = true;
    const auto ours = [&] {
        const double c0 = process_cpu_s();
        const auto t0 = std::chrono::steady_clock::now();
        con.refresh_full();
        presented = f.core()._render_pass() && presented;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double d = process_cpu_s() - c0;
        total += d;
        st.SetIterationTime(d);
    };
    const auto minimal = [&] {
        const double c0 = process_cpu_s();
        const auto t0 = std::chrono::steady_clock::now();
        anchor.frame();
        a_wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        a_total += process_cpu_s() - c0;
    };
    for (auto _ : st) {
        if (ours_first) ours(), minimal();
        else minimal(), ours();
        ours_first = !ours_first;
    }
    if (!presented) st.SkipWithError("a repaint presented no frame");
    const double n = double(st.iterations());
    st.counters["wall_us"] = wall / n * 1e6;
    st.counters["anchor_wall_us"] = a_wall / n * 1e6;
    zvnbench::put_anchor(st, total / n * 1e6, a_total / n * 1e6);
    zvnbench::put_goal(st, total / n * 1e6, 2000);
    zvnbench::set_label(st, "CPU us a frame",
                        "look " + std::to_string(look) + ", to the presented frame on the " + f.where() +
                            "; anchor: minimal SDL2 frame");
}
BENCHMARK(BM_FullRepaintWithUpload)->Arg(0)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The pump's pacing rule on SDL's timer: call-to-call intervals.
std::mutex s_lock;
std::vector<double> s_starts;
uint32_t s_prev = 0;
Uint32 pump_probe(Uint32, void*) {
    const uint32_t now = SDL_GetTicks();
    const uint32_t prev = s_prev;
    s_prev = now;
    {
        std::lock_guard<std::mutex> lk(s_lock);
        s_starts.push_back(double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()) * 1000.0);
    }
    return pump_interval_ms(prev, now);
}

void BM_PumpJitter(benchmark::State& st) {
    SDL_Init(SDL_INIT_TIMER);
    std::vector<double> iv;
    for (auto _ : st) {
        s_starts.clear();
        SDL_TimerID t = SDL_AddTimer(10, pump_probe, nullptr);
        SDL_Delay(2000);
        SDL_RemoveTimer(t);
        SDL_Delay(20);
        std::lock_guard<std::mutex> lk(s_lock);
        for (size_t i = 1; i < s_starts.size(); i++) iv.push_back(s_starts[i] - s_starts[i - 1]);
    }
    std::sort(iv.begin(), iv.end());
    if (!iv.empty()) {
        st.counters["p50_ms"] = iv[iv.size() / 2];
        st.counters["p99_ms"] = iv[std::min(iv.size() - 1, iv.size() * 99 / 100)];
        st.counters["passes"] = double(iv.size());
    }
}
BENCHMARK(BM_PumpJitter)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
