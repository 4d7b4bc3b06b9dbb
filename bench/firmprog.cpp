// Erasing, writing and verifying an image into the module simulator, against
// the wire's lower bound at 500000 baud: the bytes on the wire both ways at
// 50000 bytes a second. The simulator paces both ways of the line (what the
// host sends too), and the protocol waits for each reply before the next
// request, so no run can beat the bound. Two figures: the engine driven
// directly (a loop polling the port, BM_WriteVerify), and the program's own
// engine on Serial2 driven through the application pump on the SDL timer as
// the program runs it (BM_WriteVerifyPump): callbackTimerApp passes, the
// sketch's loop() moving the port's bytes into the_uart_queue, and a current
// app feeding them to ZVN::zvn_prog as the writer's screens do; also with the
// window's main loop going (passes rendering under the same lock). Counters:
// wire_s (the bound) and x_wire (time / bound); ours and anchor (the run
// and the bound in s) and ratio, the same figure for the summary.
#include <benchmark/benchmark.h>
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "apps/firmprog/app_firmprog.hpp"
#include "bench/anchor.hpp"
#include "bench/settings_beside.hpp"
#include "core/appdefs/zvn_appdefs.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "host/process/zvn_main_state.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_file.hpp"
#include "core/utils/zvn_queue.hpp"
#include "host/sdl2_main/zvn_sdl_main.hpp"
#include "host/serial/zvn_serial.hpp"
#include "tests/host/modctrl/sim_rig.hpp"
#include "bench/sdl_front.hpp"

namespace {

// Bytes a second on the wire at 500000 baud, 10 bits a byte.
constexpr double WIRE_BYTES_PER_S = 50000.0;

// The simulator as every figure here runs it: both ways of the line paced.
ZVNMODSIM::Simulator::Options paced_both_ways() {
    ZVNMODSIM::Simulator::Options o;
    o.pace_host = true;
    return o;
}

// Bytes the engine's port wrote (its write hook counts them).
std::atomic<uint64_t> g_tx{0};
void count_tx(const uint8_t*, int n) { g_tx += uint64_t(n); }

// The image file the runs write: 4 header bytes, then the image.
std::string make_image(const std::filesystem::path& dir, uint32_t image) {
    std::string path = (dir / "firm.bin").string();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        for (uint32_t i = 0; i < image + 4; i++) std::fputc(int((i * 7 + 3) & 0xFF), f);
        std::fclose(f);
    }
    return path;
}

// The module as a person would hold it: program pin down while reset is
// released (over a pseudo-terminal, where the engine has no pins).
void enter_bootloader(ZVNMODSIM::Simulator& sim) {
    sim.set_pins(true, true, false);
    sim.set_pins(false, true, false);
    sim.set_pins(false, false, false);
}

// One write and verify: its time and the bytes the engine received; a null
// error when it finished.
struct RunResult {
    const char* err = nullptr;
    double s = 0;
    uint64_t rx = 0;
};

// The benchmark's iterations: each gives the engine the image, puts the
// module into its bootloader (over a pseudo-terminal by the pins; the
// socket's pins are the engine's own), times run() and resets the module.
// Sets wire_s and x_wire from the last run.
template <class Run>
void write_verify_runs(benchmark::State& st, ZVN::ZvnProg& prog, ZVNMODSIM::Simulator& sim, bool socket,
                       const std::string& path, Run&& run) {
    double wire = 0, took = 0;
    const char* err = nullptr;
    for (auto _ : st) {
        auto file = std::make_shared<ZVN::ZvnFile>(4096);
        ZVNUTILS::SmplBuf_WChar w;
        w << path.c_str();
        file->open(w);
        if (!prog.set_firmware_data(file)) {
            err = "no image";
            break;
        }
        if (!socket) enter_bootloader(sim);
        g_tx = 0;
        const RunResult r = run();
        if ((err = r.err)) break;
        st.SetIterationTime(r.s);
        took = r.s;
        wire = double(g_tx + r.rx) / WIRE_BYTES_PER_S;
        prog.transport().reset_module();
    }
    if (err) {
        st.SkipWithError(err);
        return;
    }
    st.counters["wire_s"] = wire;
    st.counters["x_wire"] = wire > 0 ? took / wire : 0;
    zvnbench::put_anchor(st, took, wire);
    zvnbench::set_label(st, "s", "anchor: the wire's bound");
}

void BM_WriteVerify(benchmark::State& st, bool socket) {
    zvntest::SimRig r(socket, paced_both_ways(), zvntest::SimRig::Clock::Real);
    if (!r.ok) {
        st.SkipWithError("no simulator");
        return;
    }
    r.port.set_write_hook(&count_tx);
    write_verify_runs(st, r.prog, r.sim, socket, make_image(r.dir, uint32_t(st.range(0))), [&] {
        RunResult res;
        r.rx_bytes = 0;
        const auto t0 = std::chrono::steady_clock::now();
        if (!r.prog.begin(ZVN::ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE) || !r.run(120000) ||
            r.prog.get_state() != ZVN::ZvnProg::FINISH)
            res.err = "the run failed";
        res.s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        res.rx = r.rx_bytes;
        return res;
    });
}

