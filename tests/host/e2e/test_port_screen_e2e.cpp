// The port screen follows the port list, whoever searched it: zvnkestra
// started while nobody serves the simulator's socket says so on its port
// screen and, once however often Alt+0 searches again, on the console;
// once the simulator listens there, Alt+0 lists its adapter on the port
// screen, and Alt+1 opens it. The pictures are saved in the build tree
// (tests/host/e2e/run).
#include <string>

#include <gtest/gtest.h>

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/zvn_program_run.hpp"

namespace {

TEST(PortScreenEndToEnd, FollowsTheListAfterAlt0AndNamesTheSimulatorsSocketItCannotReach) {
    zvntest::SimulatorRun run("tests/host/e2e");
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "run under xvfb-run";
    const std::string program = zvntest::program_in(ZVN_PROGRAM, run.home, "LANG=en\n");
    ASSERT_FALSE(program.empty());
    ASSERT_TRUE(run.start(program.c_str(), run.home, run.sock, run.out_dir + "/port_screen_stderr.txt", run.launch));
    ASSERT_TRUE(run.find_window("ZORVANE KESTRA (v1-3-9)"));
    const auto& list_font = zvntest::shell_list_font();
    ASSERT_TRUE(zvntest::wait_for_text(run, list_font, "* No SERIAL port found *", zvntest::EVENT_WAIT_S));

    const std::string told = "*** The simulator's socket " + run.sock + " could not be reached (No such file or directory).";
    EXPECT_TRUE(run.pump([&] { return zvntest::count_of(zvntest::console_text(run.output), told) > 0; }, zvntest::EVENT_WAIT_S)) << run.output;
    // The status line, in bold.
    const zvntest::TextShape unreached(zvntest::shell_status_font(), "could not be reached (No such file or directory).",
                                       ZVNARD::DRAW_BOLD);
    EXPECT_TRUE(run.pump([&] { return zvntest::window_shows(run.d, run.w, unreached); }, zvntest::EVENT_WAIT_S));
    EXPECT_TRUE(zvntest::window_shows(run.d, run.w,
                                      zvntest::TextShape(zvntest::shell_status_font(), run.sock.c_str(), ZVNARD::DRAW_BOLD)));
    run.screenshot(run.out_dir + "/port_screen_unreachable.png", 0, 0);

    auto alt = [&](KeySym k) {
        zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
        run.key(k, Mod1Mask);
        zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
    };
    for (int i = 0; i < 3; i++) alt(XK_0); // the same failure, searched again
    run.wait(1); // room for what must not come
    EXPECT_EQ(1u, zvntest::count_of(zvntest::console_text(run.output), told)) << run.output;

    ASSERT_TRUE(run.sim.listen(run.sock) && run.sim.start());
    alt(XK_0);
    EXPECT_TRUE(zvntest::wait_for_text(run, list_font, "QORASTICK (SIM00001)", zvntest::EVENT_WAIT_S))
        << "the port screen does not show the list Alt+0 found";
    run.screenshot(run.out_dir + "/port_screen_after_alt0.png", 0, 0);
    EXPECT_FALSE(zvntest::window_shows(run.d, run.w, zvntest::TextShape(list_font, "* No SERIAL port found *")));
    EXPECT_FALSE(zvntest::window_shows(run.d, run.w, unreached));

    alt(XK_1);
    EXPECT_TRUE(run.pump([&] { return run.sim.client_connected(); }, zvntest::EVENT_WAIT_S))
        << "Alt+1 did not open the adapter";
    run.wait(1); // room for the screen to change, which it must not
    EXPECT_TRUE(zvntest::window_shows(run.d, run.w, zvntest::TextShape(list_font, "QORASTICK (SIM00001)")));
    run.screenshot(run.out_dir + "/port_screen_after_alt1.png", 0, 0);
    EXPECT_TRUE(run.stop_cleanly());
}

} // namespace
