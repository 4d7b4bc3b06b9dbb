// zvnkestra against the module simulator on its FTDI socket: choose the
// simulated adapter, open the terminal, type a line and see the module's echo
// in the window, reset the module with C long and see its banner; entered
// from the root menu and zoomed on and off, the terminal shows nothing of
// the screens before round its text; text pasted into the launching
// terminal reaches the module whole. The pictures are saved in the build
// tree (tests/apps/terminal/e2e/run).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/lcd/fonts/zvn_fonts.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/window_text.hpp"
#include "tests/support/zvn_program_run.hpp"

namespace {

// The main terminal's fonts: normal (MP 12 with a line gap of 2) and zoomed.
const ZVNFONT::FontDef& normal_font() {
    static const ZVNFONT::FontDef* f = ZVNFONT::createFontMP12_std(200, 2, 0, 0);
    return *f;
}
const ZVNFONT::FontDef& zoomed_font() {
    static const ZVNFONT::FontDef* f = ZVNFONT::createFontShinonome16_std(201, 0, 0, 0);
    return *f;
}

// From the root menu (in English) the viewers, then their first entry: the
// terminal, once it shows; the text of a screen that did not come.
std::string enter_terminal(zvntest::SimulatorRun& run) {
    return zvntest::keys_on_screens(run,
                                    {
                                        {zvntest::shell_list_font(), "Wrt Firmware", XK_1},
                                        {zvntest::shell_list_font(), "Commander", XK_1},
                                    },
                                    zoomed_font(), "TERMINAL");
}

TEST(TerminalEndToEnd, TypedLineEchoesAndResetShowsTheBanner) {
    zvntest::SimulatorRun run("tests/apps/terminal/e2e");
    run.conf = "LANG=en\n";
    ZVNMODSIM::Simulator& sim = run.sim;
    const std::string& out_dir = run.out_dir;
    ASSERT_TRUE(run.start());
    auto pump = [&](auto until, int seconds) { return run.pump(until, seconds); };
    auto key = [&](KeySym k, unsigned int state = 0) { run.key(k, state); };
    Display* d = run.d;
    Window w = run.w;

    ASSERT_EQ("", enter_terminal(run)) << "the screen with this text did not come";
    for (KeySym k : {XK_h, XK_e, XK_l, XK_l, XK_o, XK_Return}) key(k);
    EXPECT_TRUE(pump([&] { return sim.received().find("hello\r") != std::string::npos; }, zvntest::EVENT_WAIT_S))
        << "the module received: " << sim.received();
    // The echo on the window: text in the main terminal's first row.
    EXPECT_TRUE(zvntest::wait_for_text(run, normal_font(), "hello", zvntest::EVENT_WAIT_S)) << "no echo";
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
    EXPECT_TRUE(pump([&] { return sim.with_core([](ZVNMODSIM::ModuleCore& c) { return c.restarts(); }) > restarts; },
                     zvntest::EVENT_WAIT_S));
    // The screen was cleared and the (longer) banner, whole, is in the first row.
    EXPECT_TRUE(zvntest::wait_for_text(run, normal_font(), "ZORVANE SIM APP V1-00-0, SID=0x81000001",
                                       zvntest::EVENT_WAIT_S))
        << "no banner";
    EXPECT_GT(run.screenshot(out_dir + "/reset.png", 24, 40), echo_lit * 3);

    EXPECT_TRUE(run.stop_cleanly());
}

// Text pasted into the launching terminal, far more than one pass's key
// queue holds, reaches the module whole and in order.
TEST(TerminalEndToEnd, ConsoleInputReachesTheModuleWholeAndInOrder) {
    zvntest::SimulatorRun run("tests/apps/terminal/e2e");
    run.conf = "LANG=en\n";
    ASSERT_TRUE(run.start("console_input.stderr.txt"));
    ASSERT_EQ("", enter_terminal(run)) << "the screen with this text did not come";
    const size_t from = run.sim.received().size();

    std::string pasted;
    for (int i = 0; i < 200; i++) {
        char b[8];
        std::snprintf(b, sizeof b, "%04d ", i);
        pasted += b;
    }
    ASSERT_EQ(1000u, pasted.size());
    ASSERT_EQ(ssize_t(pasted.size()), write(run.master, pasted.data(), pasted.size()));
    run.pump([&] { return run.sim.received().size() >= from + pasted.size(); }, zvntest::EVENT_WAIT_S);
    run.wait(1); // nothing more comes
    EXPECT_EQ(pasted, run.sim.received().substr(from));
    run.screenshot(run.out_dir + "/console_input.png", 0, 0);
    EXPECT_TRUE(run.stop_cleanly());
}

// Pixels of the main terminal's margins (round its text grid: columns 0-1
// and 638-639, rows 24-29 and 450-455) that are not the terminal's
// background, as a blank cell of the grid shows it.
int margin_residue(const zvntest::Picture& pic) {
    if (pic.width < 640 || pic.height < 480) return -1;
    const uint8_t* bg = pic.at(320, 440);
    int n = 0;
    for (int y = 24; y < 456; y++)
        for (int x = 0; x < 640; x++) {
            if (x >= 2 && x < 638 && y >= 30 && y < 450) continue;
            const uint8_t* p = pic.at(x, y);
            for (int c = 0; c < 3; c++)
                if (std::abs(int(p[c]) - int(bg[c])) > 6) {
                    n++;
                    break;
                }
        }
    return n;
}

TEST(TerminalEndToEnd, EnteredAndZoomedItShowsNothingOfTheScreensBefore) {
    zvntest::SimulatorRun run("tests/apps/terminal/e2e");
    run.conf = "LANG=en\n";
    ASSERT_TRUE(run.start("residue.stderr.txt"));
    auto shows = [&](const char* text, const ZVNFONT::FontDef& font) {
        return zvntest::wait_for_text(run, font, text, zvntest::EVENT_WAIT_S);
    };
    auto check = [&](const char* name) {
        // Once the margins are clear: a held Alt's help fades a while.
        int residue = -1;
        run.pump([&] { return (residue = margin_residue(zvntest::window_picture(run.d, run.w))) == 0; },
                 zvntest::EVENT_WAIT_S);
        const std::string path = run.out_dir + "/residue_" + name + ".png";
        run.screenshot(path, 0, 0);
        EXPECT_EQ(0, residue) << name << ": " << path;
    };
    auto alt_s = [&] {
        zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
        run.key(XK_s, Mod1Mask);
        zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
    };

    // From the root menu: the viewers, then their first entry, the terminal;
    // a line typed there comes back as the module's echo.
    ASSERT_EQ("", enter_terminal(run)) << "the screen with this text did not come";
    for (KeySym k : {XK_z, XK_q, XK_7, XK_Return}) run.key(k);
    ASSERT_TRUE(shows("zq7", normal_font())) << "no echo";
    check("entered");

    // Zoom on (B through Alt+S), then off again.
    alt_s();
    ASSERT_TRUE(shows("zq7", zoomed_font())) << "not zoomed";
    alt_s();
    ASSERT_TRUE(shows("zq7", normal_font())) << "still zoomed";
    check("zoom_off");

    EXPECT_TRUE(run.stop_cleanly());
}

} // namespace