// The module simulator (with its bootloader) on Serial2, the program's port,
// through the FTDI simulator socket (pins included) or a pseudo-terminal, and
// what the sketch's setup() does for the pump's passes.
struct Serial2Rig {
    zvntest::SimLink link{paced_both_ways()};
    ZVNMODSIM::Simulator& sim = link.sim;
    bool ok = false;

    explicit Serial2Rig(bool socket) {
        ok = link.connect(Serial2, socket, std::make_unique<ZVNMODSIM::Bootloader>());
        the_uart_queue.recreate(512);
        ZVN::zvn_prog.transport().setup();
    }
    ~Serial2Rig() { Serial2.close_port(); }
};

// A stand-in for the writer's screen: on the pass after a start is asked
// it begins the run and drops what the_uart_queue already holds (the
// engine's connect empties only the port's ring: a module's start-up text
// moved into the queue earlier in the pass would end the run at once), then
// feeds every byte waiting in the_uart_queue to the engine and -1 when none
// is waiting.
class PumpWriterApp : public ZVN::APP_DEF {
public:
    enum { IDLE, START, RUNNING, DONE, FAILED };
    std::atomic<int> phase{IDLE};
    uint64_t rx = 0;
    std::chrono::steady_clock::time_point t0, t1;

    void setup() override {}
    void loop() override {
        if (phase == START) {
            rx = 0;
            t0 = std::chrono::steady_clock::now();
            if (!ZVN::zvn_prog.begin(ZVN::ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE)) {
                phase = FAILED;
                return;
            }
            while (the_uart_queue.pop_front() >= 0) {
            }
            phase = RUNNING;
        }
        if (phase != RUNNING) return;
        int ended = 0;
        bool any = false;
        for (int c; !ended && (c = the_uart_queue.pop_front()) >= 0;) {
            any = true;
            ++rx;
            ended = ZVN::zvn_prog.process_input(c);
        }
        if (!ended && !any) ended = ZVN::zvn_prog.process_input(-1);
        if (!ended) return;
        t1 = std::chrono::steady_clock::now();
        phase = ZVN::zvn_prog.get_state() == ZVN::ZvnProg::FINISH ? DONE : FAILED;
    }
};

