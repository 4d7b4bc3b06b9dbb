// The launching terminal at the program's end: however far the console's
// writer is behind on a slow terminal (the module streams lines into the
// mirror faster than the terminal takes them), Alt+Q leaves the terminal
// cleared, as an 80x24 screen model of it shows once it has taken the
// rest, and back in its own mode. So does an end that comes before the
// shutdown could queue its clear: SIGTERM while a message box holds the
// main thread, which the quit watchdog ends. The standard error files are
// kept in the build tree (tests/host/e2e/run).
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/process/zvn_main_state.hpp"
#include "tests/support/vterm/term_screen.hpp"
// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/zvn_program_run.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A slow terminal: takes at most 512 bytes of the program's output every
// 20 ms until until() holds or seconds pass.
template <class F>
bool read_slowly(zvntest::ProgramRun& run, F until, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!until() && Clock::now() < end) {
        struct pollfd p = {run.master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
            char b[512];
            const ssize_t n = read(run.master, b, sizeof b);
            if (n > 0) run.output.append(b, size_t(n));
        }
        usleep(20000);
    }
    return until();
}

// The program ended: the terminal, once it has taken the rest, shows an
// 80x24 screen left blank, and is back in its own mode.
void expect_terminal_cleared_and_cooked(zvntest::ProgramRun& run) {
    zvntest::TermScreen screen(24, 80);
    size_t fed = 0;
    auto blank = [&] {
        screen.feed(run.output.substr(fed));
        fed = run.output.size();
        return screen.text() == std::string(size_t(screen.rows()), '\n');
    };
    EXPECT_TRUE(run.pump(blank, zvntest::EVENT_WAIT_S)) << "the terminal was not cleared at the end:\n" << screen.text();
    struct termios t;
    ASSERT_EQ(0, tcgetattr(run.slave, &t));
    EXPECT_TRUE((t.c_lflag & ICANON) && (t.c_lflag & ECHO)) << "the terminal was left raw";
}

TEST(ConsoleEndEndToEnd, ASlowTerminalTheWriterIsFarBehindOnEndsCleared) {
    zvntest::SimulatorRun run("tests/host/e2e");
    ASSERT_TRUE(run.start("console_end.stderr.txt"));
    // The viewers, the terminal: the module's lines go into the mirror.
    ASSERT_EQ("", zvntest::keys_on_screens(run, {zvntest::on_root_menu(XK_1), zvntest::on_viewer_page(XK_1)},
                                           zvntest::title_font(), "ﾀｰﾐﾅﾙ"))
        << "the screen with this text did not come";

    zvntest::SimulatorRun::Streaming module(run.sim);
    // Far more than the terminal took meanwhile: the writer is behind.
    const uint64_t sent_before = run.sim.bytes_sent();
    const bool streamed =
        read_slowly(run, [&] { return run.sim.bytes_sent() >= sent_before + 20000; }, zvntest::EVENT_WAIT_S);
    zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
    run.key(XK_q, Mod1Mask);
    zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
    int st = 0;
    const bool ended = read_slowly(
        run,
        [&] {
            if (run.pid > 0 && waitpid(run.pid, &st, WNOHANG) == run.pid) run.pid = -1;
            return run.pid < 0;
        },
        zvntest::QUIT_WITHIN_S);
    module.stop();
    ASSERT_TRUE(streamed) << "the module did not stream";
    ASSERT_TRUE(ended) << "Alt+Q did not end the program";
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "wait status " << st;
    expect_terminal_cleared_and_cooked(run);
    EXPECT_EQ("", zvntest::sanitizer_reports(run.sanitizer_log));
}

TEST(ConsoleEndEndToEnd, AnEndBeforeTheShutdownQueuedItsClearEndsCleared) {
    char tmpl[] = "/tmp/zvn_console_end_e2e_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string home = tmpl;
    // An SDK folder beside the program without its "log" folder: Alt+L
    // shows a box that says the serial log did not start.
    for (const char* f : {"/KQSDK", "/KQSDK/ZVNNET", "/KQSDK/ChipLib"}) mkdir((home + f).c_str(), 0700);
    {
        zvntest::ProgramRun run;
        zvntest::ProgramRun::Launch l;
        l.cwd = home;
        const std::string program = zvntest::program_in(ZVN_PROGRAM, home, "LANG=en\n");
        const std::string out_dir = std::string(ZVN_TEST_BIN_DIR) + "/tests/host/e2e/run";
        mkdir(out_dir.c_str(), 0700);
        ASSERT_TRUE(run.start(program.c_str(), home, out_dir + "/console_end_box.stderr.txt", l));
        ASSERT_TRUE(run.find_window("ZORVANE KESTRA (v1-3-9)"));
        zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
        run.key(XK_l, Mod1Mask);
        zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
        const Window root = DefaultRootWindow(run.d);
        EXPECT_TRUE(run.pump([&] { return zvntest::window_named(run.d, root, "ZORVANE Kestra") != 0; },
                             zvntest::EVENT_WAIT_S))
            << "no box";
        // The terminal shows something the end must clear.
        EXPECT_TRUE(run.pump(
            [&] { return zvntest::console_text(run.output).find("*** Serial log not started") != std::string::npos; },
            zvntest::EVENT_WAIT_S))
            << "the console did not say the log did not start:\n" << zvntest::console_text(run.output);

        kill(run.pid, SIGTERM);
        ASSERT_NE(-1, run.wait_end(zvntest::QUIT_WITHIN_S)) << "SIGTERM did not end the program";
        // The quit watchdog's end: the box kept the shutdown from starting.
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == FORCED_END_STATUS)
            << "wait status " << run.status;
        expect_terminal_cleared_and_cooked(run);
        EXPECT_EQ("", zvntest::sanitizer_reports(run.sanitizer_log));
    }
    std::system(("rm -rf '" + home + "'").c_str());
}

} // namespace
