// A benchmark's run on a virtual display ends every process it started,
// the display server included, however the program under test takes the
// signals it is sent (a shell's background job starts with SIGINT ignored).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/x_run.hpp"

namespace {

namespace fs = std::filesystem;

// The processes whose command line names text.
std::vector<std::string> processes_naming(const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string pid = e.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "cmdline");
        std::string cmd((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        for (char& c : cmd)
            if (c == '\0') c = ' ';
        if (cmd.find(text) != std::string::npos) found.push_back(pid + ": " + cmd);
    }
    return found;
}

TEST(BenchXRun, EndsTheProgramAndItsDisplayServerHoweverTheProgramTakesSignals) {
    struct Case {
        const char* name;
        bool sigint_ignored;
        const char* options; // of sh
    };
    const Case cases[] = {
        {"ends on SIGINT", false, "-c 'sleep 600'"},
        {"started with SIGINT ignored", true, "-c 'sleep 600'"},
        {"ignores SIGINT and SIGTERM", true, "-c 'trap \"\" INT TERM; while :; do sleep 1; done'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct sigaction ign{}, old{};
        ign.sa_handler = c.sigint_ignored ? SIG_IGN : SIG_DFL;
        sigaction(SIGINT, &ign, &old);
        std::string tag;
        {
            zvnbench::Run r("sh", c.options, "", std::string("case") + std::to_string(&c - cases));
            sigaction(SIGINT, &old, nullptr);
            tag = r.dir.string();
            // Up once its display server runs and the program has started.
            const auto by = zvnbench::Clock::now() + std::chrono::seconds(60);
            while ((r.pid < 0 || processes_naming(r.auth()).empty()) && zvnbench::Clock::now() < by) {
                r.wait_ms(100);
                if (r.pid < 0 && fs::exists(r.dir / "pid"))
                    r.pid = pid_t(std::atol(zvnbench::read_text(r.dir / "pid").c_str()));
            }
            ASSERT_GT(r.pid, 0) << "the program did not start";
            ASSERT_FALSE(processes_naming(r.auth()).empty()) << "no display server came up";
        }
        const std::vector<std::string> left = processes_naming(tag);
        EXPECT_TRUE(left.empty()) << left.size() << " processes left, the first " << left[0];
    }
}

} // namespace
