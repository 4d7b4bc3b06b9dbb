#include "host/sdl2_main/zvn_sdl_main.hpp"

#include <SDL2/SDL.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cui/zvn_keyinput.hpp"
#include "core/lcd/zvn_lcd.hpp"
#include "core/utils/zvn_buffer.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_stream.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/linux_term/zvn_console_out.hpp"
#include "host/linux_term/zvn_linux_console.hpp"
#include "host/modctrl/zvn_modctrl.hpp"
#include "host/process/zvn_busy.hpp"
#include "host/process/zvn_cpu_count.hpp"
#include "host/process/zvn_main_state.hpp"
#include "host/sdl2_main/zvn_window_events.hpp"
#include "host/sdl2_main/zvn_window_internal.hpp"
#include "host/sdl2_input/zvn_keyinput_sdl2.hpp"
#include "host/sdl2_input/zvn_port_requests.hpp"
#include "host/sdl2_input/zvn_serial_log.hpp"
#include "host/serial/zvn_serial.hpp"
#include "host/shell/zvn_sketch.hpp"
#include "host/shell_menu/zvn_settings_apply.hpp"
#include "host/zvn_file/zvn_child.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_proc.hpp"

namespace {

uint32_t s_prev_pump_tick = 0;

PumpIdle s_pump_idle;
SDL_TimerID s_pump_timer = 0; // main thread only
int s_seen_app = -1;

// Input from the window: a sleeping pump is restarted at once.
void s_pump_input() {
    if (!s_pump_idle.note_input()) return;
    SDL_RemoveTimer(s_pump_timer);
    s_pump_timer = SDL_AddTimer(1, callbackTimerApp, nullptr);
}

// Whether the pass just run had anything going on besides window input.
bool s_pass_active(bool had_input) {
    const bool app_changed = ZVN::the_app._cur_app != s_seen_app;
    s_seen_app = ZVN::the_app._cur_app;
    const bool more_work = ZVNSYS::take_more_work(); // taken every pass
    return had_input || app_changed || more_work || Serial2.is_open() || g_app_busy ||
           ZVN::the_keyboard->count() > 0 || ZVN::the_app._next_app != 0;
}

std::string s_conf_value(const char* key, bool& found) {
    ZVNUTILS::SmplBuf_Byte v;
    found = ZVN::ZvnConf::read_conf(key, v);
    return found ? std::string(reinterpret_cast<const char*>(v.data()), v.length()) : std::string();
}

bool s_conf_lookup(const char* key, std::string& value) {
    bool found;
    value = s_conf_value(key, found);
    return found;
}

// Work the application thread hands to the main thread.
void s_main_thread_requests() {
    if (!ZVN::take_update_settings_request()) return;
    std::unique_lock<std::timed_mutex> lk(gMutex_Render);
    update_settings();
}

void s_create_window() {
    std::string title = window_title();
    int x = the_pref.x, y = the_pref.y;
    if (!the_pref.pos_given) {
        x = y = ZVN_WINDOWPOS_UNDEFINED;
    } else {
        // A position off the displays would leave the window out of reach.
        const ZVNSDL::Point p = ZVNSDL::place_window(x, y, SCREEN_WIDTH, SCREEN_HEIGHT, ZVNSDL::BORDERS_ASSUMED,
                                                     desktop_displays());
        x = p.x;
        y = p.y;
    }
    g_sdl_window = SDL_CreateWindow(title.c_str(), x, y, SCREEN_WIDTH, SCREEN_HEIGHT, SDL_WINDOW_SHOWN);
    if (!g_sdl_window) exit_err("SDL_CreateWindow()");

    static uint32_t icon[ZVNSDL::ICON_SIZE * ZVNSDL::ICON_SIZE];
    app_core_sdl::prepare_icon_data(icon, ZVNSDL::ICON_SIZE, ZVNSDL::ICON_SIZE, ZVNSDL::builtin_icon_image());
    g_sdl_icon_surface = SDL_CreateRGBSurfaceFrom(icon, ZVNSDL::ICON_SIZE, ZVNSDL::ICON_SIZE, 32, ZVNSDL::ICON_SIZE * 4,
                                                  0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF);
    if (!g_sdl_icon_surface) exit_err("SDL_CreateRGBSurfaceFrom()");
    SDL_SetWindowIcon(g_sdl_window, g_sdl_icon_surface);

    g_sdl_renderer = SDL_CreateRenderer(g_sdl_window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // No accelerated renderer (no GPU, a virtual display): draw in software.
    if (!g_sdl_renderer) g_sdl_renderer = SDL_CreateRenderer(g_sdl_window, -1, SDL_RENDERER_SOFTWARE);
    if (!g_sdl_renderer) exit_err("SDL_CreateRenderer()");
}

// The start-up failure when the child watcher's thread does not start.
std::string s_no_child_watcher(int error) {
    return std::string("The thread that watches the program's child processes could not be started (") +
           std::strerror(error) +
           "); without it no build and no opener can run. Close programs you do not need, or raise the limit on "
           "processes and threads (ulimit -u), then start zvnkestra again.";
}

// What ends with a process that ends now (end_process_now): the build's
// processes; and the console is put back into its mode and cleared as at
// every end, unless the shutdown's clear has reached it already
// (ZVNCON::console_end_now). Async-signal-safe.
void s_end_now() {
    ZVN::end_build_steps_now();
    ZVNTerm_LinuxConsole::restore_mode_now();
    ZVNCON::console_end_now();
}

// Ends the process 500 ms after it starts, whatever teardown is doing, the
// console's mode put back first. It flushes nothing: a terminal that takes
// nothing would hold it.
void s_watchdog() {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    end_process_now();
}

// How long shutdown waits for a running application pass to end.
constexpr int SHUTDOWN_PASS_WAIT_MS = 1000;

} // namespace

bool s_prog_running() { return ZVN::bl_transport().is_engine_running(); }

int count_physical_cpus() {
    ZVN::ZvnCmdPipe pipe(ZVNSYS::CPU_COUNT_COMMAND, 4095);
    ZVNSYS::CpuCountParser parser;
    ZVNUTILS::SmplBuf_Byte line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline && pipe.readline(line, 100)) {
        if (line.length() == 0) continue;
        if (!parser.feed(std::string(reinterpret_cast<const char*>(line.data()), line.length()))) break;
    }
    pipe._close();
    return parser.value();
}

