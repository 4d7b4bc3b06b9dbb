#pragma once
// zvnkestra started for an end-to-end test: on a pseudo-terminal (its
// console output kept while it is drained), with a home folder of its own;
// its window found on the virtual X display. SimulatorRun adds the module
// simulator on the FTDI socket, the folders and the choice of the simulated
// adapter: the start of every test against the simulator.
// Include after gtest: X11 defines macros such as None and Bool.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/process/zvn_png.hpp"
#include "host/serial/ftdi/zvn_ftdi_backend.hpp"
#include "tests/support/sanitizer_log.hpp"
#include "tests/support/window_text.hpp"
#include "tests/support/x11_window.hpp"
#include "tools/modsim/zvn_modsim.hpp"

namespace zvntest {

// The program linked (or copied) into dir: it keeps its settings file and
// reads its configuration file there, apart from other runs. The build's
// docs and manual (ZORVANE_Kestra) folders beside it are linked too (they
// are only read). The path of the program in dir (where it may be already);
// empty when it could not be placed.
inline std::string program_placed(const char* program, const std::string& dir) {
    namespace fs = std::filesystem;
    const fs::path to = fs::path(dir) / fs::path(program).filename();
    std::error_code e;
    if (fs::equivalent(program, to, e)) return to.string();
    fs::remove(to, e);
    fs::create_hard_link(program, to, e);
    if (e && !fs::copy_file(program, to, e)) return {};
    for (const char* folder : {"docs", "ZORVANE_Kestra"}) {
        const fs::path from = fs::path(program).parent_path() / folder;
        if (fs::is_directory(from, e) && !fs::exists(fs::path(dir) / folder, e))
            fs::create_directory_symlink(fs::absolute(from, e), fs::path(dir) / folder, e);
    }
    return to.string();
}

// The program placed in dir with its configuration file beside it holding
// conf. The path of the program in dir; empty when it could not be placed.
inline std::string program_in(const char* program, const std::string& dir, const std::string& conf) {
    const std::string to = program_placed(program, dir);
    if (!to.empty()) std::ofstream(std::filesystem::path(to).replace_extension("ini")) << conf;
    return to;
}

// A quit request (Alt+Q, the close mark, SIGINT, SIGTERM) ends the program
// within this time whatever is stuck: the program's own limit, which a test
// keeps however loaded the machine is.
constexpr int QUIT_WITHIN_S = 5;

// How often part occurs in text (a console's output, for instance).
inline size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// What the console showed, without its escape sequences: a line the mirror
// wrapped reads on in one piece (without the '_' that marks the wrap at the
// end of the row).
inline std::string console_text(const std::string& out) {
    std::string t;
    for (size_t i = 0; i < out.size(); i++) {
        if (out.compare(i, 4, "_\x1b[K") == 0) continue;
        if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            i += 2;
            while (i < out.size() && !(out[i] >= '@' && out[i] <= '~')) i++;
        } else if (out[i] != '\r' && out[i] != '\n') {
            t += out[i];
        }
    }
    return t;
}

class ProgramRun {
public:
    using Clock = std::chrono::steady_clock;
    pid_t pid = -1;
    int master = -1, slave = -1;
    Display* d = nullptr;
    Window w = 0;
    int status = -1;          // wait status once it ended; -1 before
    std::string stderr_path;   // where its standard error went (unless to the terminal)
    std::string sanitizer_log; // prefix of the sanitizer report files
    std::string output;        // what it wrote on its terminal

    // What the program starts with besides its home folder and terminal.
    struct Launch {
        std::vector<std::string> args;                        // after its name
        std::vector<std::pair<std::string, std::string>> env; // variables set
        std::vector<std::string> unset;                       // variables it starts without
        std::string cwd;                                      // empty: the test's own
        bool stderr_on_terminal = false;                      // standard error as the terminal, not the file
        bool controlling_terminal = false;                    // the terminal as its controlling one, as from a shell
        std::vector<int> ignored_signals;                     // left ignored, as a parent may leave them
    };

