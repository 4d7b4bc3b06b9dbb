// zvnkestra quits in time whatever its peers do: with the adapter's socket
// full (its peer accepts and never reads) while the terminal sends to it,
// and with its launching terminal full and not read while the module
// streams text to the console mirror. Alt+Q, SIGINT and SIGTERM each end
// it within 5 s through the orderly shutdown: status 0, nothing on standard
// error of an end without it (the quit watchdog's backstop, which ends a
// quit at 3 s, would otherwise look the same). A peer that stays stuck ends as a lost port
// on the console; a terminal read again is told how much console output
// was dropped. No process of its group outlives it, the terminal read or
// not; one that is read is cleared at the end. With a message box up (a serial log whose
// folder is missing, told on the console too) SIGINT and SIGTERM end it
// and the box's process, and give the terminal its mode back; once the box
// is closed, Alt+Q ends it. The standard error files and a picture of the
// box are kept in the build tree (tests/host/e2e/run). With the box up the
// main thread waits for it, so the quit watchdog ends such a quit, and says
// so.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// After gtest: X11 defines macros such as None and Bool.
#include "host/process/zvn_main_state.hpp"
#include "tests/support/zvn_program_run.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using zvntest::ProgramRun;

using zvntest::EVENT_WAIT_S;
using zvntest::QUIT_WITHIN_S;
using zvntest::console_text;
constexpr const char* MAIN_TITLE = "ZORVANE KESTRA (v1-3-9)";
constexpr const char* BOX_TITLE = "ZORVANE Kestra";

// The ways to ask the program to quit.
struct QuitWay {
    const char* name;
    std::function<void(ProgramRun&)> ask;
};

void alt_q(ProgramRun& run) {
    zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
    run.key(XK_q, Mod1Mask);
    zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
}

void alt_l(ProgramRun& run) {
    zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
    run.key(XK_l, Mod1Mask);
    zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
}

const QuitWay ALT_Q = {"Alt+Q", alt_q};
const QuitWay SIG_INT = {"SIGINT", [](ProgramRun& run) { kill(run.pid, SIGINT); }};
const QuitWay SIG_TERM = {"SIGTERM", [](ProgramRun& run) { kill(run.pid, SIGTERM); }};

// Waits for the end, reading its terminal only when read_terminal is set:
// whether it ended within the time, with its status kept in run.
bool ends_within(ProgramRun& run, int seconds, bool read_terminal) {
    if (read_terminal) return run.wait_end(seconds) != -1;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    int st = 0;
    while (Clock::now() < end) {
        if (waitpid(run.pid, &st, WNOHANG) == run.pid) {
            run.pid = -1;
            run.status = st;
            return true;
        }
        usleep(10000);
    }
    return false;
}

// Reads the program's terminal once (up to 50 ms).
void read_once(ProgramRun& run) {
    int calls = 0;
    run.pump([&] { return calls++ > 0; }, 1);
}

// What an end without the orderly shutdown says on standard error.
const std::string FORCED_END = "zvnkestra: ended without the orderly shutdown: ";
const std::string QUIT_DEADLINE_PASSED = FORCED_END + "it had not ended 3 s after the quit request.\r\n";

std::string stderr_text(const ProgramRun& run) {
    std::ifstream f(run.stderr_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// It ended in time through the orderly shutdown (status 0, not said to be
// forced) and with no sanitizer report.
void expect_clean_end(ProgramRun& run, bool ended) {
    EXPECT_TRUE(ended) << "still running " << QUIT_WITHIN_S << " s after the quit request";
    if (!ended) return;
    const std::string err = stderr_text(run);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        << "wait status " << run.status << "; standard error:\n" << err;
    EXPECT_EQ(std::string::npos, err.find(FORCED_END)) << err;
    EXPECT_EQ("", zvntest::sanitizer_reports(run.sanitizer_log));
}

// It ended in time through the quit watchdog, which said so once.
void expect_forced_end(ProgramRun& run, bool ended) {
    EXPECT_TRUE(ended) << "still running " << QUIT_WITHIN_S << " s after the quit request";
    if (!ended) return;
    const std::string err = stderr_text(run);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == FORCED_END_STATUS)
        << "wait status " << run.status << "; standard error:\n" << err;
    EXPECT_EQ(1u, zvntest::count_of(err, QUIT_DEADLINE_PASSED)) << err;
    EXPECT_EQ("", zvntest::sanitizer_reports(run.sanitizer_log));
}

// A Unix socket whose peer accepts the adapter's connection and never reads.
struct DeafPeer {
    std::string path;
    int listen_fd = -1, conn = -1;

    explicit DeafPeer(const std::string& p) : path(p) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd, 1) != 0) {
            close(listen_fd);
            listen_fd = -1;
        }
    }
    ~DeafPeer() {
        if (conn >= 0) close(conn);
        if (listen_fd >= 0) close(listen_fd);
        unlink(path.c_str());
    }
    bool accept_now() {
        if (conn < 0) conn = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        return conn >= 0;
    }
    // Fills the program's end of the connection (process pid) as its own
    // sends would, until a non-blocking send finds it full (EAGAIN). Nothing
    // reads it, so it stays full. What failed; empty when it is full.
    std::string fill_from(pid_t pid) const {
        const int end = sender_of(pid);
        if (end < 0) return "the program's end of the socket could not be taken";
        const std::string block(4096, 'x');
        ssize_t r;
        while ((r = send(end, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL)) > 0 || (r < 0 && errno == EINTR)) {
        }
        const int err = errno;
        close(end);
        if (r < 0 && (err == EAGAIN || err == EWOULDBLOCK)) return {};
        return std::string("a send failed: ") + std::strerror(err);
    }

