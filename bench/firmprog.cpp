// Erasing, writing and verifying an image into the module simulator, against
// the wire's lower bound at 500000 baud: the bytes on the wire both ways at
// 50000 bytes a second. Two figures: the engine driven directly (a loop
// polling the port, BM_WriteVerify), and the program's own engine on Serial2
// driven through the application pump on the SDL timer as the program runs
// it (BM_WriteVerifyPump): callbackTimerApp passes, the sketch's loop()
// moving the port's bytes into the_uart_queue, and a current app feeding
// them to ZVN::zvn_prog as the writer's screens do; also with the window's
// main loop going (passes rendering under the same lock). Counters: wire_s (the
// bound), x_wire (time / bound), and x_reply (time / the module's replies
// alone at 50000 bytes a second: the simulator paces only what the module
// sends).
#include <benchmark/benchmark.h>
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "apps/firmprog/app_firmprog.hpp"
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

uint64_t g_tx = 0;
void count_tx(const uint8_t*, int n) { g_tx += uint64_t(n); }

void BM_WriteVerify(benchmark::State& st, bool socket) {
    const uint32_t image = uint32_t(st.range(0));
    zvntest::SimRig r(socket);
    if (!r.ok) {
        st.SkipWithError("no simulator");
        return;
    }
    std::string path = (r.dir / "firm.bin").string();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        for (uint32_t i = 0; i < image + 4; i++) std::fputc(int((i * 7 + 3) & 0xFF), f);
        std::fclose(f);
    }
    r.port.set_write_hook(&count_tx);
    double wire = 0, reply = 0, took = 0;
    for (auto _ : st) {
        auto file = std::make_shared<ZVN::ZvnFile>(4096);
        ZVNUTILS::SmplBuf_WChar w;
        w << path.c_str();
        file->open(w);
        r.prog.set_firmware_data(file);
        if (!socket) r.enter_bootloader();
        g_tx = 0;
        r.rx_bytes = 0;
        auto t0 = std::chrono::steady_clock::now();
        bool ok = r.prog.begin(ZVN::ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE) && r.run(120000) &&
                  r.prog.get_state() == ZVN::ZvnProg::FINISH;
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        st.SetIterationTime(s);
        if (!ok) {
            st.SkipWithError("the run failed");
            return;
        }
        wire = double(g_tx + r.rx_bytes) / 50000.0;
        reply = double(r.rx_bytes) / 50000.0;
        took = s;
        r.transport->reset_module();
    }
    st.counters["wire_s"] = wire;
    st.counters["x_wire"] = wire > 0 ? took / wire : 0;
    st.counters["x_reply"] = reply > 0 ? took / reply : 0;
}

// The image file the runs write: 4 header bytes, then the image.
std::string make_image(const std::filesystem::path& dir, uint32_t image) {
    std::string path = (dir / "firm.bin").string();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        for (uint32_t i = 0; i < image + 4; i++) std::fputc(int((i * 7 + 3) & 0xFF), f);
        std::fclose(f);
    }
    return path;
}

std::atomic<uint64_t> g_pump_tx{0};
void count_pump_tx(const uint8_t*, int n) { g_pump_tx += uint64_t(n); }

// The module simulator (with its bootloader) on Serial2, the program's port,
// through the FTDI simulator socket (pins included) or a pseudo-terminal.
struct Serial2Rig {
    zvntest::SimLink link;
    ZVNMODSIM::Simulator& sim = link.sim;
    bool ok = false;

    explicit Serial2Rig(bool socket) { ok = link.connect(Serial2, socket, std::make_unique<ZVNMODSIM::Bootloader>()); }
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
            g_pump_tx = 0;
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
    const uint32_t image = uint32_t(st.range(0));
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
    // What the sketch's setup() does for the pump's passes.
    the_uart_queue.recreate(512);
    ZVN::zvn_prog.transport().setup();
    auto owned = std::make_unique<PumpWriterApp>();
    PumpWriterApp* app = owned.get();
    ZVN::the_app._app = std::move(owned);
    Serial2.set_write_hook(&count_pump_tx);
    const std::string path = make_image(r.link.dir, image);
    double wire = 0, reply = 0, took = 0;
    const char* err = nullptr;
    for (auto _ : st) {
        auto file = std::make_shared<ZVN::ZvnFile>(4096);
        ZVNUTILS::SmplBuf_WChar w;
        w << path.c_str();
        file->open(w);
        if (!ZVN::zvn_prog.set_firmware_data(file)) {
            err = "no image";
            break;
        }
        if (!socket) {
            r.sim.set_pins(true, true, false);
            r.sim.set_pins(false, true, false);
            r.sim.set_pins(false, false, false);
        }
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
        if (app->phase != PumpWriterApp::DONE) {
            ZVN::zvn_prog.abort();
            err = "the run failed";
            break;
        }
        took = std::chrono::duration<double>(app->t1 - app->t0).count();
        st.SetIterationTime(took);
        wire = double(g_pump_tx + app->rx) / 50000.0;
        reply = double(app->rx) / 50000.0;
        ZVN::zvn_prog.transport().reset_module();
    }
    Serial2.set_write_hook(nullptr);
    ZVN::the_app._app.reset();
    ZVN::zvn_prog._firm.reset();
    front.reset();
    SDL_Quit();
    if (err) {
        st.SkipWithError(err);
        return;
    }
    st.counters["wire_s"] = wire;
    st.counters["x_wire"] = wire > 0 ? took / wire : 0;
    st.counters["x_reply"] = reply > 0 ? took / reply : 0;
}

// The writer's own screens on the pump as the program runs them: the
// identification (pin sequence to the menu; its fixed sleeps are the
// floor), then the image chosen from the BIN folder by keys, written and
// verified. Counters: ident_s, and x_reply for the write (time / the
// module's replies at 50000 bytes a second).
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
    the_uart_queue.recreate(512);
    ZVN::zvn_prog.transport().setup();
    make_image(r.link.dir, image);
    std::rename((r.link.dir / "firm.bin").c_str(), (r.link.dir / "Bench_VERDO.BIN").c_str());
    ZVN::the_cwd._dir_zvnapps.resize(0);
    ZVN::the_cwd._dir_zvnapps << r.link.dir.c_str();
    ZVNCUI::KeyInput keys(64); // apart from the console's, which goes to the module
    ZVNCUI::KeyInput* saved_keys = ZVN::the_keyboard;
    ZVN::the_keyboard = &keys;
    ZVN::the_app._pf_change_app = nullptr;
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
    double ident = 0, write = 0, reply = 0;
    for (auto _ : st) {
        if (!socket) {
            r.sim.set_pins(true, true, false);
            r.sim.set_pins(false, true, false);
            r.sim.set_pins(false, false, false);
        }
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
            if (!wait([](App_FirmProg&) { return !ZVN::zvn_prog.is_running(); }, 120) ||
                ZVN::zvn_prog.get_state() != ZVN::ZvnProg::FINISH)
                err = "the write failed";
            write = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            reply = double(r.sim.bytes_sent() - b0) / 50000.0;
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
    ZVN::the_keyboard = saved_keys;
    ZVN::zvn_prog._firm.reset();
    SDL_Quit();
    if (err) {
        st.SkipWithError(err);
        return;
    }
    st.counters["ident_s"] = ident;
    st.counters["reply_s"] = reply;
    st.counters["x_reply"] = reply > 0 ? write / reply : 0;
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
