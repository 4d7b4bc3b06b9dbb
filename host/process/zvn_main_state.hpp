#pragma once
// Process-wide state of start-up and the pump: start options, the quit and
// fade flags, the render mutex, the signal handler, and the pure rules of
// option parsing, configuration values and pump pacing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// SDL's value for an undefined window position.
constexpr int ZVN_WINDOWPOS_UNDEFINED = 0x1FFF0000;

// Start options.
struct zvn_pref {
    int render_driver = 0;        // 1 "opengl", 3 "software", else SDL's default
    bool game_controller = false; // no option sets it
    bool pos_given = false;
    int x = ZVN_WINDOWPOS_UNDEFINED;
    int y = ZVN_WINDOWPOS_UNDEFINED;

    void reset() { *this = zvn_pref(); }
    // The SDL_RENDER_DRIVER hint for the choice, null for SDL's default.
    const char* render_driver_hint() const;
};
extern zvn_pref the_pref;

extern std::atomic<bool> g_quit_sdl_loop;
extern std::atomic<bool> g_enable_fade_effect;
// Held by an application pass and by the renderer while it copies.
extern std::timed_mutex gMutex_Render;
constexpr int RENDER_MUTEX_WAIT_MS = 32;

// Writes "ERROR: ", the message and CR LF to standard error; exits with 1.
// Start-up only, before the pump: written straight, so that it is on the
// terminal before the process ends.
[[noreturn]] void exit_err(const char* message);

// Puts SIGCHLD at its default: a parent may have left it ignored (kept
// across exec), and then the kernel reaps every child itself and no
// child's status can be learned. At start, before any child.
void default_child_signal();

// SIGINT, SIGQUIT, SIGTERM and SIGHUP set the quit flag; nothing else.
void signalHandler(int sig);
// Installs signalHandler for those signals. A child made by fork() gets
// their default dispositions back, so that the handler cannot keep it alive.
void install_signal_handlers();

// While one lives, a child this thread forks is ended (SIGKILL) by the
// kernel when the thread ends, that is when the program ends: for the child
// the window library forks to show a message box while the main thread
// waits for it. Not for openers, which must outlive the program.
class ForkedChildEndsWithProgram {
public:
    ForkedChildEndsWithProgram();
    ~ForkedChildEndsWithProgram();
    ForkedChildEndsWithProgram(const ForkedChildEndsWithProgram&) = delete;
    ForkedChildEndsWithProgram& operator=(const ForkedChildEndsWithProgram&) = delete;

private:
    bool _was;
};

// Ends the process at once (status 0, no teardown), as the watchdogs do:
// first the step set here, which must be async-signal-safe and must not
// wait on anything but a short bound of its own (the console's mode put
// back, its clear given a quarter of a second to find room).
using EndStep = void (*)();
void set_end_step(EndStep step);
[[noreturn]] void end_process_now();

// The status of a process a quit ended without its orderly shutdown.
constexpr int FORCED_END_STATUS = 2;
// Ends the process at once as end_process_now does, but says so: after the
// end step, "zvnkestra: ended without the orderly shutdown: " and why (one
// line) on standard error, given a quarter of a second to find room, and
// status FORCED_END_STATUS. Takes no lock.
[[noreturn]] void end_process_forced(const char* why);

// A quit request ends the process within QUIT_DEADLINE_MS of program time
// whatever is stuck: the orderly shutdown takes about a second; once the
// deadline has passed, the quit watchdog ends the process at once
// (end_process_forced).
constexpr uint32_t QUIT_DEADLINE_MS = 3000;
// The quit watchdog's rule: armed by the first quit it sees, due
// QUIT_DEADLINE_MS after that.
class QuitDeadline {
public:
    bool due(bool quit, uint32_t now_ms);

private:
    bool _armed = false;
    uint32_t _since_ms = 0;
};
// Starts the quit watchdog (once): a thread that looks at the quit flag
// every QUIT_WATCH_MS of real time and ends the process when its
// QuitDeadline is due (end_process_forced).
constexpr int QUIT_WATCH_MS = 100;
void start_quit_watchdog();

// Parses "E:R:x:y:" into pref and fade. False on an unknown option or a
// missing argument (the caller prints the usage).
bool parse_options(int argc, char** argv, zvn_pref& pref, bool& fade);
extern const char* const USAGE_TEXT;

// A configuration lookup: true with the value when the key is found.
using conf_lookup = std::function<bool(const char* key, std::string& value)>;
// The language of LANG: 1 (English) for "en" or "EN", else 0.
int lang_from_conf(const conf_lookup& lookup);
// The window position from GEOM_X and GEOM_Y unless an option gave one.
void position_from_conf(zvn_pref& pref, const conf_lookup& lookup);
// A decimal position: text that is not a number reads 0, a value beyond an
// int's range stops at its end.
int position_value(const char* text);

// The start-up failure when SDL's video driver shows no window ("offscreen"
// or "dummy", which SDL falls back to when no display is found): it names
// the displays of DISPLAY (X11) and WAYLAND_DISPLAY that could not be
// opened, or says that neither is set, and what to do. Empty when the
// driver shows windows or was asked for in SDL_VIDEODRIVER (a list of names).
std::string no_display_error(const char* driver, const char* asked, const char* x11_display,
                             const char* wayland_display);

// The next pump interval: 6 ms less the time since the previous call's
// start when that was under 6 ms, else 6.
uint32_t pump_interval_ms(uint32_t prev_tick, uint32_t now);
// Passes per pump call while firmware is written, and that interval.
constexpr int PUMP_PROG_PASSES = 8;
constexpr uint32_t PUMP_PROG_INTERVAL_MS = 1;

// The pump while nothing goes on: once no pass has been active (input, an
// open port, firmware, the busy mark, keys waiting, more work noted) for
// PUMP_IDLE_AFTER_MS of program time, a pass runs every
// PUMP_IDLE_INTERVAL_MS (PUMP_HIDDEN_INTERVAL_MS while the window is
// minimised); the first active pass brings the full pace back, and input
// from the window restarts a sleeping pump at once.
constexpr uint32_t PUMP_IDLE_AFTER_MS = 1000;
constexpr uint32_t PUMP_IDLE_INTERVAL_MS = 50;
constexpr uint32_t PUMP_HIDDEN_INTERVAL_MS = 250;
class PumpIdle {
public:
    // Main thread, for each input event: true when the pump sleeps long and
    // must be restarted now (once a sleep).
    bool note_input();
    // Pump, at the start of a call: what to give end_pass.
    uint32_t begin_pass();
    // Pump, after a pass (active: it saw something going on; input noted
    // since the previous pass counts too): true when it may sleep long. It
    // says it sleeps before it looks at the input once more, so input
    // during the pass never waits out the sleep.
    bool end_pass(uint32_t begun, bool active);

private:
    std::atomic<uint32_t> _input_seq{0};
    std::atomic<bool> _sleeping{false};
    uint32_t _seen_seq = 0;
    bool _started = false;
    uint32_t _last_active_ms = 0;
};

// The window title and the console banner.
std::string window_title();
std::string console_banner();

// True when every character of the SDK path is one builds accept.
bool kqsdk_path_ok(const wchar_t* path, uint32_t length);
// The start-up warning of an SDK path builds may not accept, in the
// language lang (1 English, else Japanese): its title, and its text ending
// with the path (UTF-8) on a line of its own.
const char* kqsdk_warning_title(int lang);
std::string kqsdk_warning_text(int lang, const std::string& sdk);