void BM_WriteVerifyPump(benchmark::State& st, bool socket) {
    const bool render = st.range(1) != 0;
    std::unique_ptr<zvnbench::Front> front;
    if (render) {
        front = std::make_unique<zvnbench::Front>(true);
        g_quit_sdl_loop = false;
    } else if (SDL_Init(SDL_INIT_TIMER) < 0) {
        st.SkipWithError("no SDL timer");
        return;
    }
    Serial2Rig r(socket);
    if (!r.ok) {
        SDL_Quit();
        st.SkipWithError("no simulator");
        return;
    }
    auto owned = std::make_unique<PumpWriterApp>();
    PumpWriterApp* app = owned.get();
    ZVN::the_app._app = std::move(owned);
    Serial2.set_write_hook(&count_tx);
    write_verify_runs(st, ZVN::zvn_prog, r.sim, socket, make_image(r.link.dir, uint32_t(st.range(0))), [&] {
        // What the module said before (its start-up text) is not part of the run.
        Serial2.update();
        Serial2.discard_input();
        // The program's first timer: 10 ms, then the intervals the pump returns.
        const SDL_TimerID timer = SDL_AddTimer(10, callbackTimerApp, nullptr);
        app->phase = PumpWriterApp::START;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The window's main loop competes for the render lock as it does in
        // the program; or this thread only waits.
        while ((app->phase == PumpWriterApp::START || app->phase == PumpWriterApp::RUNNING) &&
               std::chrono::steady_clock::now() < limit) {
            if (front) front->core().loop_pass();
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        SDL_RemoveTimer(timer);
        // A pass may still be running: the render mutex waits it out.
        { std::lock_guard<std::timed_mutex> lk(gMutex_Render); }
        RunResult res;
        if (app->phase != PumpWriterApp::DONE) {
            ZVN::zvn_prog.abort();
            res.err = "the run failed";
        }
        res.s = std::chrono::duration<double>(app->t1 - app->t0).count();
        res.rx = app->rx;
        return res;
    });
    Serial2.set_write_hook(nullptr);
    ZVN::the_app._app.reset();
    ZVN::zvn_prog._firm.reset();
    front.reset();
    SDL_Quit();
}

// The writer's own screens on the pump as the program runs them: the
// identification (pin sequence to the menu; its fixed sleeps are the
// floor), then the image chosen from the BIN folder by keys, written and
// verified. Counters: ident_s, and wire_s and x_wire for the write.
void BM_WriterScreens(benchmark::State& st, bool socket) {
    const uint32_t image = uint32_t(st.range(0));
    if (SDL_Init(SDL_INIT_TIMER) < 0) {
        st.SkipWithError("no SDL timer");
        return;
    }
    Serial2Rig r(socket);
    if (!r.ok) {
        SDL_Quit();
        st.SkipWithError("no simulator");
        return;
    }
    make_image(r.link.dir, image);
    std::rename((r.link.dir / "firm.bin").c_str(), (r.link.dir / "Bench_VERDO.BIN").c_str());
    ZVN::the_cwd._dir_zvnapps.resize(0);
    ZVN::the_cwd._dir_zvnapps << r.link.dir.c_str();
    ZVNCUI::KeyInput keys(64); // apart from the console's, which goes to the module
    ZVNCUI::KeyInput* saved_keys = ZVN::the_keyboard;
    ZVN::the_keyboard = &keys;
    ZVN::the_app._pf_change_app = nullptr;
    Serial2.set_write_hook(&count_tx);
    // Reads the writer's state between passes.
    auto look = [](auto f) {
        std::lock_guard<std::timed_mutex> lk(gMutex_Render);
        return f(static_cast<App_FirmProg&>(*ZVN::the_app._app));
    };
    auto wait = [&](auto cond, int s) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(s);
        while (!look(cond) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return look(cond);
    };
    auto sub_is = [](int id) { return [id](App_FirmProg& a) { return a._mgr._cur_app == id; }; };
    const char* err = nullptr;
    double ident = 0, write = 0, wire = 0;
    zvnbench::keep_settings_beside_program();
    for (auto _ : st) {
        if (!socket) enter_bootloader(r.sim);
        {
            std::lock_guard<std::timed_mutex> lk(gMutex_Render);
            ZVN::the_app._app = std::make_unique<App_FirmProg>(0);
            ZVN::the_app._app->setup();
        }
        const auto t0 = std::chrono::steady_clock::now();
        const SDL_TimerID timer = SDL_AddTimer(10, callbackTimerApp, nullptr);
        if (!wait(sub_is(App_FirmProg::SCR_MENU), 10)) err = "no identification";
        ident = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!err) {
            keys.push('1');
            if (!wait(sub_is(App_FirmProg::SCR_BROWSE), 5)) err = "no chooser";
        }
        if (!err) {
            keys.push('1');
            if (!wait([](App_FirmProg& a) { return a._mgr._cur_app == App_FirmProg::SCR_PROG; }, 5)) err = "no write";
        }
        if (!err) {
            const auto w0 = std::chrono::steady_clock::now();
            const uint64_t b0 = r.sim.bytes_sent();
            g_tx = 0;
            if (!wait([](App_FirmProg&) { return !ZVN::zvn_prog.is_running(); }, 120) ||
                ZVN::zvn_prog.get_state() != ZVN::ZvnProg::FINISH)
                err = "the write failed";
            write = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            wire = double(g_tx + r.sim.bytes_sent() - b0) / WIRE_BYTES_PER_S;
        }
        SDL_RemoveTimer(timer);
        {
            std::lock_guard<std::timed_mutex> lk(gMutex_Render);
            ZVN::the_app._app.reset();
        }
        if (err) break;
        st.SetIterationTime(write);
        ZVN::zvn_prog.transport().reset_module();
    }
    Serial2.set_write_hook(nullptr);
    ZVN::the_keyboard = saved_keys;
    ZVN::zvn_prog._firm.reset();
    SDL_Quit();
    if (err) {
        st.SkipWithError(err);
        return;
    }
    st.counters["ident_s"] = ident;
    st.counters["wire_s"] = wire;
    st.counters["x_wire"] = wire > 0 ? write / wire : 0;
    zvnbench::put_anchor(st, write, wire);
    zvnbench::set_label(st, "s", "anchor: the wire's bound");
}

} // namespace

BENCHMARK_CAPTURE(BM_WriterScreens, socket, true)
    ->Arg(64 * 1024)->Arg(512 * 1024 - 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WriterScreens, pty, false)
    ->Arg(64 * 1024)->Arg(512 * 1024 - 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
// Image size; 1 = the window's main loop going.
BENCHMARK_CAPTURE(BM_WriteVerifyPump, socket, true)
    ->ArgsProduct({{64 * 1024, 512 * 1024 - 4}, {0, 1}})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WriteVerifyPump, pty, false)
    ->ArgsProduct({{64 * 1024, 512 * 1024 - 4}, {0, 1}})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WriteVerify, socket, true)
    ->Arg(64 * 1024)->Arg(512 * 1024 - 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WriteVerify, pty, false)
    ->Arg(64 * 1024)->Arg(512 * 1024 - 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