private:
    // The program's end of the connection, taken into this process (the
    // same socket, shared); -1 when none.
    int sender_of(pid_t pid) const {
        const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) return -1;
        int found = -1;
        std::error_code e;
        for (const auto& f : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e)) {
            if (std::filesystem::read_symlink(f.path(), e).string().rfind("socket:", 0) != 0) continue;
            const int fd = int(syscall(SYS_pidfd_getfd, pidfd, std::atoi(f.path().filename().c_str()), 0));
            if (fd < 0) continue;
            sockaddr_un a{};
            socklen_t n = sizeof a;
            if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0 && a.sun_family == AF_UNIX && path == a.sun_path) {
                found = fd;
                break;
            }
            close(fd);
        }
        close(pidfd);
        return found;
    }
};

// Writes to the program's terminal beside it (what the terminal shows)
// until it takes no more, and keeps it so from a thread of its own until
// stop(): a terminal takes some more a moment after a write found no room
// (its buffers pass bytes on), and that room is taken at once, so that
// nothing the program writes gets in while nobody reads.
class TerminalFiller {
public:
    explicit TerminalFiller(const ProgramRun& run)
        : _fd(open(ptsname(run.master), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~TerminalFiller() {
        stop();
        if (_fd >= 0) close(_fd);
    }
    // Writes until a write finds no room (EAGAIN). What failed; empty when
    // it is full.
    std::string fill() const {
        if (_fd < 0) return "the terminal could not be opened";
        const std::string block(1024, 'x');
        ssize_t r;
        while ((r = write(_fd, block.data(), block.size())) > 0 || (r < 0 && errno == EINTR)) {
        }
        if (r < 0 && errno == EAGAIN) return {};
        return r == 0 ? "a write took nothing" : std::string("a write failed: ") + std::strerror(errno);
    }
    void keep_full() {
        _keeper = std::thread([this] {
            while (!_stop) {
                struct pollfd p = {_fd, POLLOUT, 0};
                if (poll(&p, 1, 20) > 0 && (p.revents & POLLOUT)) fill();
            }
        });
    }
    void stop() {
        _stop = true;
        if (_keeper.joinable()) _keeper.join();
    }

private:
    int _fd;
    std::atomic<bool> _stop{false};
    std::thread _keeper;
};

// A process's state letter, parent and process group; false when it is
// gone.
bool process_state(pid_t pid, char& state, int& parent, int& group) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) return false;
    const size_t name_end = stat.rfind(')'); // the name may hold anything
    return name_end != std::string::npos &&
           std::sscanf(stat.c_str() + name_end + 1, " %c %d %d", &state, &parent, &group) == 3;
}

// The processes for which keep(state, parent, group) holds.
std::vector<pid_t> processes_where(const std::function<bool(char state, int parent, int group)>& keep) {
    std::vector<pid_t> v;
    std::error_code e;
    for (const auto& d : std::filesystem::directory_iterator("/proc", e)) {
        const pid_t p = pid_t(std::atoi(d.path().filename().c_str()));
        char state;
        int parent, group;
        if (p > 0 && process_state(p, state, parent, group) && keep(state, parent, group)) v.push_back(p);
    }
    return v;
}

// The processes whose parent is pid.
std::vector<pid_t> children_of(pid_t pid) {
    return processes_where([&](char, int parent, int) { return parent == pid; });
}

// The processes of a group that still run (dead ones may wait long to be
// reaped by whoever inherited them).
std::vector<pid_t> running_in_group(pid_t group) {
    return processes_where([&](char state, int, int g) { return g == group && state != 'Z'; });
}

// Gone, or dead and not yet reaped.
bool process_gone(pid_t pid) {
    char state;
    int parent, group;
    return !process_state(pid, state, parent, group) || state == 'Z';
}

