// zvnkestra against the module simulator on its FTDI socket, the module
// sending sensor packets of three nodes by its script: choose the adapter,
// open the packet monitor from the root menu, choose the packet list and see
// one row per node in the window; the received frames reach the console
// mirror as text. The pictures are saved in the build tree
// (tests/apps/viewers/e2e/run).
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
#include "tests/support/zvn_packet_fixture.hpp"
#include "tools/modsim/zvn_modsim.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/x11_window.hpp"

namespace {

using zvntest::window_named;

using Clock = std::chrono::steady_clock;

void key(Display* d, Window w, KeySym sym) {
    zvntest::send_key(d, w, sym, true, 0);
    zvntest::send_key(d, w, sym, false, 0);
    usleep(80000);
}

// Saves the window's picture as a PNG file; returns the number of bright
// pixels in each band of rows [y, y + h).
std::vector<int> screenshot(Display* d, Window w, const std::string& path, const std::vector<std::pair<int, int>>& bands) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    XImage* img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return {};
    std::vector<uint8_t> rgb(size_t(a.width) * size_t(a.height) * 3);
    std::vector<int> lit(bands.size(), 0);
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            const unsigned long p = XGetPixel(img, x, y);
            uint8_t* o = &rgb[(size_t(y) * size_t(a.width) + size_t(x)) * 3];
            o[0] = uint8_t(p >> 16);
            o[1] = uint8_t(p >> 8);
            o[2] = uint8_t(p);
            for (size_t b = 0; b < bands.size(); b++)
                if (y >= bands[b].first && y < bands[b].first + bands[b].second && o[0] > 200 && o[1] > 200 &&
                    o[2] > 200)
                    lit[b]++;
        }
    XDestroyImage(img);
    ZVNSDL::write_png_rgb(path, a.width, a.height, rgb.data());
    return lit;
}

// A data packet of the magnet board from node `serial`.
std::string node_payload_hex(uint32_t serial) {
    ZVNTEST::JovBuilder b;
    b.source = serial;
    b.volt(3000).data_info(0).u8(0x00, 0x00, {0x01});
    return ZVNTEST::hex(b.build());
}

TEST(ViewersEndToEnd, PacketListShowsARowPerNode) {
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "run under xvfb-run";
    const std::string out_dir = std::string(ZVN_TEST_BIN_DIR) + "/tests/apps/viewers/e2e/run";
    mkdir(out_dir.c_str(), 0700);
    char tmpl[] = "/tmp/zvn_view_e2e_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string home = tmpl, sock = home + "/sim.sock";

    ZVNMODSIM::Simulator::Options opt;
    std::string script = "@every 150\n";
    for (uint32_t s : {0x82000001u, 0x82000002u, 0x82000003u}) script += "@frame " + node_payload_hex(s) + "\n";
    script += "@loop\n";
    std::string err;
    ASSERT_TRUE(ZVNMODSIM::parse_script(script, 150, opt.module.script, &err)) << err;
    ZVNMODSIM::Simulator sim(opt);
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
    std::string console; // what the program wrote on its console
    auto pump = [&](auto until, int seconds) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            if (until()) return true;
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                char b[4096];
                const ssize_t n = read(master, b, sizeof b);
                if (n > 0) console.append(b, size_t(n));
            }
        }
        return until();
    };
    auto wait = [&](int seconds) { pump([] { return false; }, seconds); };

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, d);
    Window w = 0;
    const char* name = "ZORVANE KESTRA (v1-3-9)";
    ASSERT_TRUE(pump([&] { return (w = window_named(d, DefaultRootWindow(d), name)) != 0; }, 60));
    wait(2);
    // The window may be made again once the renderer is chosen: look it up anew.
    w = window_named(d, DefaultRootWindow(d), name);
    ASSERT_NE(0u, w);
    XSetErrorHandler(zvntest::ignore_x_error);

    // Port list entry 1 (the simulated adapter); in the root menu the
    // viewers, then their fourth entry (the packet monitor); on its opening
    // list the first item, the packet list.
    key(d, w, XK_1);
    ASSERT_TRUE(pump([&] { return sim.client_connected(); }, 10)) << "the adapter was not opened";
    for (KeySym k : {XK_1, XK_4, XK_1}) {
        wait(1);
        key(d, w, k);
    }
    wait(3);

    // Rows 1 to 3 of the list (20 pixels each from y 40) hold text; row 4 none.
    const std::vector<int> lit =
        screenshot(d, w, out_dir + "/packet_list.png", {{40, 20}, {60, 20}, {80, 20}, {100, 20}});
    ASSERT_EQ(4u, lit.size());
    for (int r = 0; r < 3; r++) EXPECT_GT(lit[size_t(r)], 150) << "no text in row " << r + 1;
    EXPECT_LT(lit[3], 20) << "a fourth row";
    // The console mirror shows the received frames as text.
    EXPECT_NE(std::string::npos, console.find(node_payload_hex(0x82000002)));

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
