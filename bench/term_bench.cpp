// Bytes per second through the terminal for four kinds of streams beside
// libvterm on the same streams, and the time of LCD console repaints.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/anchor.hpp"
#include "bench/task_cpu.hpp"
#include "core/lcd/zvn_m5console.hpp"
#include "core/term/zvn_term_null.hpp"

#ifdef ZVN_BENCH_VTERM
extern "C" {
#include <vterm.h>
}
#endif

namespace {

enum Stream { ASCII, JAPANESE, ESCAPES, CURSOR, STREAM_KINDS };
const char* const STREAM_NAMES[STREAM_KINDS] = {"ascii", "japanese", "escapes", "cursor moves"};

// About 64 KiB of one kind of terminal output.
const std::string& stream(int kind) {
    static std::string s[STREAM_KINDS];
    std::string& out = s[kind];
    if (!out.empty()) return out;
    int n = 0;
    auto num = [](int v) { return std::to_string(v); };
    while (out.size() < 65536) {
        switch (kind) {
        case ASCII:
            out += "::ts=" + num(n) + " 81FF0102;LQI=168;ID=00;SERIAL=810A1B2C;V=3300 mV OK\r\n";
            break;
        case JAPANESE:
            out += "\xE8\xA8\xAD\xE5\xAE\x9A " + num(n) +
                   ": \xE6\xB8\xA9\xE5\xBA\xA6\xE3\x81\xA8\xE6\xB9\xBF\xE5\xBA\xA6\xE3\x82\x92"
                   "\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xEF\xBD\xB1\xEF\xBD\xB2\r\n";
            break;
        case ESCAPES:
            out += "\x1b[" + num(n % 24 + 1) + ";" + num(n % 70 + 1) + "H\x1b[3" + num(n % 8) + ";1m" + num(n) +
                   "\x1b[0m\x1b[K\x1b[2C*\x1b[A\x1b[1D";
            break;
        default:
            // A screen redrawn in place: positions, short fields, steps
            // forward and back over what is there.
            out += "\x1b[" + num(n % 24 + 1) + ";" + num(n * 7 % 60 + 1) + "H" + num(n % 1000) + "\x1b[" +
                   num(n % 5 + 1) + "Cok\x1b[" + num(n % 3 + 2) + "Dv=" + num(n % 97) + "\x1b[6D#";
            break;
        }
        n++;
    }
    return out;
}

using zvnbench::thread_cpu_s;

// Our terminal and libvterm on the same stream in the same run, taking
// turns at going first, each on the thread's CPU time: bytes per second of
// each and our speed over libvterm's (ours_x_vterm, goal: at least 1.5);
// ours and anchor are the CPU us a stream takes, ratio = ours / anchor.
void BM_TermStream(benchmark::State& state) {
    const int kind = int(state.range(0));
    const std::string& s = stream(kind);
    ZVNTERM::ITermNull t(80, 24);
    double ours = 0;
#ifdef ZVN_BENCH_VTERM
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    double theirs = 0;
#endif
    const auto our_side = [&] {
        const double t0 = thread_cpu_s();
        for (char c : s) t(c);
        benchmark::DoNotOptimize(t.dirty);
        t.clear_dirty();
        const double d = thread_cpu_s() - t0;
        ours += d;
        state.SetIterationTime(d);
    };
#ifdef ZVN_BENCH_VTERM
    const auto vterm_side = [&] {
        const double t0 = thread_cpu_s();
        vterm_input_write(vt, s.data(), s.size());
        benchmark::ClobberMemory();
        theirs += thread_cpu_s() - t0;
    };
    for (auto _ : state) zvnbench::in_turns(state, our_side, vterm_side);
#else
    for (auto _ : state) our_side();
#endif
    const double bytes = double(state.iterations()) * double(s.size());
    state.counters["MBps"] = bytes / ours / 1e6;
#ifdef ZVN_BENCH_VTERM
    vterm_free(vt);
    state.counters["vterm_MBps"] = bytes / theirs / 1e6;
    zvnbench::put_anchor(state, ours / double(state.iterations()) * 1e6, theirs / double(state.iterations()) * 1e6);
    zvnbench::put_goal(state, theirs / ours, 1.5, "x_vterm", zvnbench::Bound::AT_LEAST);
    zvnbench::set_label(state, "CPU us a stream",
                        std::string(STREAM_NAMES[kind]) + "; anchor: the reference terminal (goal: at least 1.5 times its speed)",
                        {{"x_vterm", "x"}});
#else
    state.SetLabel(std::string(STREAM_NAMES[kind]) + ", no libvterm to compare");
#endif
}
BENCHMARK(BM_TermStream)->DenseRange(0, STREAM_KINDS - 1)->UseManualTime();

// An 80 x 30 console of 8 x 16 glyphs filling the 640 x 480 LCD.
struct FullScreen {
    ZVNARD::M5Stack dev;
    ZVNARD::ZVNTerm_M5_Console con{80, 30, ZVNARD::Rect{0, 0, 640, 480}, &dev};
    FullScreen() {
        ZVNFONT::createFontShinonome16_std(10, 0, 0, 0);
        con.set_font(10);
        for (int r = 0; r < 30; r++) {
            con << "\x1b[" << (r % 8 + 30) << "m";
            for (int c = 0; c < 39; c++) con << (c % 3 ? "\xE6\xB8\xA9" : "A");
            if (r < 29) con << "\r\n";
        }
        con.refresh_full();
    }
};

void BM_ConsoleFullRepaint(benchmark::State& state) {
    FullScreen s;
    for (auto _ : state) {
        s.con.refresh_full();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConsoleFullRepaint)->Unit(benchmark::kMicrosecond);

void BM_ConsoleOneDirtyRow(benchmark::State& state) {
    FullScreen s;
    for (auto _ : state) {
        s.con.set_dirty(12);
        s.con.refresh();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConsoleOneDirtyRow)->Unit(benchmark::kMicrosecond);

} // namespace
