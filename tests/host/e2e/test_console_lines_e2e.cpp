// Lines for the person at the console never hold the thread that writes
// them: with the launching terminal (standard error included) full and
// nobody reading it, and no desktop opener on PATH, the commander's help
// (application pass) and Shift+Alt+L (main thread, which then shows the
// failure in its box) fail to start the opener again and again; the pass
// goes on sending to the module, Alt+Q still quits, and the lines reach the
// terminal once it is read. And a line for the person stays on the
// terminal's screen while the module's lines scroll the console mirror.
// The pictures are kept in the build tree (tests/host/e2e/run).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/shell/shell_opener.hpp"
#include "tests/support/vterm/term_screen.hpp"
// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/zvn_program_run.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Fills the program's terminal: nothing more goes in until it is read.
// The kernel moves bytes on between the writes for a while, so it is
// topped up until a round takes none.
bool fill_terminal(const zvntest::ProgramRun& run) {
    const int fd = open(ptsname(run.master), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string block(1024, 'x');
    for (bool took = true; took; usleep(200000)) {
        took = false;
        while (write(fd, block.data(), block.size()) > 0) took = true;
    }
    close(fd);
    return true;
}

// Waits up to seconds for until() without reading the terminal.
template <class F>
bool unread_until(F until, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!until() && Clock::now() < end) usleep(20000);
    return until();
}

TEST(ConsoleLinesEndToEnd, AnOpenerThatCannotStartHoldsNeitherThreadOnATerminalNobodyReads) {
    zvntest::SimulatorRun run("tests/host/e2e");
    const std::string bin = run.home + "/bin"; // no opener in it
    mkdir(bin.c_str(), 0700);
    run.launch.env = {{"PATH", bin}};
    run.launch.stderr_on_terminal = true;
    ASSERT_TRUE(run.start("console_lines.stderr.txt"));
    // The viewers, the commander, then its 0x80 screen, whose help is a page
    // to open.
    const std::string missed = zvntest::keys_on_screens(run,
                                                        {
                                                            zvntest::on_root_menu(XK_1),
                                                            zvntest::on_viewer_page(XK_5),
                                                            {zvntest::tab_main_font(), "NOTICE JOV LED", XK_t},
                                                        },
                                                        zvntest::tab_main_font(), "DI1(1)");
    ASSERT_EQ("", missed) << "the screen with this text did not come";

    // The application pass: help asked for again and again.
    ASSERT_TRUE(fill_terminal(run));
    const int HELPS = 20;
    for (int i = 0; i < HELPS; i++) run.key(XK_h);
    run.screenshot(run.out_dir + "/console_lines_help.png", 0, 0);
    const size_t from = run.sim.received().size();
    run.key(XK_space); // a frame to the module
    EXPECT_TRUE(unread_until([&] { return run.sim.received().size() > from; }, zvntest::EVENT_WAIT_S))
        << "the application pass stopped at a console line";

    // Read again, the terminal gets every line.
    const std::string line = "xdg-open is not installed; could not open ";
    EXPECT_TRUE(run.pump([&] { return zvntest::count_of(run.output, line) >= size_t(HELPS); }, zvntest::EVENT_WAIT_S))
        << zvntest::count_of(run.output, line) << " lines of " << HELPS << " reached the terminal";

    // The main thread: the log folder asked for, each failure then in the
    // box (closed again), then Alt+Q.
    ASSERT_TRUE(fill_terminal(run));
    const Window root = DefaultRootWindow(run.d);
    for (int i = 0; i < 5; i++) {
        zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
        zvntest::send_key(run.d, run.w, XK_Shift_L, true, Mod1Mask);
        run.key(XK_l, Mod1Mask | ShiftMask);
        zvntest::send_key(run.d, run.w, XK_Shift_L, false, Mod1Mask | ShiftMask);
        zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
        Window box = 0;
        ASSERT_TRUE(unread_until([&] { return (box = zvntest::window_named(run.d, root, "ZORVANE Kestra")) != 0; },
                                 zvntest::EVENT_WAIT_S))
            << "the main thread stopped at a console line before its box";
        zvntest::close_window(run.d, box);
        ASSERT_TRUE(unread_until([&] { return zvntest::window_named(run.d, root, "ZORVANE Kestra") == 0; },
                                 zvntest::EVENT_WAIT_S))
            << "the box did not close";
    }
    zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
    run.key(XK_q, Mod1Mask);
    zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
    int st = 0;
    const bool ended = unread_until(
        [&] {
            if (run.pid > 0 && waitpid(run.pid, &st, WNOHANG) == run.pid) run.pid = -1;
            return run.pid < 0;
        },
        zvntest::QUIT_WITHIN_S);
    ASSERT_TRUE(ended) << "Alt+Q did not end the program: the window stopped at a console line";
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "wait status " << st;
    EXPECT_EQ("", zvntest::sanitizer_reports(run.sanitizer_log));
}

