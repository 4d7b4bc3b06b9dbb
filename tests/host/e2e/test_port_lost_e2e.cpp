// zvnkestra loses its port: the module simulator (its own process, on the
// FTDI socket) is killed while the port is open. The console says the port
// was lost and the root menu shows no connection; Alt+1 while nothing
// listens says why it does not open; once the simulator is back, Alt+1
// opens the port again. The pictures are saved in the build
// tree (tests/host/e2e/run).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/zvn_program_run.hpp"

namespace {

// The root menu's row of the port entry ("[SIM00001]" or "[NO CONNECT]").
constexpr int PORT_ROW_Y0 = 130, PORT_ROW_Y1 = 156;

// The simulator program on a socket; its pid, -1 when it did not start.
pid_t start_simulator(const std::string& sock) {
    unlink(sock.c_str());
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(ZVN_MODSIM, ZVN_MODSIM, "--socket", sock.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    struct stat sb{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(zvntest::EVENT_WAIT_S);
    while (std::chrono::steady_clock::now() < end) {
        if (stat(sock.c_str(), &sb) == 0 && S_ISSOCK(sb.st_mode)) return pid;
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(PortLostEndToEnd, KilledSimulatorIsToldAndTheRootMenuShowsNoConnectionUntilAlt1Reopens) {
    ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "run under xvfb-run";
    const std::string out_dir = std::string(ZVN_TEST_BIN_DIR) + "/tests/host/e2e/run";
    mkdir(out_dir.c_str(), 0700);
    char tmpl[] = "/tmp/zvn_lost_e2e_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string home = tmpl, sock = home + "/sim.sock";

    pid_t sim = start_simulator(sock);
    ASSERT_GT(sim, 0) << "the simulator did not start";
    zvntest::ProgramRun run;
    ASSERT_TRUE(run.start(ZVN_PROGRAM, home, sock, out_dir + "/lost_stderr.txt"));
    ASSERT_TRUE(run.find_window("ZORVANE KESTRA (v1-3-9)"));
    // The simulated adapter, then the root menu with its port.
    const auto& list_font = zvntest::shell_list_font();
    ASSERT_EQ("", zvntest::keys_on_screens(run, {{list_font, "QORASTICK", XK_1}}, list_font, "[SIM00001]"))
        << "the screen with this text did not come";
    const int connected = run.screenshot(out_dir + "/lost_connected.png", PORT_ROW_Y0, PORT_ROW_Y1);
    ASSERT_GT(connected, 0);

    kill(sim, SIGKILL);
    waitpid(sim, nullptr, 0);
    const std::string lost = "SIM00001 が失われました";
    EXPECT_TRUE(run.pump([&] { return run.output.find(lost) != std::string::npos; }, zvntest::EVENT_WAIT_S))
        << "the console did not say the port was lost:\n" << run.output;
    zvntest::wait_for_text(run, list_font, "[未接続]", zvntest::EVENT_WAIT_S);
    const int shown_lost = run.screenshot(out_dir + "/lost_closed.png", PORT_ROW_Y0, PORT_ROW_Y1);
    EXPECT_NE(connected, shown_lost) << "the root menu still shows the port";

    // Alt+1 while nothing listens on the socket the killed simulator left:
    // it does not open, and the console says why.
    auto alt_1 = [&] {
        zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
        run.key(XK_1, Mod1Mask);
        zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
    };
    alt_1();
    EXPECT_TRUE(run.pump([&] { return run.output.find("SIM00001 が見つかりません") != std::string::npos; },
                         zvntest::EVENT_WAIT_S))
        << run.output;

    sim = start_simulator(sock);
    ASSERT_GT(sim, 0) << "the simulator did not start again";
    alt_1();
    int reopened = -1;
    const std::string shot = out_dir + "/lost_reopened.png";
    run.pump([&] { return (reopened = run.screenshot(shot, PORT_ROW_Y0, PORT_ROW_Y1)) == connected; },
             zvntest::EVENT_WAIT_S);
    EXPECT_EQ(connected, reopened) << "the root menu does not show the port open again";

    EXPECT_TRUE(run.stop_cleanly());
    kill(sim, SIGKILL);
    waitpid(sim, nullptr, 0);
    std::system(("rm -rf '" + home + "'").c_str());
}

} // namespace