class QuitStalls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, std::getenv("DISPLAY")) << "run under xvfb-run";
        out_dir = std::string(ZVN_TEST_BIN_DIR) + "/tests/host/e2e/run";
        mkdir(out_dir.c_str(), 0700);
    }
    std::string out_dir;
};

TEST_F(QuitStalls, APeerThatNeverReadsHoldsNoQuit) {
    struct Case {
        QuitWay quit;
        bool lost_first; // wait for the console to say the port was lost
    } const cases[] = {{ALT_Q, false}, {SIG_INT, false}, {SIG_TERM, false}, {ALT_Q, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quit.name) + (c.lost_first ? " once the port is lost" : " while writes wait"));
        char tmpl[] = "/tmp/zvn_quit_e2e_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        const std::string home = tmpl;
        {
            DeafPeer peer(home + "/peer.sock");
            ASSERT_GE(peer.listen_fd, 0);
            ProgramRun run;
            ASSERT_TRUE(run.start(ZVN_PROGRAM, home, peer.path, out_dir + "/quit_peer_" + std::to_string(n++) + ".stderr.txt"));
            ASSERT_TRUE(run.find_window("ZORVANE KESTRA (v1-3-9)"));
            ASSERT_TRUE(zvntest::wait_for_text(run, zvntest::shell_list_font(), "QORASTICK", EVENT_WAIT_S))
                << "the port list does not show the adapter";
            run.key(XK_1); // the adapter
            ASSERT_TRUE(run.pump([&] { return peer.accept_now(); }, EVENT_WAIT_S)) << "the adapter did not connect";
            // The viewers, then the terminal.
            ASSERT_EQ("", zvntest::keys_on_screens(run, {zvntest::on_root_menu(XK_1), zvntest::on_viewer_page(XK_1)},
                                                   zvntest::title_font(), "ﾀｰﾐﾅﾙ"))
                << "the screen with this text did not come";

            // The socket full, then keys typed: the terminal's writes wait.
            ASSERT_EQ("", peer.fill_from(run.pid));
            for (int i = 0; i < 300; i++) {
                zvntest::send_key(run.d, run.w, XK_a, true, 0);
                zvntest::send_key(run.d, run.w, XK_a, false, 0);
                if (i % 100 == 99) read_once(run);
            }

            if (c.lost_first) {
                EXPECT_TRUE(run.pump([&] { return run.output.find("データを受け取らなくなりました") != std::string::npos; },
                                     EVENT_WAIT_S))
                    << "the console did not say the port was lost:\n" << run.output;
            }
            c.quit.ask(run);
            expect_clean_end(run, ends_within(run, QUIT_WITHIN_S, true));
        }
        std::system(("rm -rf '" + home + "'").c_str());
    }
}

TEST_F(QuitStalls, ALaunchingTerminalNobodyReadsHoldsNoQuit) {
    struct Case {
        QuitWay quit;
        bool read_again; // read the terminal again before the quit
    } const cases[] = {{ALT_Q, false}, {SIG_INT, false}, {SIG_TERM, false}, {SIG_INT, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quit.name) + (c.read_again ? " once the terminal is read again" : " while unread"));
        zvntest::SimulatorRun run("tests/host/e2e");
        ASSERT_TRUE(run.start("quit_term_" + std::to_string(n++) + ".stderr.txt"));

        // The terminal full, and kept full until it is read again or the
        // program ended.
        TerminalFiller filler(run);
        ASSERT_EQ("", filler.fill()) << "the terminal did not fill";
        filler.keep_full();

        // The module streams text, mirrored on the console every pass.
        zvntest::SimulatorRun::Streaming module(run.sim);
        const uint64_t sent_before = run.sim.bytes_sent();
        const auto end = Clock::now() + std::chrono::seconds(EVENT_WAIT_S);
        while (run.sim.bytes_sent() < sent_before + 20000 && Clock::now() < end) usleep(20000);
        EXPECT_GE(run.sim.bytes_sent(), sent_before + 20000) << "the module did not stream";

        if (c.read_again) {
            filler.stop();
            EXPECT_TRUE(run.pump([&] { return run.output.find("バイトを破棄しました") != std::string::npos; },
                                 EVENT_WAIT_S))
                << "the console did not say what it dropped";
        }
        const pid_t group = run.pid; // it leads a process group of its own
        const auto asked = Clock::now();
        const size_t shown = run.output.size();
        c.quit.ask(run);
        const bool ended = ends_within(run, QUIT_WITHIN_S, c.read_again);
        filler.stop();
        module.stop();
        expect_clean_end(run, ended);

        // Nothing of it outlives it (a child left waiting on the terminal
        // would act on it once it is read again).
        const auto by = asked + std::chrono::seconds(QUIT_WITHIN_S);
        std::vector<pid_t> left;
        while (!(left = running_in_group(group)).empty() && Clock::now() < by) {
            if (c.read_again) read_once(run);
            else usleep(10000);
        }
        EXPECT_TRUE(left.empty()) << left.size() << " processes of its group left " << QUIT_WITHIN_S
                                  << " s after the quit request, the first " << left[0];
        kill(-group, SIGKILL);
        // A terminal that is read is cleared at the end, as `clear` does.
        if (c.read_again) {
            EXPECT_TRUE(run.cleared_after(shown, EVENT_WAIT_S)) << "the console was not cleared";
        }
    }
}