    // Starts program with HOME set to home; stderr goes to stderr_path
    // (or to the terminal, with l.stderr_on_terminal).
    // A program elsewhere is run from its place in home (program_placed), so
    // that no two runs share a settings file. False when it could not be
    // started.
    bool start(const char* given, const std::string& home, const std::string& stderr_path, const Launch& l) {
        const std::string placed = program_placed(given, home);
        if (placed.empty()) return false;
        const char* program = placed.c_str();
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
        this->stderr_path = stderr_path;
        sanitizer_log = stderr_path + ".sanitizer";
        sanitizer_reports(sanitizer_log, true);
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            setsid();
            if (l.controlling_terminal && ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
            dup2(slave, 0);
            dup2(slave, 1);
            const int e = l.stderr_on_terminal ? slave : open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(e, 2);
            close(master);
            setenv("HOME", home.c_str(), 1);
            setenv("TERM", "xterm", 1);
            for (const auto& [name, value] : l.env) setenv(name.c_str(), value.c_str(), 1);
            for (const std::string& v : l.unset) unsetenv(v.c_str());
            for (int sig : l.ignored_signals) signal(sig, SIG_IGN);
            log_sanitizers_to(sanitizer_log);
            if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0) _exit(126);
            std::vector<char*> argv = {const_cast<char*>(program)};
            for (const std::string& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program, argv.data());
            _exit(127);
        }
        return true;
    }
    // Starts program with the simulator socket sock, and what l adds, in
    // l.cwd (home when it names none).
    bool start(const char* program, const std::string& home, const std::string& sock, const std::string& stderr_path,
               Launch l) {
        l.env.emplace_back(ZVNFTDI::kSimEnv, sock);
        if (l.cwd.empty()) l.cwd = home;
        return start(program, home, stderr_path, l);
    }
    bool start(const char* program, const std::string& home, const std::string& sock, const std::string& stderr_path) {
        return start(program, home, sock, stderr_path, Launch());
    }
    // Drains the console mirror until until() holds or the time is up.
    template <class F>
    bool pump(F until, int seconds) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            if (until()) return true;
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                char b[4096];
                const ssize_t n = read(master, b, sizeof b);
                if (n > 0) output.append(b, size_t(n));
            }
        }
        return until();
    }
    // Drains the console mirror for seconds: room for what must not come.
    void wait(int seconds) {
        pump([] { return false; }, seconds);
    }
    // Opens the display and finds the window once it shows a picture: the
    // renderer is chosen by then, for which the window may be made anew.
    bool find_window(const std::string& title) {
        d = XOpenDisplay(nullptr);
        if (!d) return false;
        auto drawn = [&] {
            const Picture pic = window_picture(d, w);
            return std::any_of(pic.rgb.begin(), pic.rgb.end(), [](uint8_t c) { return c > 32; });
        };
        if (!pump([&] { return (w = window_named(d, DefaultRootWindow(d), title)) != 0 && drawn(); }, EVENT_WAIT_S))
            return false;
        XSetErrorHandler(&ignore_x_error);
        return w != 0;
    }
    // A key press and release, then a short pause.
    void key(KeySym sym, unsigned int state = 0) {
        send_key(d, w, sym, true, state);
        send_key(d, w, sym, false, state);
        usleep(80000);
    }
    // Alt+k as a user types it (with Shift too when more holds ShiftMask):
    // the key released before the modifiers.
    void alt_key(KeySym k, unsigned int more = 0) {
        send_key(d, w, XK_Alt_L, true, 0);
        if (more & ShiftMask) send_key(d, w, XK_Shift_L, true, Mod1Mask);
        key(k, Mod1Mask | more);
        if (more & ShiftMask) send_key(d, w, XK_Shift_L, false, Mod1Mask | more);
        send_key(d, w, XK_Alt_L, false, Mod1Mask | more);
    }
    // The window's picture as a PNG file; the number of near-white pixels
    // in the rows y0 to y1 - 1.
    int screenshot(const std::string& path, int y0, int y1) {
        const Picture pic = window_picture(d, w);
        if (pic.rgb.empty()) return -1;
        int lit = 0;
        for (int y = std::max(y0, 0); y < y1 && y < pic.height; y++)
            for (int x = 0; x < pic.width; x++) {
                const uint8_t* o = pic.at(x, y);
                if (o[0] > 200 && o[1] > 200 && o[2] > 200) lit++;
            }
        ZVNSDL::write_png_rgb(path, pic.width, pic.height, pic.rgb.data());
        return lit;
    }
    // Reads on until the terminal was cleared (screen and scrollback, as
    // `clear` does) after the first `from` bytes of the output; false when
    // it was not within seconds.
    bool cleared_after(size_t from, int seconds) {
        return pump([&] { return output.find("\x1b[H\x1b[2J\x1b[3J", from) != std::string::npos; }, seconds);
    }
    // Waits for the end; the wait status, or -1 when it did not end.
    int wait_end(int seconds) {
        int st = 0;
        if (pid <= 0) return status;
        if (!pump([&] { return waitpid(pid, &st, WNOHANG) == pid; }, seconds)) return -1;
        pid = -1;
        return status = st;
    }
    // SIGINT, then waits for the program to end (killed after 60 s).
    void stop() {
        if (d) XCloseDisplay(d);
        d = nullptr;
        if (pid > 0) {
            kill(pid, SIGINT);
            if (wait_end(60) == -1) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        pid = -1;
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        master = slave = -1;
    }
    // Stops the program: it ended with status 0 and wrote no sanitizer report.
    ::testing::AssertionResult stop_cleanly() {
        stop();
        if (status == -1) return ::testing::AssertionFailure() << "it did not end on SIGINT";
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return ::testing::AssertionFailure() << "it ended with wait status " << status;
        const std::string r = sanitizer_reports(sanitizer_log);
        if (!r.empty()) return ::testing::AssertionFailure() << "sanitizer report:\n" << r;
        return ::testing::AssertionSuccess();
    }
    ~ProgramRun() { stop(); }
};

