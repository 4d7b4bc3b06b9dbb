#pragma once
// zvnkestra started for an end-to-end test: on a pseudo-terminal (its
// console mirror, drained meanwhile), in a folder of its own, with the FTDI
// simulator socket set; its window found on the virtual X display.
// Include after gtest: X11 defines macros such as None and Bool.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "host/serial/ftdi/zvn_ftdi_backend.hpp"
#include "host/sdl2_main/zvn_png.hpp"
#include "tests/support/sanitizer_log.hpp"
#include "tests/support/x11_window.hpp"

namespace zvntest {

class ProgramRun {
public:
    using Clock = std::chrono::steady_clock;
    pid_t pid = -1;
    int master = -1, slave = -1;
    Display* d = nullptr;
    Window w = 0;
    int status = -1;          // wait status after stop(); -1 when it did not end
    std::string sanitizer_log; // prefix of the sanitizer report files

    // Starts program in home with the simulator socket sock; stderr goes to
    // stderr_path. False when it could not be started.
    bool start(const char* program, const std::string& home, const std::string& sock, const std::string& stderr_path) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
        sanitizer_log = stderr_path + ".sanitizer";
        sanitizer_reports(sanitizer_log, true);
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            setsid();
            dup2(slave, 0);
            dup2(slave, 1);
            const int e = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(e, 2);
            close(master);
            setenv("HOME", home.c_str(), 1);
            setenv("TERM", "xterm", 1);
            setenv(ZVNFTDI::kSimEnv, sock.c_str(), 1);
            log_sanitizers_to(sanitizer_log);
            if (chdir(home.c_str()) != 0) _exit(126);
            execl(program, program, static_cast<char*>(nullptr));
            _exit(127);
        }
        return true;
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
                (void)!read(master, b, sizeof b);
            }
        }
        return until();
    }
    void wait(int seconds) {
        pump([] { return false; }, seconds);
    }
    // Opens the display and finds the window (looked up again once the
    // renderer is chosen, as it may be made anew).
    bool find_window(const std::string& title) {
        d = XOpenDisplay(nullptr);
        if (!d) return false;
        if (!pump([&] { return (w = window_named(d, DefaultRootWindow(d), title)) != 0; }, 60)) return false;
        wait(2);
        w = window_named(d, DefaultRootWindow(d), title);
        XSetErrorHandler(&ignore_x_error);
        return w != 0;
    }
    // A key press and release, then a short pause.
    void key(KeySym sym, unsigned int state = 0) {
        send_key(d, w, sym, true, state);
        send_key(d, w, sym, false, state);
        usleep(80000);
    }
    // The window's picture as a PNG file; the number of near-white pixels
    // in the rows y0 to y1 - 1.
    int screenshot(const std::string& path, int y0, int y1) {
        XWindowAttributes a;
        XGetWindowAttributes(d, w, &a);
        XImage* img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (!img) return -1;
        std::vector<uint8_t> rgb(size_t(a.width) * size_t(a.height) * 3);
        int lit = 0;
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++) {
                const unsigned long p = XGetPixel(img, x, y);
                uint8_t* o = &rgb[(size_t(y) * size_t(a.width) + size_t(x)) * 3];
                o[0] = uint8_t(p >> 16);
                o[1] = uint8_t(p >> 8);
                o[2] = uint8_t(p);
                if (y >= y0 && y < y1 && o[0] > 200 && o[1] > 200 && o[2] > 200) lit++;
            }
        XDestroyImage(img);
        ZVNSDL::write_png_rgb(path, a.width, a.height, rgb.data());
        return lit;
    }
    // SIGINT, then waits for the program to end (killed after 20 s).
    void stop() {
        if (d) XCloseDisplay(d);
        d = nullptr;
        if (pid > 0) {
            kill(pid, SIGINT);
            int st = 0;
            if (pump([&] { return waitpid(pid, &st, WNOHANG) == pid; }, 20)) {
                status = st;
            } else {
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

} // namespace zvntest
