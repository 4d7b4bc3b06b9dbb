/*
 * Supports the program's start, its pump loop and its end. Command-line options are parsed before
 * the configured position is applied, since a position given there wins. Quit signals only raise a
 * flag; a watchdog thread polls that flag and forces the process to end when the orderly way takes
 * too long. Both immediate ends run the registered end step and then leave through _exit.
 */
#include "host/process/zvn_main_state.hpp"

#include <fcntl.h>
#include <getopt.h>
#include <pthread.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/utils/zvn_sys.hpp"

#ifndef KQZ8_APP_VERSION_MAIN
#define KQZ8_APP_VERSION_MAIN 1
#define KQZ8_APP_VERSION_SUB 3
#define KQZ8_APP_VERSION_VAR 9
#endif
#define KQZ8_APP_NAME "ZORVANE KESTRA"

zvn_pref the_pref;
std::atomic<bool> g_quit_sdl_loop{false};
std::atomic<bool> g_enable_fade_effect{true};
std::timed_mutex gMutex_Render;

const char* zvn_pref::render_driver_hint() const {
    switch (render_driver) {
    case 1: return "opengl";
    case 3: return "software";
    default: return nullptr;
    }
}

void exit_err(const char* message) {
    // Flushed first, so that pending normal output appears ahead of the error. std::exit then
    // still runs exit handlers and static destructors, unlike the _exit used below.
    std::fflush(stdout);
    std::fprintf(stderr, "ERROR: %s\r\n", message);
    std::fflush(stderr);
    std::exit(1);
}

void signalHandler(int sig) {
    switch (sig) {
    case SIGINT:
    case SIGQUIT:
    case SIGTERM:
    case SIGHUP:
        // Storing to the atomic flag is the only action, because very little else is allowed
        // inside a signal handler.
        g_quit_sdl_loop = true;
        break;
    default:
        break;
    }
}

namespace {
constexpr int QUIT_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Per thread, because a forked child continues as a copy of the forking thread: the child sees
// that thread's choice, and forks made by other threads are not affected.
thread_local bool t_child_ends_with_program = false;
thread_local pid_t t_forking_pid = 0;
std::atomic<EndStep> s_end_step{nullptr};

// No SA_RESTART is set, so a signal that is caught can make a blocking system call return EINTR.
void s_set_quit_signals(void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int s : QUIT_SIGNALS) sigaction(s, &sa, nullptr);
}

void s_before_fork() {
    // The child compares this pid with getppid() to notice that its parent ended in between.
    if (t_child_ends_with_program) t_forking_pid = getpid();
}

// In the child of a fork, where only async-signal-safe calls may be made.
void s_in_forked_child() {
    // Until it calls exec, the child would otherwise keep signalHandler, which sets only the
    // child's own copy of the flag, and a SIGTERM would not end it.
    s_set_quit_signals(SIG_DFL);
    if (!t_child_ends_with_program) return;
    // Linux sends this signal when the thread that forked ends, not only when the whole process
    // does, so that thread must live as long as the child is needed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have ended before the request took hold.
    if (getppid() != t_forking_pid) _exit(1);
}
} // namespace

// An ignored SIGCHLD is inherited through exec and lets the kernel discard children's exit
// statuses, so a later waitpid could not read them.
void default_child_signal() {
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGCHLD, &sa, nullptr);
}

void install_signal_handlers() {
    s_set_quit_signals(signalHandler);
    static std::once_flag once;
    // Fork handlers add up and cannot be removed, so they are registered once, while the signal
    // handlers are set again on each call.
    std::call_once(once, [] { pthread_atfork(s_before_fork, nullptr, s_in_forked_child); });
}

ForkedChildEndsWithProgram::ForkedChildEndsWithProgram() : _was(t_child_ends_with_program) {
    t_child_ends_with_program = true;
}
// Restoring the earlier value instead of false keeps an outer scope in force when scopes are
// nested.
ForkedChildEndsWithProgram::~ForkedChildEndsWithProgram() { t_child_ends_with_program = _was; }

void set_end_step(EndStep step) { s_end_step = step; }

void end_process_now() {
    if (const EndStep step = s_end_step.load()) step();
    // Skips exit handlers, static destructors and stdio flushing, so anything that must happen at
    // the end belongs in the end step.
    _exit(0);
}

