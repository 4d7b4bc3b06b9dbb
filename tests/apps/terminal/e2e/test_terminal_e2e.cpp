// zvnkestra against the module simulator on its FTDI socket: choose the
// simulated adapter, open the terminal, type a line and see the module's echo
// in the window, reset the module with C long and see its banner. The
// pictures are saved in the build tree (tests/apps/terminal/e2e/run).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/serial/ftdi/zvn_ftdi_backend.hpp"
#include "host/sdl2_main/zvn_png.hpp"
#include "tools/modsim/zvn_modsim.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/x11_window.hpp"

namespace {

using zvntest::window_named;

using Clock = std::chrono::steady_clock;

void key(Display* d, Window w, KeySym sym, unsigned int state = 0) {
    zvntest::send_key(d, w, sym, true, state);
    zvntest::send_key(d, w, sym, false, state);
    usleep(80000);
}

// The window's picture as a PNG file; the number of lit pixels in a band.
int screenshot(Display* d, Window w, const std::string& path, int y0, int y1) {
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

TEST(TerminalEndToEnd, TypedLineEchoesAndResetShowsTheBanner) {
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "run under xvfb-run";
    const std::string out_dir = std::string(ZVN_TEST_BIN_DIR) + "/tests/apps/terminal/e2e/run";
    mkdir(out_dir.c_str(), 0700);
    char tmpl[] = "/tmp/zvn_term_e2e_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string home = tmpl, sock = home + "/sim.sock";

    ZVNMODSIM::Simulator sim;
    ASSERT_TRUE(sim.listen(sock));
    ASSERT_TRUE(sim.start());

    int master = -1, slave = -1;
    ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        dup2(slave, 0);
        dup2(slave, 1);
        const int e = open((out_dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(e, 2);
        close(master);
        setenv("HOME", home.c_str(), 1);
        setenv("TERM", "xterm", 1);
        setenv(ZVNFTDI::kSimEnv, sock.c_str(), 1);
        if (chdir(home.c_str()) != 0) _exit(126);
        execl(ZVN_PROGRAM, ZVN_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    auto pump = [&](auto until, int seconds) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            if (until()) return true;
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                char b[4096];
                // The console mirror: drained so the program never blocks on it.
                (void)!read(master, b, sizeof b);
            }
        }
        return until();
    };

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, d);
    Window w = 0;
    ASSERT_TRUE(pump([&] { return (w = window_named(d, DefaultRootWindow(d), "ZORVANE KESTRA (v1-3-9)")) != 0; }, 60));
    pump([] { return false; }, 2);
    // The window may be made again once the renderer is chosen: look it up anew.
    w = window_named(d, DefaultRootWindow(d), "ZORVANE KESTRA (v1-3-9)");
    ASSERT_NE(0u, w);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    // Port list entry 1 (the simulated adapter), then in the root menu the
    // viewers and their first entry, the terminal.
    key(d, w, XK_1);
    ASSERT_TRUE(pump([&] { return sim.client_connected(); }, 10)) << "the adapter was not opened";
    for (int i = 0; i < 2; i++) {
        pump([] { return false; }, 1);
        key(d, w, XK_1);
    }
    pump([] { return false; }, 1);

    for (KeySym k : {XK_h, XK_e, XK_l, XK_l, XK_o, XK_Return}) key(d, w, k);
    EXPECT_TRUE(pump([&] { return sim.received().find("hello\r") != std::string::npos; }, 10))
        << "the module received: " << sim.received();
    // The echo on the window: text in the main terminal's first row.
    pump([] { return false; }, 1);
    const int echo_lit = screenshot(d, w, out_dir + "/echo.png", 24, 40);
    EXPECT_GT(echo_lit, 20) << "no text in the main terminal's first row";

    // C long: the module restarts and prints its banner.
    const uint32_t restarts = sim.with_core([](ZVNMODSIM::ModuleCore& c) { return c.restarts(); });
    // C long: Alt+Shift+D.
    zvntest::send_key(d, w, XK_Alt_L, true, 0);
    zvntest::send_key(d, w, XK_Shift_L, true, Mod1Mask);
    key(d, w, XK_d, Mod1Mask | ShiftMask);
    zvntest::send_key(d, w, XK_Shift_L, false, Mod1Mask | ShiftMask);
    zvntest::send_key(d, w, XK_Alt_L, false, Mod1Mask);
    EXPECT_TRUE(pump([&] { return sim.with_core([](ZVNMODSIM::ModuleCore& c) { return c.restarts(); }) > restarts; }, 10));
    // The screen was cleared and the (longer) banner is in the first row.
    pump([] { return false; }, 1);
    EXPECT_GT(screenshot(d, w, out_dir + "/reset.png", 24, 40), echo_lit * 3);

    XCloseDisplay(d);
    kill(pid, SIGINT);
    int st = 0;
    pump([&] { return waitpid(pid, &st, WNOHANG) == pid; }, 20);
    close(master);
    close(slave);
    sim.stop();
    std::system(("rm -rf '" + home + "'").c_str());
}

} // namespace