void alt_key(zvntest::ProgramRun& run, KeySym k) {
    zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
    run.key(k, Mod1Mask);
    zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
}

// The module sends a line every 200 ms to the terminal app; Alt+L twice
// starts and stops the serial log, whose opener (a stand-in that fails)
// then makes the program say a line for the person. Everything the
// program writes to its terminal goes into an 80x24 screen model: with the
// mirror full of the module's lines, each next one scrolls it and has it
// drawn whole, and the line stays there, on a row of its own, while the
// module's lines go on below it.
TEST(ConsoleLinesEndToEnd, ALineForThePersonStaysOnTheScreenWhileTheModuleSends) {
    namespace fs = std::filesystem;
    ZVNMODSIM::Simulator::Options opt;
    opt.module.script.steps = {{200, "0BB80101 module line\r\n"}};
    opt.module.script.loop = true;
    zvntest::SimulatorRun run("tests/host/e2e", std::move(opt));
    mkdir((run.home + "/log").c_str(), 0700); // the log folder beside the program
    const shelltest::OpenerOnPath opener(
        fs::path(run.home) / "opener", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    ASSERT_TRUE(run.start("console_lines_stay.stderr.txt"));
    // The viewers, the terminal.
    const std::string missed = zvntest::keys_on_screens(run, {zvntest::on_root_menu(XK_1), zvntest::on_viewer_page(XK_1)},
                                                        zvntest::title_font(), "ﾀｰﾐﾅﾙ");
    ASSERT_EQ("", missed) << "the screen with this text did not come";
    zvntest::TermScreen screen(24, 80);
    size_t fed = 0;
    auto feed = [&] {
        screen.feed(run.output.substr(fed));
        fed = run.output.size();
    };
    const std::string module_line = "0BB80101 module line";
    // The rows from `from` down that hold a line of the module.
    auto module_rows = [&](int from) {
        int n = 0;
        for (int i = from; i < screen.rows(); i++) n += screen.row(i) == module_line;
        return n;
    };
    // The mirror full of them: each next one scrolls it.
    ASSERT_TRUE(run.pump([&] { return feed(), module_rows(0) >= screen.rows() - 1; }, zvntest::EVENT_WAIT_S))
        << "the module's lines do not fill the mirror:\n" << screen.text();

    const fs::path log = fs::path(run.home) / "log";
    alt_key(run, XK_l); // the log starts
    std::error_code e;
    ASSERT_TRUE(run.pump([&] { return fs::directory_iterator(log, e) != fs::directory_iterator(); }, zvntest::EVENT_WAIT_S))
        << "no serial log in " << log;
    alt_key(run, XK_l); // it stops, and its file is opened
    const std::string said = "The opener \"xdg-open\" could not open " + log.string() + "/zvnkestra_";
    ASSERT_TRUE(run.pump([&] { return feed(), screen.row_with(said) >= 0; }, zvntest::EVENT_WAIT_S))
        << "the line was not shown:\n" << screen.text();
    const size_t told = run.output.size();

    // Five of the module's lines below it: fewer than the screen's rows.
    int r = -1;
    const bool stays = run.pump([&] { return feed(), (r = screen.row_with(said)) >= 0 && module_rows(r + 1) >= 5; },
                                zvntest::EVENT_WAIT_S);
    run.screenshot(run.out_dir + "/console_lines_stay.png", 0, 0);
    std::ofstream(run.out_dir + "/console_lines_stay.screen.txt") << screen.text();
    ASSERT_TRUE(stays) << "the line is gone, or the module's lines did not go on below it:\n" << screen.text();
    EXPECT_EQ(0u, screen.row(r).find(said)) << "not on a row of its own:\n" << screen.text();
    EXPECT_GE(screen.row_with("(xdg-open status 3)"), r) << screen.text();
    EXPECT_NE(std::string::npos, run.output.find("\x1b[2J", told)) << "the mirror was not drawn whole meanwhile";
    // The failure's box holds the main thread: closed, the quit is orderly.
    const Window root = DefaultRootWindow(run.d);
    auto box = [&] { return zvntest::window_named(run.d, root, "ZORVANE Kestra"); };
    ASSERT_TRUE(run.pump([&] { return box() != 0; }, zvntest::EVENT_WAIT_S)) << "the failure's box did not come";
    zvntest::close_window(run.d, box());
    EXPECT_TRUE(run.pump([&] { return box() == 0; }, zvntest::EVENT_WAIT_S)) << "the box did not close";
    EXPECT_TRUE(run.stop_cleanly());
}

} // namespace