namespace {
// Real milliseconds the forced end's line waits for room at most.
constexpr int FORCED_LINE_WAIT_MS = 250;

// Writes the line to standard error, never waiting on it longer than
// FORCED_LINE_WAIT_MS: a terminal or pipe through a description of its own
// that does not block (its own stays blocking for the shell), anything
// else straight.
void s_say_on_stderr(const char* p, size_t n) {
    struct stat st;
    const bool may_block = ::fstat(STDERR_FILENO, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
    const int fd = may_block ? ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : STDERR_FILENO;
    // The line is given up when the separate description cannot be opened, rather than risking a
    // write that blocks.
    if (fd < 0) return;
    ZVNSYS::write_within_ms(fd, p, n, FORCED_LINE_WAIT_MS);
    if (fd != STDERR_FILENO) ::close(fd);
}
} // namespace

void end_process_forced(const char* why) {
    if (const EndStep step = s_end_step.load()) step();
    // After the step: its clear of the console would wipe the line.
    char line[256];
    size_t n = 0;
    // Copied into a fixed buffer without allocating, so a lock held by a stuck thread cannot stop
    // it here. Text beyond 256 bytes is cut, and n carries the length since no terminating zero is
    // written.
    for (const char* part : {"zvnkestra: ended without the orderly shutdown: ", why, "\r\n"})
        for (; *part && n < sizeof line; part++) line[n++] = *part;
    s_say_on_stderr(line, n);
    _exit(FORCED_END_STATUS);
}

bool QuitDeadline::due(bool quit, uint32_t now_ms) {
    // Arms on the first call that sees quit and stays armed even if quit is cleared later. Seen
    // first at 5000 ms, the deadline is due from 8000 ms; the unsigned difference stays right when
    // the tick wraps round.
    if (!_armed) {
        if (!quit) return false;
        _armed = true;
        _since_ms = now_ms;
    }
    return now_ms - _since_ms >= QUIT_DEADLINE_MS;
}

void start_quit_watchdog() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            QuitDeadline deadline;
            while (!deadline.due(g_quit_sdl_loop, ZVNSYS::u32GetTick_ms()))
                std::this_thread::sleep_for(std::chrono::milliseconds(QUIT_WATCH_MS));
            // Nothing that could wait on a terminal or a lock: just end.
            static_assert(QUIT_DEADLINE_MS == 3000, "the words below name the deadline");
            end_process_forced("it had not ended 3 s after the quit request.");
        }).detach();
    });
}

const char* const USAGE_TEXT =
    "usage: zvnkestra [-E 0|1] [-R driver] [-x left] [-y top]\r\n"
    "  -E n  fade effects (0 = off)\r\n"
    "  -R n  render driver (1 = opengl, 3 = software, other = default)\r\n"
    "  -x n  window left position\r\n"
    "  -y n  window top position\r\n";

bool parse_options(int argc, char** argv, zvn_pref& pref, bool& fade) {
    optind = 0; // full rescan (GNU), so a second parse starts afresh
    // Stops getopt from printing its own messages; the false return below reports the problem
    // instead.
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, "E:R:x:y:")) != -1) {
        switch (c) {
        case 'E': fade = std::atoi(optarg) != 0; break;
        case 'R': pref.render_driver = std::atoi(optarg); break;
        case 'x': pref.x = position_value(optarg); pref.pos_given = true; break;
        case 'y': pref.y = position_value(optarg); pref.pos_given = true; break;
        // Reached for an unknown option or a missing argument. Options read before it have already
        // changed pref and fade.
        default: return false;
        }
    }
    return true;
}

int lang_from_conf(const conf_lookup& lookup) {
    std::string v;
    // Any other value, or a missing key, gives 0. The result selects the column in the warning
    // tables below.
    if (lookup("LANG", v) && (v == "en" || v == "EN")) return 1;
    return 0;
}

void position_from_conf(zvn_pref& pref, const conf_lookup& lookup) {
    // Either -x or -y alone is enough to skip both configured coordinates. Without them, each
    // coordinate is looked up on its own, and a missing one becomes undefined.
    if (pref.pos_given) return;
    std::string v;
    if (lookup("GEOM_X", v)) {
        pref.x = position_value(v.c_str());
        pref.pos_given = true;
    } else {
        pref.x = ZVN_WINDOWPOS_UNDEFINED;
    }
    if (lookup("GEOM_Y", v)) {
        pref.y = position_value(v.c_str());
        pref.pos_given = true;
    } else {
        pref.y = ZVN_WINDOWPOS_UNDEFINED;
    }
}

int position_value(const char* text) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10); // ERANGE: the nearest end
    // 3000000000 becomes INT_MAX instead of wrapping to a negative position; text without a number
    // gives 0.
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