// zvnkestra against the module simulator on its FTDI socket, in a fresh home
// folder (removed at the end). Its standard error and the pictures go to
// out_dir, the folder "run" under out (e.g. "tests/apps/graph/e2e") in the
// build tree. With a configuration text conf, the program runs from the
// home folder with that configuration beside it (see program_in).
class SimulatorRun : public ProgramRun {
public:
    ZVNMODSIM::Simulator sim;
    std::string out_dir, home, sock;
    std::string conf;
    Launch launch; // what the program starts with besides the simulator and its home

    explicit SimulatorRun(const std::string& out, ZVNMODSIM::Simulator::Options opt = {})
        : sim(std::move(opt)), out_dir(std::string(ZVN_TEST_BIN_DIR) + "/" + out + "/run") {
        mkdir(out_dir.c_str(), 0700);
        char tmpl[] = "/tmp/zvn_e2e_XXXXXX";
        if (mkdtemp(tmpl)) home = tmpl;
        sock = home + "/sim.sock";
    }
    using ProgramRun::start;
    // Starts the simulator and the program (its standard error to the file
    // err in out_dir), finds the window and chooses the simulated adapter,
    // entry 1 of the port list, once the list shows it.
    ::testing::AssertionResult start(const std::string& err = "stderr.txt") {
        if (!std::getenv("DISPLAY")) return ::testing::AssertionFailure() << "run under xvfb-run";
        if (home.empty()) return ::testing::AssertionFailure() << "no home folder";
        if (!sim.listen(sock) || !sim.start()) return ::testing::AssertionFailure() << "the simulator did not start";
        const std::string program = conf.empty() ? program_placed(ZVN_PROGRAM, home) : program_in(ZVN_PROGRAM, home, conf);
        if (program.empty()) return ::testing::AssertionFailure() << "the program could not be placed in " << home;
        if (!start(program.c_str(), home, sock, out_dir + "/" + err, launch))
            return ::testing::AssertionFailure() << "the program did not start";
        if (!find_window("ZORVANE KESTRA (v1-3-9)"))
            return ::testing::AssertionFailure() << "no window; stderr: " << out_dir << "/" << err;
        if (!wait_for_text(*this, shell_list_font(), "QORASTICK", EVENT_WAIT_S))
            return ::testing::AssertionFailure() << "the port list does not show the simulated adapter";
        key(XK_1);
        if (!pump([&] { return sim.client_connected(); }, EVENT_WAIT_S))
            return ::testing::AssertionFailure() << "the adapter was not opened";
        return ::testing::AssertionSuccess();
    }
    // The module sends numbered text lines, one every 10 ms, for as long as
    // the returned object lives.
    class Streaming {
    public:
        explicit Streaming(ZVNMODSIM::Simulator& sim)
            : _thread([this, &sim] {
                  for (int i = 0; _on; i++) {
                      sim.say("stream line " + std::to_string(i) + " abcdefghijklmnopqrstuvwxyz 0123456789\r\n");
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  }
              }) {}
        ~Streaming() { stop(); }
        void stop() {
            _on = false;
            if (_thread.joinable()) _thread.join();
        }

    private:
        std::atomic<bool> _on{true};
        std::thread _thread;
    };
    ~SimulatorRun() {
        stop();
        sim.stop();
        if (!home.empty()) std::system(("rm -rf '" + home + "'").c_str());
    }
};

} // namespace zvntest
