// zvnkestra against the module simulator on its FTDI socket: open the graph
// app's accelerometer tab, let the module send sensor-tag packets of motion
// samples, and see the traces and the spectrum panel in the window. The
// picture is saved in the build tree (tests/apps/graph/e2e/run).
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/zvn_packet_fixture.hpp"
#include "tools/modsim/zvn_modsim.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/zvn_program_run.hpp"

namespace {

struct Counts {
    int red = 0;   // X trace
    int panel = 0; // the spectrum's input samples, valid or held
};

Counts count_colours(zvntest::ProgramRun& run) {
    Counts c;
    XWindowAttributes a;
    XGetWindowAttributes(run.d, run.w, &a);
    XImage* img = XGetImage(run.d, run.w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return c;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            const unsigned long p = XGetPixel(img, x, y);
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            if (r > 230 && g < 30 && b < 30) c.red++;
            if ((r > 240 && g > 245 && b > 215 && b < 235) || (r > 218 && r < 230 && g == r && b == r)) c.panel++;
        }
    XDestroyImage(img);
    return c;
}

TEST(GraphEndToEnd, MotionSamplesShowTracesAndASpectrum) {
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "run under xvfb-run";
    const std::string out_dir = std::string(ZVN_TEST_BIN_DIR) + "/tests/apps/graph/e2e/run";
    mkdir(out_dir.c_str(), 0700);
    char tmpl[] = "/tmp/zvn_yul_e2e_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string home = tmpl, sock = home + "/sim.sock", log = home + "/log";
    mkdir(log.c_str(), 0700);

    ZVNMODSIM::Simulator sim;
    ASSERT_TRUE(sim.listen(sock));
    ASSERT_TRUE(sim.start());

    zvntest::ProgramRun run;
    ASSERT_TRUE(run.start(ZVN_PROGRAM, home, sock, out_dir + "/yul_stderr.txt"));
    ASSERT_TRUE(run.find_window("ZORVANE KESTRA (v1-3-9)"));

    // The simulated adapter, the viewers, the graph app, its accelerometer item.
    run.key(XK_1);
    ASSERT_TRUE(run.pump([&] { return sim.client_connected(); }, 10)) << "the adapter was not opened";
    for (KeySym k : {XK_1, XK_3, XK_1}) {
        run.wait(1);
        run.key(k);
    }
    run.wait(2);
    const Counts before = count_colours(run);

    // A motion sensor tag: ten samples a packet every 100 ms, X a sine of
    // eight samples, 0.5 g.
    constexpr int FRAMES = 20, PER = 10;
    for (int f = 0; f < FRAMES; f++) {
        ZVNTEST::Bytes d = {0, 0, 0, 0, 0x12, uint8_t(PER)};
        for (int i = 0; i < PER; i++) {
            const int n = f * PER + i;
            ZVNTEST::put16(d, uint16_t(int16_t(500 * std::sin(2 * M_PI * n / 8))));
            ZVNTEST::put16(d, uint16_t(int16_t(200)));
            ZVNTEST::put16(d, uint16_t(int16_t(1000)));
        }
        sim.say(ZVNTEST::ascii_frame(ZVNTEST::tag_packet(0x81000001, 0x863A0001, 1, 120, uint16_t(f), 0x35, 100, d)));
        usleep(100000);
    }
    run.wait(1);
    run.screenshot(out_dir + "/accel_tab.png", 0, 0);
    const Counts after = count_colours(run);
    run.stop();
    sim.stop();

    EXPECT_GT(after.red, before.red + 100) << "no X trace drawn";
    EXPECT_GT(after.panel, before.panel + 1000) << "no spectrum panel";
    std::system(("rm -rf '" + home + "'").c_str());
}

} // namespace
