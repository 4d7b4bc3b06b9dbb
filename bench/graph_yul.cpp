// The accelerometer tab's redraw with three 256-point spectra and 1536 trace
// points (512 samples of three axes). Goal: under 2 ms per redraw, so that a
// redraw after every pass that released samples keeps up.
//
// Anchor in the same run, the two taking turns at going first: the least a
// redraw needs, the graph area filled with 1536 trace segments drawn, and
// three bare FFTW transforms of 256 points (the same complex plan, size and
// FFTW_ESTIMATE flag as the screen's, each input filled from one axis).
// Counters: ours, anchor (us a redraw), ratio = ours / anchor, ours against
// the goal (under 2000 us); draw_us and fftw_us are the anchor's two parts.
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <memory>

#include "apps/graph/scr_yul_fifo.hpp"
#include "bench/anchor.hpp"
#include "host/zvn_file/zvn_cwd.hpp"

namespace {

using Scr = App_Graph::SCR_YUL_FIFO;
using Clock = std::chrono::steady_clock;
double us_since(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

struct Screen {
    std::unique_ptr<App_Graph> app = std::make_unique<App_Graph>(-1);
    std::unique_ptr<Scr> scr;
    Screen() {
        // No CSV file: the log folder does not exist.
        ZVN::the_cwd._dir_log.resize(0);
        ZVN::the_cwd._dir_log << L"/nonexistent/zvn-bench";
        app->setup_screen();
        scr = std::make_unique<Scr>(*app);
        scr->setup();
        Scr& s = *scr;
        s._N = 256;
        s._D = 1;
        const int slot = s.locate_data_buffer(0x863ABCDE, true);
        Scr::Queue& h = *s._slots[slot].disp;
        for (int i = 0; i < 5120; i++) {
            const double t = 2 * M_PI * i / 32;
            h._push(Scr::XYZT{int(800 * std::sin(t)), int(400 * std::cos(3 * t)), 1000 + (i % 50), uint32_t(1000 + 10 * i),
                              1000, uint16_t(i)});
        }
    }
};

// The graph area and its trace segments.
void area_and_trace() {
    ZVNARD::LcdScreen& lcd = M5.Lcd;
    lcd.fillRect(0, 40, 512, 400, ZVNARD::RGBA(248, 248, 248));
    for (int a = 0; a < 3; a++)
        for (int i = 1; i < 512; i++)
            lcd.drawLine(511 - i, 240 + (i * 7 + a * 40) % 100, 512 - i, 240 + ((i - 1) * 7 + a * 40) % 100,
                         ZVNARD::RGBA(248, 0, 0));
    benchmark::ClobberMemory();
}

// Three axes through one FFTW plan, as FFTW is meant to be used: planned
// once, the input filled, executed.
struct BareFftw {
    static constexpr int N = 256;
    fftw_complex* in = fftw_alloc_complex(N);
    fftw_complex* out = fftw_alloc_complex(N);
    fftw_plan plan = fftw_plan_dft_1d(N, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    double axes[3][N];
    BareFftw() {
        for (int a = 0; a < 3; a++)
            for (int i = 0; i < N; i++) axes[a][i] = std::sin(2 * M_PI * i / 32 * (a + 1));
    }
    ~BareFftw() {
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
    BareFftw(const BareFftw&) = delete;
    BareFftw& operator=(const BareFftw&) = delete;
    void run() {
        for (int a = 0; a < 3; a++) {
            for (int i = 0; i < N; i++) {
                in[i][0] = axes[a][i];
                in[i][1] = 0;
            }
            fftw_execute(plan);
            benchmark::DoNotOptimize(out[1][0]);
        }
    }
};

void BM_UpdateScreen(benchmark::State& st) {
    Screen s;
    BareFftw fft;
    double ours = 0, draw = 0, spectra = 0;
    bool ours_first = true;
    const auto redraw = [&] {
        const auto t0 = Clock::now();
        s.scr->update_screen();
        benchmark::DoNotOptimize(s.scr->_mag[0][1]);
        const double us = us_since(t0);
        ours += us;
        st.SetIterationTime(us / 1e6);
    };
    const auto anchor = [&] {
        auto t0 = Clock::now();
        area_and_trace();
        draw += us_since(t0);
        t0 = Clock::now();
        fft.run();
        spectra += us_since(t0);
    };
    for (auto _ : st) {
        if (ours_first) {
            redraw();
            anchor();
        } else {
            anchor();
            redraw();
        }
        ours_first = !ours_first;
    }
    if (!s.scr->_b_valid || s.scr->_L != 512) st.SkipWithError("no spectrum over 512 samples");
    const double n = double(st.iterations());
    zvnbench::put_anchor(st, ours / n, (draw + spectra) / n);
    zvnbench::put_goal(st, ours / n, 2000);
    st.counters["draw_us"] = draw / n;
    st.counters["fftw_us"] = spectra / n;
    zvnbench::set_label(st, "us a redraw", "anchor: area, trace and bare FFTW");
}
BENCHMARK(BM_UpdateScreen)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
