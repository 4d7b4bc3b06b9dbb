// zvnkestra itself: started on a pseudo-terminal with a fresh HOME and no
// configuration file, it shows its window with the title, a screenshot of
// the window matches the frame buffer, SIGINT ends it with status 0 and the
// console cleared and restored; an unknown option gives the usage and
// status 1; Alt+L typed into the window starts a serial log in the log
// folder; a click on the on-screen B button, once the window has focus,
// takes the no-port screen on to the root menu; the window stays on the
// display at start and through every size; without a reachable display, or
// without the thread that reaps its children, it fails at start and says
// why.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/process/zvn_png.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/sanitizer_log.hpp"
#include "tests/support/zvn_program_run.hpp"

namespace {

using zvntest::send_key;
using zvntest::window_named;

using Clock = std::chrono::steady_clock;

std::string make_dir(const std::string& path) {
    mkdir(path.c_str(), 0700);
    return path;
}

bool file_exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

std::string read_file(const std::string& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The serial log files in a folder.
std::vector<std::string> log_files(const std::string& dir) {
    std::vector<std::string> v;
    const std::string cmd = "ls '" + dir + "' 2>/dev/null";
    if (std::FILE* f = popen(cmd.c_str(), "r")) {
        char b[512];
        while (std::fgets(b, sizeof b, f)) {
            std::string n(b);
            while (!n.empty() && n.back() == '\n') n.pop_back();
            if (n.rfind("zvnkestra_", 0) == 0) v.push_back(n);
        }
        pclose(f);
    }
    return v;
}

// What the window shows of a frame-buffer value at 640 x 480 in each look:
// the mean of the texels that are scaled into one window pixel.
int shown(int method, int v) {
    switch (method) {
    case 0: return (v + ((v * 3) >> 2) + 2 * (v >> 1)) / 4;
    case 1: return (v + (v >> 1)) / 2;
    default: return v;
    }
}

// The number of bytes in rows [y0, y1) that differ between two pictures.
int rows_differ(const zvntest::Picture& a, const zvntest::Picture& b, int y0, int y1) {
    if (a.rgb.size() != b.rgb.size()) return -1;
    int n = 0;
    for (size_t i = size_t(y0) * size_t(a.width) * 3; i < size_t(y1) * size_t(a.width) * 3 && i < a.rgb.size(); i++)
        n += a.rgb[i] != b.rgb[i];
    return n;
}

using Program = zvntest::ProgramRun;

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string base = make_dir(std::string(ZVN_TEST_BIN_DIR) + "/tests/host/e2e/run");
        char tmpl[] = "/tmp/zvn_e2e_home_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        home = tmpl;
        shots = make_dir(base + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::remove((shots + "/shot.txt").c_str());
        err = shots + "/stderr.txt";
    }
    void TearDown() override {
        // A leak or an error at shutdown fails the test.
        EXPECT_EQ("", zvntest::sanitizer_reports(err + ".sanitizer"));
        std::system(("rm -rf '" + home + "'").c_str());
    }
    // Starts the program (without arguments by default).
    bool start(Program& p, const Program::Launch& l = {}) { return p.start(ZVN_PROGRAM, home, err, l); }
    // Starts the program with its screenshots asked for in shots and waits
    // for the first.
    ::testing::AssertionResult start_shown(Program& p, Program::Launch l = {}) {
        if (!std::getenv("DISPLAY")) return ::testing::AssertionFailure() << "run under xvfb-run";
        l.env.push_back({"ZVN_TEST_SHOT", shots});
        if (!start(p, l)) return ::testing::AssertionFailure() << "not started";
        if (p.pump([&] { return file_exists(shots + "/shot.txt"); }, zvntest::EVENT_WAIT_S))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no screenshot; stderr:\n" << read_file(err);
    }
    std::string home, shots, err;
};

TEST_F(EndToEnd, ShowsTheDeviceAndEndsCleanlyOnSigint) {
    Program p;
    ASSERT_TRUE(start_shown(p));

    // The window and its title, as the X server knows it.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, d);
    EXPECT_NE(0u, window_named(d, DefaultRootWindow(d), "ZORVANE KESTRA (v1-3-9)"));
    XCloseDisplay(d);

    // The screenshot of the window against the frame buffer it showed.
    int method = -1;
    ASSERT_EQ(1, std::sscanf(read_file(shots + "/shot.txt").c_str(), "method %d", &method));
    int ww, wh, fw, fh;
    std::vector<uint8_t> win, frame;
    ASSERT_TRUE(ZVNSDL::read_png_rgb(shots + "/window.png", ww, wh, win));
    ASSERT_TRUE(ZVNSDL::read_png_rgb(shots + "/frame.png", fw, fh, frame));
    ASSERT_EQ(640, ww);
    ASSERT_EQ(480, wh);
    ASSERT_EQ(640, fw);
    ASSERT_EQ(480, fh);
    int off = 0, lit = 0;
    for (size_t i = 0; i < frame.size(); i++) {
        lit += frame[i] > 32;
        off += std::abs(int(win[i]) - shown(method, frame[i])) > 3;
    }
    EXPECT_GT(lit, 1000) << "the frame buffer shows nothing";
    EXPECT_EQ(0, off) << "window pixels that differ from the frame buffer (look " << method << ")";

    // SIGINT: "exiting", status 0, the console cleared and back in its own
    // mode.
    ASSERT_EQ(0, kill(p.pid, SIGINT));
    const int st = p.wait_end(20);
    ASSERT_NE(-1, st) << "still running after SIGINT";
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(0, WEXITSTATUS(st));
    EXPECT_NE(std::string::npos, p.output.find("*** ZORVANE KESTRA (v1-3-9) ***"));
    const size_t exiting = p.output.find("exiting");
    ASSERT_NE(std::string::npos, exiting);
    EXPECT_TRUE(p.cleared_after(exiting, zvntest::EVENT_WAIT_S)) << "the console was not cleared at the end";
    struct termios t;
    ASSERT_EQ(0, tcgetattr(p.slave, &t));
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_lflag & ISIG);
    EXPECT_FALSE(fcntl(p.slave, F_GETFL) & O_NONBLOCK);
}

