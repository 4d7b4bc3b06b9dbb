// The opener of the serial log (Alt+L twice in the terminal, the module
// sending frames all the while), started from a terminal that is the
// program's controlling terminal, by a parent that left SIGPIPE ignored,
// in a Japanese locale: the opener has a session of its own, no
// controlling terminal and none of the terminal as its streams, the
// environment and signals the user's shell would give it (and so has what
// it starts); nothing it writes reaches the terminal; what is typed there
// still reaches the module; Alt+Q ends the program while the opener runs,
// and the opener outlives it, writing on, every write going through. An
// opener of the serial log (Alt+L's stop, then Shift+Alt+L) that fails
// seconds after it started is told in the program's box, titled "ZORVANE
// Kestra", once it has ended. The pictures are kept in the build tree
// (tests/host/e2e/run).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/proc_stat.hpp"
#include "tests/support/shell/shell_opener.hpp"
// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/zvn_program_run.hpp"

namespace {

namespace fs = std::filesystem;

using zvntest::EVENT_WAIT_S;
using zvntest::QUIT_WITHIN_S;
constexpr const char* BOX_TITLE = "ZORVANE Kestra";

std::map<std::string, std::string> read_record(const fs::path& p) {
    std::map<std::string, std::string> r;
    std::ifstream f(p);
    for (std::string l; std::getline(f, l);) r[l.substr(0, l.find('='))] = l.substr(l.find('=') + 1);
    return r;
}

void alt_key(zvntest::ProgramRun& run, KeySym k) {
    zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
    run.key(k, Mod1Mask);
    zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
}

// The program started with LANG=lang (no LC_ALL): the opener of its serial
// log runs apart from the launching terminal, as the user's shell would run
// it.
void serial_logs_opener_runs_apart(const char* lang) {
    ZVNMODSIM::Simulator::Options opt;
    const uint8_t payload[] = {0x78, 0x81, 0x15, 0x01, 0x75, 0x81, 0x00, 0x00, 0x38, 0x00, 0x26};
    opt.module.script.steps = {{50, ZVNMODSIM::ascii_frame(payload, sizeof payload)}};
    opt.module.script.loop = true;
    zvntest::SimulatorRun run("tests/host/e2e", std::move(opt));
    mkdir((run.home + "/log").c_str(), 0700); // the log folder beside the program, empty
    const fs::path dir = fs::path(run.home) / "opener";
    const std::string rec = (dir / "rec").string(), go = (dir / "go").string(), alive = (dir / "alive").string();
    // What it finds itself in, then what a browser's opener writes, then it
    // runs on until the test lets it go, and writes on after the program
    // (the pipe's reader) is gone.
    const shelltest::OpenerOnPath opener(
        dir, "#!/bin/sh\n"
             "exec 3> '" + rec + ".tmp'\n"
             "read -r pid comm state ppid pgrp sid tty rest < /proc/$$/stat\n"
             "echo \"pid=$pid\" >&3; echo \"sid=$sid\" >&3; echo \"tty=$tty\" >&3\n"
             "for fd in 0 1 2; do echo \"fd$fd=$(readlink /proc/$$/fd/$fd)\" >&3; done\n"
             "if (: < /dev/tty) 2>/dev/null; then echo devtty=yes >&3; else echo devtty=no >&3; fi\n"
             "echo \"LANG=$LANG\" >&3; echo \"LC_ALL=${LC_ALL-unset}\" >&3\n"
             "echo \"KQSDK_ROOT=${KQSDK_ROOT-unset}\" >&3\n"
             "echo \"KQSDK_MAKE_JOBS=${KQSDK_MAKE_JOBS-unset}\" >&3\n"
             // Read by the shell itself, then by a process it starts, as a
             // browser it becomes.
             "while read -r k v; do case $k in SigIgn:|SigBlk:) echo \"${k%:}=$v\" >&3;; esac; done < /proc/$$/status\n"
             "sh -c 'while read -r k v; do case $k in SigIgn:|SigBlk:) echo \"child${k%:}=$v\";; esac; done "
             "< /proc/$$/status' >&3 &\nwait\n"
             "exec 3>&-; mv '" + rec + ".tmp' '" + rec + "'\n"
             "i=0; while [ $i -lt 16 ]; do echo \"xdg-open: NOISE-$i: not found\" >&2; echo NOISE-out-$i; "
             "i=$((i+1)); done\n"
             "while [ ! -e '" + go + "' ]; do sleep 0.05; done\n"
             "ok=alive; i=0; while [ $i -lt 2000 ]; do echo \"NOISE-late-$i\" >&2 || ok=failed; i=$((i+1)); done\n"
             "echo $ok > '" + alive + "'\n");
    run.launch.stderr_on_terminal = true;
    run.launch.controlling_terminal = true;
    run.launch.ignored_signals = {SIGPIPE};
    run.launch.env.emplace_back("LANG", lang);
    run.launch.unset = {"LC_ALL", "KQSDK_ROOT", "KQSDK_MAKE_JOBS"};
    ASSERT_TRUE(run.start("openers.stderr.txt"));
    const std::string terminal = ptsname(run.master);
    // The viewers, the terminal.
    const std::string missed = zvntest::keys_on_screens(run, {zvntest::on_root_menu(XK_1), zvntest::on_viewer_page(XK_1)},
                                                        zvntest::title_font(), "ﾀｰﾐﾅﾙ");
    ASSERT_EQ("", missed) << "the screen with this text did not come";
    const fs::path log = fs::path(run.home) / "log";
    alt_key(run, XK_l); // the log starts
    std::error_code e;
    ASSERT_TRUE(run.pump([&] { return fs::directory_iterator(log, e) != fs::directory_iterator(); }, EVENT_WAIT_S))
        << "no serial log in " << log;
    alt_key(run, XK_l); // it stops, and its file is opened
    ASSERT_TRUE(run.pump([&] { return fs::exists(rec); }, EVENT_WAIT_S)) << "the opener did not start";
    run.screenshot(run.out_dir + "/openers_log_opened.png", 0, 0);

    std::map<std::string, std::string> seen = read_record(rec);
    ASSERT_FALSE(zvntest::process_ended(run.pid)) << "the program ended";
    EXPECT_EQ(seen["pid"], seen["sid"]) << "not the leader of a session of its own";
    EXPECT_NE(std::to_string(run.pid), seen["sid"]);
    EXPECT_EQ("0", seen["tty"]) << "it has a controlling terminal";
    EXPECT_EQ("no", seen["devtty"]);
    for (int fd : {0, 1, 2}) EXPECT_NE(terminal, seen["fd" + std::to_string(fd)]) << fd;
    // As the user started the program, not as the firmware build runs,
    // nor with the locale the program took for itself.
    EXPECT_EQ(lang, seen["LANG"]);
    EXPECT_EQ("unset", seen["LC_ALL"]);
    EXPECT_EQ("unset", seen["KQSDK_ROOT"]);
    EXPECT_EQ("unset", seen["KQSDK_MAKE_JOBS"]);
    // Signals as a shell gives them: none blocked; none ignored, but the
    // two a shell ignores for what it starts in the background (SIGINT,
    // SIGQUIT). The C library's own (32 up to SIGRTMIN) are not looked at.
    auto bits = [](const std::string& hex) {
        unsigned long long m = hex.empty() ? ~0ULL : std::stoull(hex, nullptr, 16);
        for (int s = 32; s < SIGRTMIN; s++) m &= ~(1ULL << (s - 1));
        return m;
    };
    EXPECT_EQ(0ULL, bits(seen["SigIgn"])) << seen["SigIgn"];
    EXPECT_EQ(0ULL, bits(seen["SigBlk"])) << seen["SigBlk"];
    EXPECT_EQ((1ULL << (SIGINT - 1)) | (1ULL << (SIGQUIT - 1)), bits(seen["childSigIgn"])) << seen["childSigIgn"];
    EXPECT_EQ(0ULL, bits(seen["childSigBlk"])) << seen["childSigBlk"];

    // The program still has its terminal: typed there, sent to the module.
    const std::string typed = "typed-at-the-console";
    ASSERT_EQ(ssize_t(typed.size()), write(run.master, typed.data(), typed.size()));
    EXPECT_TRUE(run.pump([&] { return run.sim.received().find(typed) != std::string::npos; }, EVENT_WAIT_S))
        << run.sim.received();

    // Alt+Q while the opener runs: nothing waits for it.
    const pid_t opener_pid = pid_t(std::stol(seen["pid"]));
    alt_key(run, XK_q);
    EXPECT_NE(-1, run.wait_end(QUIT_WITHIN_S)) << "the program waited for its opener";
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "wait status " << run.status;
    EXPECT_EQ(0, kill(opener_pid, 0)) << "the opener ended with the program";

    // It goes on, and writes on with nobody reading its output.
    { std::ofstream f(go); }
    std::error_code size_e;
    EXPECT_TRUE(run.pump([&] { return fs::exists(alive) && fs::file_size(alive, size_e) > 0 && !size_e; },
                         EVENT_WAIT_S))
        << "the opener did not outlive the program";
    EXPECT_EQ("alive\n", [&] {
        std::ifstream f(alive);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }()) << "a write of the opener failed after the program ended";
    run.wait(1); // room for what must not come
    EXPECT_EQ(std::string::npos, run.output.find("NOISE")) << "the opener wrote on the terminal";
    EXPECT_EQ("", zvntest::sanitizer_reports(run.sanitizer_log));
}

TEST(OpenersEndToEnd, TheSerialLogsOpenerRunsApartFromTheLaunchingTerminal) {
    // A locale the machine may have, and one no machine has: the program
    // surely takes a locale of its own, which the opener must not get.
    for (const char* lang : {"ja_JP.UTF-8", "xx_XX.UTF-8"}) {
        SCOPED_TRACE(lang);
        serial_logs_opener_runs_apart(lang);
    }
}

// The window of the program's box once it shows, the picture of what the
// screen shows of it saved as png; 0 when none came.
Window box_drawn(zvntest::ProgramRun& run, const std::string& png) {
    const Window root = DefaultRootWindow(run.d);
    Window box = 0;
    zvntest::Picture pic;
    run.pump(
        [&] {
            if (!box) box = zvntest::window_named(run.d, root, BOX_TITLE);
            if (box) pic = zvntest::on_screen_picture(run.d, box);
            return std::any_of(pic.rgb.begin(), pic.rgb.end(), [](uint8_t c) { return c > 32; });
        },
        EVENT_WAIT_S);
    if (!pic.rgb.empty()) ZVNSDL::write_png_rgb(png, pic.width, pic.height, pic.rgb.data());
    return box;
}

TEST(OpenersEndToEnd, TheSerialLogsOpenerThatFailsLateIsToldInTheBox) {
    zvntest::SimulatorRun run("tests/host/e2e");
    run.conf = "LANG=en\n";
    const fs::path log = fs::path(run.home) / "log";
    mkdir(log.c_str(), 0700);
    const fs::path dir = fs::path(run.home) / "opener";
    const std::string go = (dir / "go").string();
    // A desktop opener with no program for the file: it says so and ends
    // with status 3, once the test lets it.
    const shelltest::OpenerOnPath opener(dir, "#!/bin/sh\n"
                                              "while [ ! -e '" + go + "' ]; do sleep 0.05; done\n"
                                              "echo \"xdg-open: no method available for opening '$1'\" >&2\n"
                                              "exit 3\n");
    ASSERT_TRUE(run.start("openers_late.stderr.txt"));
    const Window root = DefaultRootWindow(run.d);
    auto box_shown = [&] { return zvntest::window_named(run.d, root, BOX_TITLE) != 0; };

    alt_key(run, XK_l); // the log starts
    std::error_code e;
    ASSERT_TRUE(run.pump([&] { return fs::directory_iterator(log, e) != fs::directory_iterator(); }, EVENT_WAIT_S))
        << "no serial log in " << log;
    const std::string file = fs::directory_iterator(log)->path().string();
    alt_key(run, XK_l); // it stops, and its file is opened
    run.wait(2);
    EXPECT_FALSE(box_shown()) << "a box while the opener runs";
    { std::ofstream f(go); }
    const Window box = box_drawn(run, run.out_dir + "/openers_log_failed_box.png");
    ASSERT_NE(0u, box) << "no box for the failed opener of " << file;
    // Into the mirror's rows, where a long line wraps.
    EXPECT_TRUE(run.pump([&] { return zvntest::console_text(run.output).find("could not open " + file) != std::string::npos; },
                         EVENT_WAIT_S))
        << "the console did not say it: " << run.output;
    zvntest::close_window(run.d, box);
    ASSERT_TRUE(run.pump([&] { return !box_shown(); }, EVENT_WAIT_S)) << "the box did not close";

    // Shift+Alt+L: the folder's opener fails the same way, a moment after it started.
    zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
    zvntest::send_key(run.d, run.w, XK_Shift_L, true, Mod1Mask);
    run.key(XK_l, Mod1Mask | ShiftMask);
    zvntest::send_key(run.d, run.w, XK_Shift_L, false, Mod1Mask | ShiftMask);
    zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
    const Window folder_box = box_drawn(run, run.out_dir + "/openers_folder_failed_box.png");
    ASSERT_NE(0u, folder_box) << "no box for the failed opener of " << log;
    zvntest::close_window(run.d, folder_box);
    ASSERT_TRUE(run.pump([&] { return !box_shown(); }, EVENT_WAIT_S)) << "the box did not close";

    alt_key(run, XK_q);
    EXPECT_NE(-1, run.wait_end(QUIT_WITHIN_S)) << "still running after Alt+Q";
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "wait status " << run.status;
    EXPECT_EQ("", zvntest::sanitizer_reports(run.sanitizer_log));
}

// The program in a folder as deep as a user's, its log path some 125
// characters long, with a desktop opener whose program fails (status 4):
// the box of Alt+L's stop (the file), of Shift+Alt+L (the folder) and of a
// log that cannot be made (its folder gone) fits a display of 800 pixels
// across, in English and in Japanese.
TEST(OpenersEndToEnd, TheSerialLogsBoxesFitAnyScreenWhateverThePath) {
    constexpr int WIDEST = 800;
    for (const bool english : {true, false}) {
        SCOPED_TRACE(english ? "English" : "Japanese");
        std::string top;
        struct Removed {
            std::string& dir;
            ~Removed() {
                if (!dir.empty()) fs::remove_all(dir);
            }
        } removed{top};
        zvntest::SimulatorRun run("tests/host/e2e");
        if (english) run.conf = "LANG=en\n";
        top = run.home;
        run.home = top + "/engineer/projects/bench-setup/radio-modules/zorvane-kestra/build/release";
        fs::create_directories(run.home);
        const fs::path log = fs::path(run.home) / "log";
        mkdir(log.c_str(), 0700);
        const shelltest::OpenerOnPath opener(fs::path(top) / "opener",
                                             "#!/bin/sh\n"
                                             "echo 'xdg-open: the program for this file failed' >&2\n"
                                             "exit 4\n");
        ASSERT_TRUE(run.start(english ? "openers_narrow_en.stderr.txt" : "openers_narrow_ja.stderr.txt"));
        const Window root = DefaultRootWindow(run.d);
        auto box_shown = [&] { return zvntest::window_named(run.d, root, BOX_TITLE) != 0; };
        auto box_fits = [&](const char* what) {
            SCOPED_TRACE(what);
            const Window box =
                box_drawn(run, run.out_dir + "/openers_narrow_" + (english ? "en_" : "ja_") + what + ".png");
            ASSERT_NE(0u, box) << "no box";
            XWindowAttributes a;
            ASSERT_TRUE(XGetWindowAttributes(run.d, box, &a));
            EXPECT_LE(a.width, WIDEST) << "the box is wider than the display";
            zvntest::close_window(run.d, box);
            ASSERT_TRUE(run.pump([&] { return !box_shown(); }, EVENT_WAIT_S)) << "the box did not close";
        };

        alt_key(run, XK_l); // the log starts
        std::error_code e;
        ASSERT_TRUE(run.pump([&] { return fs::directory_iterator(log, e) != fs::directory_iterator(); }, EVENT_WAIT_S))
            << "no serial log in " << log;
        ASSERT_GT(fs::directory_iterator(log)->path().string().size(), 120u);
        alt_key(run, XK_l); // it stops, and its file is opened
        box_fits("file");

        zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
        zvntest::send_key(run.d, run.w, XK_Shift_L, true, Mod1Mask);
        run.key(XK_l, Mod1Mask | ShiftMask);
        zvntest::send_key(run.d, run.w, XK_Shift_L, false, Mod1Mask | ShiftMask);
        zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
        box_fits("folder");

        fs::remove_all(log);
        alt_key(run, XK_l); // no folder to make the log in
        box_fits("not_made");

        alt_key(run, XK_q);
        EXPECT_NE(-1, run.wait_end(QUIT_WITHIN_S)) << "still running after Alt+Q";
        EXPECT_EQ("", zvntest::sanitizer_reports(run.sanitizer_log));
    }
}

} // namespace
