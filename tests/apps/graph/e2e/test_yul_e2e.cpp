// zvnkestra against the module simulator on its FTDI socket: open the graph
// app's accelerometer tab, let the module send sensor-tag packets of motion
// samples, and see the traces and the spectrum panel in the window. The
// picture is saved in the build tree (tests/apps/graph/e2e/run).
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/zvn_packet_fixture.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/zvn_program_run.hpp"

namespace {

struct Counts {
    int red = 0;   // X trace
    int panel = 0; // the spectrum's input samples, valid or held
};

Counts count_colours(zvntest::ProgramRun& run) {
    Counts c;
    const zvntest::Picture pic = zvntest::window_picture(run.d, run.w);
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++) {
            const uint8_t* p = pic.at(x, y);
            const int r = p[0], g = p[1], b = p[2];
            if (r > 230 && g < 30 && b < 30) c.red++;
            if ((r > 240 && g > 245 && b > 215 && b < 235) || (r > 218 && r < 230 && g == r && b == r)) c.panel++;
        }
    return c;
}

TEST(GraphEndToEnd, MotionSamplesShowTracesAndASpectrum) {
    zvntest::SimulatorRun run("tests/apps/graph/e2e");
    ZVNMODSIM::Simulator& sim = run.sim;
    mkdir((run.home + "/log").c_str(), 0700);
    ASSERT_TRUE(run.start("yul_stderr.txt"));

    // The viewers, the graph app, its accelerometer item, once its title
    // shows: the screen is set up with it.
    const std::string missed = zvntest::keys_on_screens(run, {
                                                                 zvntest::on_root_menu(XK_1),
                                                                 zvntest::on_viewer_page(XK_3),
                                                                 {zvntest::tab_main_font(), "センサーグラフ", XK_1},
                                                             });
    ASSERT_EQ("", missed) << "the screen with this text did not come";
    ASSERT_TRUE(zvntest::wait_for_text(run, zvntest::tab_log_font(), "加速度グラフ", zvntest::EVENT_WAIT_S,
                                       ZVNARD::DRAW_BOLD))
        << "no accelerometer screen";
    const Counts before = count_colours(run);

    // A motion sensor tag: ten samples a packet every 100 ms (the pace of
    // the module), X a sine of eight samples, 0.5 g.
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
    Counts after;
    run.pump(
        [&] {
            after = count_colours(run);
            return after.red > before.red + 100 && after.panel > before.panel + 1000;
        },
        zvntest::EVENT_WAIT_S);
    run.screenshot(run.out_dir + "/accel_tab.png", 0, 0);
    run.stop();
    sim.stop();

    EXPECT_GT(after.red, before.red + 100) << "no X trace drawn";
    EXPECT_GT(after.panel, before.panel + 1000) << "no spectrum panel";
}

} // namespace