TEST_F(EndToEnd, AltLStartsASerialLogInTheLogFolder) {
    // Started from a folder that holds "log": that is the log folder.
    const std::string logdir = make_dir(home + "/log");
    Program p;
    Program::Launch l;
    l.cwd = home;
    ASSERT_TRUE(start_shown(p, l));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, d);
    const Window w = window_named(d, DefaultRootWindow(d), "ZORVANE KESTRA (v1-3-9)");
    ASSERT_NE(0u, w);
    send_key(d, w, XK_Alt_L, true, 0);
    send_key(d, w, XK_l, true, Mod1Mask);
    send_key(d, w, XK_l, false, Mod1Mask);
    send_key(d, w, XK_Alt_L, false, Mod1Mask);
    XCloseDisplay(d);
    EXPECT_TRUE(p.pump([&] { return !log_files(logdir).empty(); }, zvntest::EVENT_WAIT_S))
        << "no log file; stderr:\n" << read_file(err);
    const std::vector<std::string> files = log_files(logdir);
    ASSERT_EQ(1u, files.size());
    // zvnkestra_YYYYMMDD-hhmmss.log, its first line the same time in brackets.
    const std::string& name = files[0];
    ASSERT_EQ(29u, name.size()) << name;
    EXPECT_EQ(".log", name.substr(25));
    std::string head;
    p.pump([&] { return (head = read_file(logdir + "/" + name)).find('\n') != std::string::npos; },
           zvntest::EVENT_WAIT_S);
    EXPECT_EQ("[" + name.substr(10, 15) + "]\n", head);
    ASSERT_EQ(0, kill(p.pid, SIGINT));
    EXPECT_NE(-1, p.wait_end(20));
}

