// zvnkestra against the module simulator on its FTDI socket: choose the
// simulated adapter, open the terminal, type a line and see the module's echo
// in the window, reset the module with C long and see its banner. The
// pictures are saved in the build tree (tests/apps/terminal/e2e/run).
#include <string>

#include <gtest/gtest.h>

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/zvn_program_run.hpp"

namespace {

TEST(TerminalEndToEnd, TypedLineEchoesAndResetShowsTheBanner) {
    zvntest::SimulatorRun run("tests/apps/terminal/e2e");
    ZVNMODSIM::Simulator& sim = run.sim;
    const std::string& out_dir = run.out_dir;
    ASSERT_TRUE(run.start());
    auto pump = [&](auto until, int seconds) { return run.pump(until, seconds); };
    auto key = [&](KeySym k, unsigned int state = 0) { run.key(k, state); };
    Display* d = run.d;
    Window w = run.w;

    // In the root menu the viewers and their first entry, the terminal.
    run.choose({XK_1, XK_1});
    run.wait(1);

    for (KeySym k : {XK_h, XK_e, XK_l, XK_l, XK_o, XK_Return}) key(k);
    EXPECT_TRUE(pump([&] { return sim.received().find("hello\r") != std::string::npos; }, 10))
        << "the module received: " << sim.received();
    // The echo on the window: text in the main terminal's first row.
    pump([] { return false; }, 1);
    const int echo_lit = run.screenshot(out_dir + "/echo.png", 24, 40);
    EXPECT_GT(echo_lit, 20) << "no text in the main terminal's first row";

    // C long: the module restarts and prints its banner.
    const uint32_t restarts = sim.with_core([](ZVNMODSIM::ModuleCore& c) { return c.restarts(); });
    // C long: Alt+Shift+D.
    zvntest::send_key(d, w, XK_Alt_L, true, 0);
    zvntest::send_key(d, w, XK_Shift_L, true, Mod1Mask);
    key(XK_d, Mod1Mask | ShiftMask);
    zvntest::send_key(d, w, XK_Shift_L, false, Mod1Mask | ShiftMask);
    zvntest::send_key(d, w, XK_Alt_L, false, Mod1Mask);
    EXPECT_TRUE(pump([&] { return sim.with_core([](ZVNMODSIM::ModuleCore& c) { return c.restarts(); }) > restarts; }, 10));
    // The screen was cleared and the (longer) banner is in the first row.
    pump([] { return false; }, 1);
    EXPECT_GT(run.screenshot(out_dir + "/reset.png", 24, 40), echo_lit * 3);

    EXPECT_TRUE(run.stop_cleanly());
}

} // namespace