void check_kqsdk_rootdir() {
    const auto& sdk = ZVN::the_cwd._dir_sdk;
    if (kqsdk_path_ok(sdk.data(), sdk.length())) return;
    const std::string text = kqsdk_warning_text(ZVN::g_lang, ZVN::to_utf8(ZVN::shown_text(sdk)));
    show_message_box(SDL_MESSAGEBOX_WARNING, kqsdk_warning_title(ZVN::g_lang), text.c_str());
}

void s_mirror_received(const uint8_t* rb, int m) {
    // Through the byte hook: the terminal decodes UTF-8 (a plain << would
    // print each byte as a number).
    for (int i = 0; i < m; i++) con_screen(char(rb[i]));
    ZVNSDL::the_serial_log.log_received(rb, m);
}

void s_report_port_trouble() {
    ZVN::PortOpenFailure failed;
    if (Serial2.take_open_failure(failed)) ZVN::say_on_console(ZVN::port_open_words(failed, ZVN::g_lang));
    ZVN::LostPort lost;
    if (Serial2.take_lost(lost)) ZVN::say_on_console(ZVN::port_lost_words(lost, ZVN::g_lang));
    ZVN::DroppedOutput dropped;
    if (Serial2.take_dropped(dropped)) ZVN::say_on_console(ZVN::dropped_output_words(dropped, ZVN::g_lang));
    ZVNFTDI::SimSocketFault sim;
    if (ZVN::SerialPortEntries::take_sim_socket_fault(sim)) ZVN::say_on_console(ZVN::sim_socket_words(sim, ZVN::g_lang));
    for (const std::string& line : ZVNSDL::the_serial_log.take_failure_lines(ZVN::g_lang)) ZVNCON::console_line(line);
}

bool s_console_to_keys(ZVN::IStreamIn& con, ZVNCUI::KeyInput& keys) {
    bool took = false;
    for (int room = int(keys.capacity()) - int(keys.count()); room > 0; room--) {
        const int c = con.get_a_byte();
        if (c < 0) break;
        keys.push(c);
        took = true;
    }
    return took;
}

bool s_sketch_loop() {
    u32TickCount_ms = ZVNSYS::u32GetTick_ms();
    const int n = Serial2.update();
    bool typed = false;
    s_report_port_trouble();
    if (!s_prog_running()) {
        if (n > 0) {
            std::lock_guard<std::mutex> lk(Serial2.poll_mutex());
            const int m = n < Serial2.read_count() ? n : Serial2.read_count();
            const uint8_t* rb = Serial2.read_buffer();
            s_mirror_received(rb, m);
        }
        typed = s_console_to_keys(con_keyboard, ZVN::the_sys_keyboard);
        con_screen.refresh();
    }
    // Alt-key commands on the port (dropped while firmware is written).
    ZVNSDL::the_port_requests.serve(s_prog_running(), ZVNSDL::the_serial2_ops);
    loop();
    return n > 0 || typed;
}

uint32_t callbackTimerApp(uint32_t interval, void* param) {
    (void)interval;
    (void)param;
    if (g_quit_sdl_loop) {
        // A quit from a signal or an app: the main loop may be waiting.
        push_window_event(ZVNSDL::EV_WAKE, nullptr, nullptr);
        return 0;
    }
    const uint32_t begun = s_pump_idle.begin_pass();
    const uint32_t now = SDL_GetTicks();
    const uint32_t prev = s_prev_pump_tick;
    s_prev_pump_tick = now;
    std::unique_lock<std::timed_mutex> lk(gMutex_Render, std::defer_lock);
    if (!lk.try_lock_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(RENDER_MUTEX_WAIT_MS))) {
        // The renderer holds the screen: skip this pass rather than draw into it.
        ZVN::WrtCon << "*";
        return 6;
    }
    if (!s_prog_running()) {
        const bool had_input = s_sketch_loop();
        if (the_app_core) the_app_core->wake_for_marked_rows();
        if (s_pump_idle.end_pass(begun, s_pass_active(had_input)))
            return the_app_core && the_app_core->_minimised ? PUMP_HIDDEN_INTERVAL_MS : PUMP_IDLE_INTERVAL_MS;
        return pump_interval_ms(prev, now);
    }
    for (int i = 0; i < PUMP_PROG_PASSES; i++) {
        s_sketch_loop();
        if (!s_prog_running()) break;
    }
    s_pump_idle.end_pass(begun, true);
    if (the_app_core) the_app_core->wake_for_marked_rows();
    return PUMP_PROG_INTERVAL_MS;
}