TEST_F(EndToEnd, ClickOnButtonBTakesTheNoPortScreenToTheRootMenu) {
    Program p;
    ASSERT_TRUE(start_shown(p));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, d);
    struct Closer {
        Display* d;
        ~Closer() { XCloseDisplay(d); }
    } closer{d};
    const Window w = window_named(d, DefaultRootWindow(d), "ZORVANE KESTRA (v1-3-9)");
    ASSERT_NE(0u, w);

    // The no-port screen, before the window has focus.
    const zvntest::TextShape no_port(zvntest::shell_list_font(), "* シリアルポートが見つかりません *");
    ASSERT_TRUE(p.pump([&] { return zvntest::window_shows(d, w, no_port); }, zvntest::EVENT_WAIT_S))
        << "no no-port screen; stderr:\n" << read_file(err);
    const zvntest::Picture before = zvntest::window_picture(d, w);
    ASSERT_EQ(640, before.width);
    ASSERT_EQ(480, before.height);
    ZVNSDL::write_png_rgb(shots + "/before.png", before.width, before.height, before.rgb.data());

    // With focus, the pointer over B shows the button over the bottom row;
    // without it the pointer is ignored, so the motion is sent again until
    // the button shows.
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    zvntest::Picture now;
    bool shown_b = false;
    const auto end = Clock::now() + std::chrono::seconds(zvntest::EVENT_WAIT_S);
    while (!shown_b && Clock::now() < end) {
        zvntest::send_pointer(d, w, MotionNotify, 320, 468, 0);
        shown_b = p.pump(
            [&] {
                now = zvntest::window_picture(d, w);
                return rows_differ(before, now, 456, 480) > 0;
            },
            1);
    }
    ASSERT_TRUE(shown_b) << "no B button under the pointer; stderr:\n" << read_file(err);
    // The brightness may still be coming back: wait for a steady picture.
    zvntest::Picture focused = now;
    int steady = 0;
    ASSERT_TRUE(p.pump(
        [&] {
            now = zvntest::window_picture(d, w);
            steady = now.rgb == focused.rgb ? steady + 1 : 0;
            focused = now;
            return steady >= 5;
        },
        zvntest::EVENT_WAIT_S));
    ZVNSDL::write_png_rgb(shots + "/focused.png", focused.width, focused.height, focused.rgb.data());

    // A short click on B, in the middle of the bottom row.
    zvntest::send_pointer(d, w, ButtonPress, 320, 468, 0);
    zvntest::send_pointer(d, w, ButtonRelease, 320, 468, Button1Mask);
    const bool title_changed = p.pump(
        [&] {
            now = zvntest::window_picture(d, w);
            return rows_differ(focused, now, 0, 24) > 0;
        },
        zvntest::EVENT_WAIT_S);
    ZVNSDL::write_png_rgb(shots + "/after.png", now.width, now.height, now.rgb.data());
    EXPECT_TRUE(title_changed) << "the title row did not change; stderr:\n" << read_file(err);
    ASSERT_EQ(0, kill(p.pid, SIGINT));
    EXPECT_NE(-1, p.wait_end(20));
}

// A display number nothing serves (no socket, no lock file).
std::string unserved_display() {
    for (int n = 99; n < 200; n++)
        if (!file_exists("/tmp/.X11-unix/X" + std::to_string(n)) && !file_exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return ":" + std::to_string(n);
    return ":199";
}

TEST_F(EndToEnd, WithoutAReachableDisplayItFailsAtStartAndSaysWhy) {
    const std::string none = unserved_display();
    const std::string rundir = home + "/run"; // for Wayland's socket lookup
    mkdir(rundir.c_str(), 0700);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> unset;
        std::string says;
    } const cases[] = {
        {"none set", {}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, "ERROR: No display found"},
        {"X display without a server", {{"DISPLAY", none}}, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
         "ERROR: Display " + none + " (DISPLAY) could not be opened"},
        {"Wayland display without a compositor", {{"WAYLAND_DISPLAY", "zvn-none"}, {"XDG_RUNTIME_DIR", rundir}},
         {"DISPLAY", "SDL_VIDEODRIVER"}, "ERROR: Wayland display zvn-none (WAYLAND_DISPLAY) could not be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        Program::Launch l;
        l.env = c.env;
        // No session bus: libdbus would start one on the display and leak
        // when that fails.
        l.env.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus"});
        l.unset = c.unset;
        ASSERT_TRUE(start(p, l));
        const int st = p.wait_end(zvntest::EVENT_WAIT_S);
        ASSERT_NE(-1, st) << "still running without a display";
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(1, WEXITSTATUS(st));
        const std::string text = read_file(err);
        EXPECT_NE(std::string::npos, text.find(c.says)) << text;
        EXPECT_NE(std::string::npos, text.find("xvfb-run")) << "says what to do: " << text;
        EXPECT_EQ("", zvntest::sanitizer_reports(err + ".sanitizer"));
    }
}

// When the thread that reaps its children cannot start (here no thread
// can: the stack limit it inherits is larger than the address space), it
// stops at start and says why and what to do.
TEST_F(EndToEnd, WithoutItsChildWatcherItFailsAtStartAndSaysWhy) {
    struct rlimit was;
    ASSERT_EQ(0, getrlimit(RLIMIT_STACK, &was));
    struct rlimit huge = was;
    huge.rlim_cur = std::min<rlim_t>(rlim_t(1) << 48, was.rlim_max);
    ASSERT_EQ(0, setrlimit(RLIMIT_STACK, &huge));
    Program p;
    const bool started = start(p); // with the limit
    setrlimit(RLIMIT_STACK, &was);
    ASSERT_TRUE(started);
    const int st = p.wait_end(zvntest::EVENT_WAIT_S);
    ASSERT_NE(-1, st) << "still running";
    ASSERT_TRUE(WIFEXITED(st)) << "wait status " << st;
    EXPECT_EQ(1, WEXITSTATUS(st));
    const std::string text = read_file(err);
    EXPECT_NE(std::string::npos, text.find("ERROR: The thread that watches the program's child processes could not "
                                           "be started (Resource temporarily unavailable)"))
        << text;
    EXPECT_NE(std::string::npos, text.find("then start zvnkestra again.")) << "says what to do: " << text;
}

// The window's place and size on the root window, as the X server has them.
struct Placed {
    int x = 0, y = 0, w = 0, h = 0;
};
Placed placed(Display* d, Window w) {
    Placed r;
    XWindowAttributes a;
    Window child;
    if (!XGetWindowAttributes(d, w, &a)) return r;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &r.x, &r.y, &child);
    r.w = a.width;
    r.h = a.height;
    return r;
}