TEST_F(QuitStalls, AMessageBoxHoldsNoQuit) {
    struct Case {
        QuitWay quit;
        bool close_box_first;
    } const cases[] = {{SIG_TERM, false}, {SIG_INT, false}, {ALT_Q, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quit.name) + (c.close_box_first ? " once the box is closed" : " with the box up"));
        char tmpl[] = "/tmp/zvn_box_e2e_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        const std::string home = tmpl;
        // An SDK folder beside the program without a "log" folder: the log
        // folder is the SDK's, and it is missing.
        for (const char* f : {"/KQSDK", "/KQSDK/ZVNNET", "/KQSDK/ChipLib"}) mkdir((home + f).c_str(), 0700);
        const std::string log_dir = home + "/KQSDK/log";
        std::vector<pid_t> boxes;
        {
            ProgramRun run;
            ProgramRun::Launch l;
            l.cwd = home;
            const std::string program = zvntest::program_in(ZVN_PROGRAM, home, "LANG=en\n");
            ASSERT_TRUE(run.start(program.c_str(), home, out_dir + "/box_" + std::to_string(n++) + ".stderr.txt", l));
            ASSERT_TRUE(run.find_window(MAIN_TITLE));
            const Window root = DefaultRootWindow(run.d);
            auto box_window = [&] { return zvntest::window_named(run.d, root, BOX_TITLE); };
            alt_l(run);
            Window box = 0;
            EXPECT_TRUE(run.pump([&] { return (box = box_window()) != 0; }, EVENT_WAIT_S)) << "no box";
            // "... creating <log folder>/zvnkestra_YYYYMMDD-hhmmss.log failed (...)."
            const std::string told = "*** Serial log not started: creating " + log_dir + "/zvnkestra_";
            const std::string why = ".log failed (No such file or directory).";
            EXPECT_TRUE(run.pump(
                [&] {
                    const std::string t = console_text(run.output);
                    const size_t at = t.find(told);
                    return at != std::string::npos && t.compare(at + told.size() + 15, why.size(), why) == 0;
                },
                EVENT_WAIT_S))
                << "the console did not name the file and the reason:\n" << console_text(run.output);
            ASSERT_NE(0u, box);
            boxes = children_of(run.pid);
            ASSERT_FALSE(boxes.empty()) << "the box is shown by the program's own process: no child of it to end";
            // The box's picture once it is drawn.
            zvntest::Picture pic;
            run.pump(
                [&] {
                    pic = zvntest::window_picture(run.d, box);
                    return std::any_of(pic.rgb.begin(), pic.rgb.end(), [](uint8_t c) { return c > 32; });
                },
                EVENT_WAIT_S);
            if (!pic.rgb.empty()) ZVNSDL::write_png_rgb(out_dir + "/box.png", pic.width, pic.height, pic.rgb.data());

            if (c.close_box_first) {
                zvntest::close_window(run.d, box);
                EXPECT_TRUE(run.pump([&] { return !box_window(); }, EVENT_WAIT_S)) << "the box did not close";
            }
            c.quit.ask(run);
            if (c.close_box_first) expect_clean_end(run, ends_within(run, QUIT_WITHIN_S, true));
            else expect_forced_end(run, ends_within(run, QUIT_WITHIN_S, true));
            for (pid_t b : boxes)
                EXPECT_TRUE(run.pump([&] { return process_gone(b); }, EVENT_WAIT_S)) << "the box's process " << b << " stays";
            struct termios t;
            ASSERT_EQ(0, tcgetattr(run.slave, &t));
            EXPECT_TRUE(t.c_lflag & ICANON) << "the terminal was left raw";
            EXPECT_TRUE(t.c_lflag & ECHO) << "the terminal was left raw";
            EXPECT_TRUE(run.pump([&] { return !box_window(); }, EVENT_WAIT_S)) << "the box stays";
            EXPECT_TRUE(run.pump([&] { return !zvntest::window_named(run.d, root, MAIN_TITLE); }, EVENT_WAIT_S))
                << "the window stays";
        }
        for (pid_t b : boxes) kill(b, SIGKILL); // what outlived it
        std::system(("rm -rf '" + home + "'").c_str());
    }
}

} // namespace