int zvn_main(int argc, char** argv) {
    default_child_signal();
    // Every child is reaped by the watcher: it runs before any child starts.
    if (!ZVN::start_child_watcher()) exit_err(s_no_child_watcher(errno).c_str());
    std::fputs("\x1b[2J\x1b[H", stdout);
    std::fflush(stdout);
    ZVNCON::console_lines_to_mirror(); // its repaints would wipe a line beside it
    the_pref.reset();
    bool fade = true;
    if (!parse_options(argc, argv, the_pref, fade)) {
        std::fputs(USAGE_TEXT, stderr);
        std::exit(1);
    }
    g_enable_fade_effect = fade;

    ZVN::the_cwd.begin();
    ZVN::ZvnCwd::change_dir(ZVN::the_cwd._dir_exe);
    ZVN::g_lang = uint8_t(lang_from_conf(s_conf_lookup));
    position_from_conf(the_pref, s_conf_lookup);
    ZVNSYS::Set_Physical_CPU_COUNT(count_physical_cpus());
    install_signal_handlers();
    ZVNSYS::SysInit();
    // From here a quit request ends the process in time, whatever is stuck:
    // the build's processes with it, the console back in its mode and
    // cleared.
    set_end_step(s_end_now);
    start_quit_watchdog();

    ZVNSDL::set_prog_running_check(s_prog_running);
    Serial2.set_write_hook(s_ser_hook_on_write);
    ZVNSDL::the_serial2_ops.reset_fn = [] { ZVN::bl_transport().reset_module(); };

    the_app_core = std::make_unique<app_core_sdl>();
    SDL_SetMainReady();
    Uint32 flags = SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS;
    if (the_pref.game_controller) flags |= SDL_INIT_GAMECONTROLLER;
    if (SDL_Init(flags) < 0) {
        char msg[300];
        std::snprintf(msg, sizeof msg, "SDL_Init() [%s]", SDL_GetError());
        exit_err(msg);
    }
    const std::string no_display = no_display_error(SDL_GetCurrentVideoDriver(), std::getenv("SDL_VIDEODRIVER"),
                                                    std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    if (!no_display.empty()) exit_err(no_display.c_str());
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    if (const char* d = the_pref.render_driver_hint()) SDL_SetHint(SDL_HINT_RENDER_DRIVER, d);
    s_create_window();
    g_sdl2_user_event_type = SDL_RegisterEvents(1);
    if (g_sdl2_user_event_type == uint32_t(-1)) exit_err("SDL_RegisterEvents()");
    check_kqsdk_rootdir();

    con_screen << console_banner().c_str() << ZVN::crlf;
    the_app_core->init_sdl();
    the_app_core->init_sdl_sub();
    the_app_core->_on_pass = s_main_thread_requests;
    the_app_core->_on_input = s_pump_input;

    ZVN::the_keyboard = &ZVNCUI::the_keyboard_sdl2;
    setup();
    s_pump_timer = SDL_AddTimer(10, callbackTimerApp, nullptr);

    the_app_core->loop();

    // Shutdown. No application pass runs once the render mutex is held here:
    // the quit flag is set, so the pump returns 0 at its next call.
    SDL_RemoveTimer(s_pump_timer);
    std::unique_lock<std::timed_mutex> lk(gMutex_Render, std::defer_lock);
    if (!lk.try_lock_for(std::chrono::milliseconds(SHUTDOWN_PASS_WAIT_MS))) {
        // A pass that does not end: nothing is torn down under it. The end
        // step puts the console's mode back and clears it.
        static_assert(SHUTDOWN_PASS_WAIT_MS == 1000, "the words below name the wait");
        end_process_forced("an application pass had not ended 1 s after the main loop.");
    }
    // The console is cleared first: what the app says as it closes (rows a
    // full disk kept from the database) stays readable after the end.
    // Queued behind what the console has still to show; should the end
    // come before the writer gets to it, the end writes it (s_end_now).
    ZVNTerm_LinuxConsole::queue_clear();
    // The app closes its files and database before the watchdog can cut in.
    std::unique_ptr<ZVN::APP_DEF> app = std::move(ZVN::the_app._app);
    app.reset();
    std::thread watchdog(s_watchdog);
    the_app_core.reset();
    ZVNTerm_LinuxConsole::close_term();
    std::fflush(stderr);
    watchdog.join();
    return 0;
}