// On a dw x dh display with room for a title bar of t above the window: the
// whole window where it fits, else its top left corner.
::testing::AssertionResult on_display(const Placed& p, int dw, int dh, int t) {
    const bool ok = p.x >= 0 && p.y >= t && (p.w > dw ? p.x == 0 : p.x + p.w <= dw) &&
                    (p.h + t > dh ? p.y == t : p.y + p.h <= dh);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << p.w << "x" << p.h << " at " << p.x << "," << p.y << " on " << dw << "x"
                                         << dh;
}

TEST_F(EndToEnd, WindowStaysOnTheDisplayAtStartAndThroughEverySize) {
    struct Case {
        const char* name;
        std::string conf;
    } const cases[] = {
        {"default place", ""},
        {"asked for off the display", "GEOM_X=99999\nGEOM_Y=-5000\n"},
    };
    // Alt+J from 640 x 480 through the size table and back.
    const std::pair<int, int> sizes[] = {{1280, 720}, {1280, 960}, {1920, 1440}, {2560, 1440}, {320, 240}, {640, 480}};
    const int T = 32; // the title bar assumed while no window manager says
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = c.conf.empty() ? ZVN_PROGRAM : zvntest::program_in(ZVN_PROGRAM, home, c.conf);
        ASSERT_FALSE(program.empty());
        Program p;
        Program::Launch l;
        l.cwd = home;
        ASSERT_TRUE(p.start(program.c_str(), home, err, l));
        ASSERT_TRUE(p.find_window("ZORVANE KESTRA (v1-3-9)")) << read_file(err);
        const int dw = DisplayWidth(p.d, DefaultScreen(p.d)), dh = DisplayHeight(p.d, DefaultScreen(p.d));
        EXPECT_TRUE(on_display(placed(p.d, p.w), dw, dh, T)) << "at start";
        for (auto [w, h] : sizes) {
            send_key(p.d, p.w, XK_Alt_L, true, 0);
            p.key(XK_j, Mod1Mask);
            send_key(p.d, p.w, XK_Alt_L, false, Mod1Mask);
            p.pump([&] {
                const Placed now = placed(p.d, p.w);
                return now.w == w && now.h == h && on_display(now, dw, dh, T);
            }, zvntest::EVENT_WAIT_S);
            const Placed now = placed(p.d, p.w);
            EXPECT_EQ(std::make_pair(w, h), std::make_pair(now.w, now.h));
            EXPECT_TRUE(on_display(now, dw, dh, T));
        }
        EXPECT_TRUE(p.stop_cleanly());
    }
}

TEST_F(EndToEnd, UnknownOptionGivesTheUsageAndStatus1) {
    Program p;
    Program::Launch l;
    l.args = {"-q"};
    ASSERT_TRUE(start(p, l));
    const int st = p.wait_end(zvntest::EVENT_WAIT_S);
    ASSERT_NE(-1, st);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(1, WEXITSTATUS(st));
    EXPECT_NE(std::string::npos, read_file(err).find("usage: zvnkestra [-E 0|1] [-R driver] [-x left] [-y top]"));
}

} // namespace
