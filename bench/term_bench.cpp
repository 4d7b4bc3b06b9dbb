// Bytes per second through the terminal for three kinds of streams, and the
// time of LCD console repaints.
#include <benchmark/benchmark.h>

#include <string>

#include "core/lcd/zvn_m5console.hpp"
#include "core/term/zvn_term_null.hpp"

#ifdef ZVN_BENCH_VTERM
extern "C" {
#include <vterm.h>
}
#endif

namespace {

enum Stream { ASCII, JAPANESE, ESCAPES };

// About 64 KiB of one kind of terminal output.
const std::string& stream(int kind) {
    static std::string s[3];
    std::string& out = s[kind];
    if (!out.empty()) return out;
    int n = 0;
    while (out.size() < 65536) {
        switch (kind) {
        case ASCII:
            out += "::ts=" + std::to_string(n) + " 81FF0102;LQI=168;ID=00;SERIAL=810A1B2C;V=3300 mV OK\r\n";
            break;
        case JAPANESE:
            out += "\xE8\xA8\xAD\xE5\xAE\x9A " + std::to_string(n) +
                   ": \xE6\xB8\xA9\xE5\xBA\xA6\xE3\x81\xA8\xE6\xB9\xBF\xE5\xBA\xA6\xE3\x82\x92"
                   "\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xEF\xBD\xB1\xEF\xBD\xB2\r\n";
            break;
        default:
            out += "\x1b[" + std::to_string(n % 24 + 1) + ";" + std::to_string(n % 70 + 1) + "H\x1b[3" +
                   std::to_string(n % 8) + ";1m" + std::to_string(n) + "\x1b[0m\x1b[K\x1b[2C*\x1b[A\x1b[1D";
            break;
        }
        n++;
    }
    return out;
}

void set_label(benchmark::State& state, int kind) {
    static const char* names[] = {"ascii", "japanese", "escapes"};
    state.SetLabel(names[kind]);
}

void BM_ITermWrite(benchmark::State& state) {
    const int kind = int(state.range(0));
    const std::string& s = stream(kind);
    ZVNTERM::ITermNull t(80, 24);
    for (auto _ : state) {
        for (char c : s) t(c);
        benchmark::DoNotOptimize(t.dirty);
        t.clear_dirty();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
    set_label(state, kind);
}
BENCHMARK(BM_ITermWrite)->Arg(ASCII)->Arg(JAPANESE)->Arg(ESCAPES);

#ifdef ZVN_BENCH_VTERM
void BM_LibVTermWrite(benchmark::State& state) {
    const int kind = int(state.range(0));
    const std::string& s = stream(kind);
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        vterm_input_write(vt, s.data(), s.size());
        benchmark::ClobberMemory();
    }
    vterm_free(vt);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
    set_label(state, kind);
}
BENCHMARK(BM_LibVTermWrite)->Arg(ASCII)->Arg(JAPANESE)->Arg(ESCAPES);
#endif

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