std::string no_display_error(const char* driver, const char* asked, const char* x11_display,
                             const char* wayland_display) {
    // An empty result means no error. Only the two windowless drivers can lead to a message.
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)) return {};
    // Walks the comma-separated list of requested drivers; a windowless driver named there was
    // chosen on purpose. With "x11,Offscreen" and the driver "offscreen", the second entry matches
    // in length and, ignoring case, in text, so no error is returned.
    for (const char* p = asked; p && *p;) {
        const char* end = std::strchr(p, ',');
        const size_t n = end ? size_t(end - p) : std::strlen(p);
        if (n == std::strlen(driver) && strncasecmp(p, driver, n) == 0) return {};
        p = end ? end + 1 : p + n;
    }
    // A variable that is set but empty counts as not set.
    const bool x11 = x11_display && *x11_display, wayland = wayland_display && *wayland_display;
    std::string e;
    if (!x11 && !wayland) {
        e = "No display found: DISPLAY (X11) and WAYLAND_DISPLAY are not set, so no window can be shown. "
            "Start zvnkestra on the desktop or through ssh -X";
    } else {
        if (x11) e = std::string("Display ") + x11_display + " (DISPLAY) ";
        if (x11 && wayland) e += "and ";
        if (wayland) e += std::string("Wayland display ") + wayland_display + " (WAYLAND_DISPLAY) ";
        e += "could not be opened, so no window can be shown: nothing answers there, or it refused this user. "
             "Check that the display server runs and that the variable names it (through ssh: ssh -X)";
    }
    return e + ", or run it under a virtual display (xvfb-run -a ./zvnkestra); to run it without a window on "
               "purpose, set SDL_VIDEODRIVER=offscreen.";
}

uint32_t pump_interval_ms(uint32_t prev_tick, uint32_t now) {
    uint32_t el = now - prev_tick;
    // Fills up a 6 ms period: 4 ms after the previous tick the wait is 2 ms. When the period has
    // already passed, as at 9 ms, the wait is a full 6 ms.
    return el < 6 ? 6 - el : 6;
}

bool PumpIdle::note_input() {
    // The count goes up before the sleeping mark is taken, while end_pass sets the mark before it
    // reads the count again. In either order one side notices the other, so input is not slept
    // through. A true result tells the caller that the pump was marked as sleeping.
    _input_seq++;
    return _sleeping.exchange(false);
}

uint32_t PumpIdle::begin_pass() {
    _sleeping = false;
    // The caller hands this count to end_pass, which can then tell input that came during the pass
    // from input that was there at its start.
    return _input_seq;
}

bool PumpIdle::end_pass(uint32_t begun, bool active) {
    const uint32_t now = ZVNSYS::u32GetTick_ms();
    // Input noted since the last pass that was counted makes this pass active, even if the caller
    // found nothing to do.
    if (begun != _seen_seq) {
        _seen_seq = begun;
        active = true;
    }
    // The first pass counts as active, so the idle time is measured from there and not from tick
    // 0.
    if (active || !_started) {
        _started = true;
        _last_active_ms = now;
        return false;
    }
    if (now - _last_active_ms < PUMP_IDLE_AFTER_MS) return false;
    _sleeping = true;
    // Input that arrived during the pass changes the count; the mark is then withdrawn and another
    // pass runs instead of a sleep.
    if (_input_seq == begun) return true;
    _sleeping = false;
    return false;
}

std::string window_title() {
    char b[256];
    // With the default numbers this gives "ZORVANE KESTRA (v1-3-9)".
    std::snprintf(b, sizeof b, "%s (v%d-%d-%d)", KQZ8_APP_NAME, KQZ8_APP_VERSION_MAIN, KQZ8_APP_VERSION_SUB,
                  KQZ8_APP_VERSION_VAR);
    return b;
}

std::string console_banner() {
    char b[128];
    std::snprintf(b, sizeof b, "*** %s (v%d-%d-%d) ***", KQZ8_APP_NAME, KQZ8_APP_VERSION_MAIN, KQZ8_APP_VERSION_SUB,
                  KQZ8_APP_VERSION_VAR);
    return b;
}

namespace {

const char* const KQSDK_WARN_TITLE[2] = {"KQSDK_ROOTに問題があります", "There is a problem with KQSDK_ROOT"};
const char* const KQSDK_WARN_TEXT[2] = {
    "ZORVANE KESTRAの格納ディレクトリに空白、記号(_-は可)、非ASCII文字が含まれています。\r\n"
    "ビルドなどの操作がうまく動作しない場合があります。インストール場所の変更をお勧めします。",
    "ZORVANE KESTRA contains spaces, symbols (_- is acceptable), and non-ASCII characters in the storage "
    "directory.\r\nBuild and other operations may not work. Change of installation location is recommended."};

} // namespace

// Any value other than 1 selects entry 0, so an unexpected language cannot index past the table.
const char* kqsdk_warning_title(int lang) { return KQSDK_WARN_TITLE[lang == 1 ? 1 : 0]; }

std::string kqsdk_warning_text(int lang, const std::string& sdk) {
    return std::string(KQSDK_WARN_TEXT[lang == 1 ? 1 : 0]) + "\r\n[" + sdk + "]";
}

bool kqsdk_path_ok(const wchar_t* path, uint32_t length) {
    // Goes by length, not by a terminating zero. An empty path passes, and "/opt/my kit" fails at
    // the space.
    for (uint32_t i = 0; i < length; i++) {
        const wchar_t c = path[i];
        const bool ok = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_' ||
                        c == L'-' || c == L'.' || c == L'/';
        if (!ok) return false;
    }
    return true;
}
