// The accelerometer tab's redraw with three 256-point spectra and 1536 trace
// points (512 samples of three axes). Goal: under 2 ms per redraw, so that a
// redraw after every pass that released samples keeps up.
//
// Anchors in the same run: the drawing every redraw needs at the least (the
// graph area filled and 1536 trace segments), and the three spectra done as
// a direct DFT instead of FFTW.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <memory>

#include "apps/graph/scr_yul_fifo.hpp"
#include "host/zvn_file/zvn_cwd.hpp"

namespace {

using Scr = App_Graph::SCR_YUL_FIFO;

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

void BM_UpdateScreen(benchmark::State& st) {
    Screen s;
    for (auto _ : st) {
        s.scr->update_screen();
        benchmark::DoNotOptimize(s.scr->_mag[0][1]);
    }
    if (!s.scr->_b_valid || s.scr->_L != 512) st.SkipWithError("no spectrum over 512 samples");
    st.counters["goal_ms"] = 2.0;
}
BENCHMARK(BM_UpdateScreen)->Unit(benchmark::kMicrosecond);

void BM_Anchor_AreaAndTraceLines(benchmark::State& st) {
    ZVNARD::LcdScreen& lcd = M5.Lcd;
    for (auto _ : st) {
        lcd.fillRect(0, 40, 512, 400, ZVNARD::RGBA(248, 248, 248));
        for (int a = 0; a < 3; a++)
            for (int i = 1; i < 512; i++)
                lcd.drawLine(511 - i, 240 + (i * 7 + a * 40) % 100, 512 - i, 240 + ((i - 1) * 7 + a * 40) % 100,
                             ZVNARD::RGBA(248, 0, 0));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Anchor_AreaAndTraceLines)->Unit(benchmark::kMicrosecond);

void BM_Anchor_DirectDft3x256(benchmark::State& st) {
    std::complex<double> x[256], out[256];
    for (int i = 0; i < 256; i++) x[i] = std::sin(2 * M_PI * i / 32);
    for (auto _ : st) {
        for (int a = 0; a < 3; a++)
            for (int k = 0; k < 128; k++) {
                std::complex<double> s = 0;
                for (int n = 0; n < 256; n++) s += x[n] * std::polar(1.0, -2 * M_PI * k * n / 256);
                out[k] = s;
            }
        benchmark::DoNotOptimize(out[1]);
    }
}
BENCHMARK(BM_Anchor_DirectDft3x256)->Unit(benchmark::kMicrosecond);

} // namespace
