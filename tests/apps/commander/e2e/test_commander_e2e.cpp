// zvnkestra against the module simulator on its FTDI socket: choose the
// simulated adapter, open the commander from the root menu, type on its two
// command screens and see the module receive exactly the commands' frames.
// The pictures are saved in the build tree (tests/apps/commander/e2e/run).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/shell/shell_opener.hpp"
#include "tests/support/zvn_program_run.hpp"

namespace {

std::string frame(std::vector<uint8_t> p) { return ZVNMODSIM::ascii_frame(p.data(), p.size()); }

// From the root menu the viewers, then the commander (fifth viewer), once
// its opening list shows; the text of a screen that did not come. The
// program in Japanese, or in English with en.
std::string enter_commander(zvntest::SimulatorRun& run, bool en = false) {
    const auto& list = zvntest::shell_list_font();
    return zvntest::keys_on_screens(run,
                                    {
                                        en ? zvntest::KeyOnScreen{list, "Wrt Firmware", XK_1} : zvntest::on_root_menu(XK_1),
                                        en ? zvntest::KeyOnScreen{list, "Commander", XK_5} : zvntest::on_viewer_page(XK_5),
                                    },
                                    zvntest::tab_main_font(), "NOTICE JOV LED");
}

// A tab key, then the tab's screen once it shows text.
bool to_tab(zvntest::SimulatorRun& run, KeySym k, const char* text) {
    run.key(k);
    return zvntest::wait_for_text(run, zvntest::tab_main_font(), text, zvntest::EVENT_WAIT_S);
}

TEST(CommanderEndToEnd, TypedKeysReachTheModuleAsTheirFrames) {
    zvntest::SimulatorRun run("tests/apps/commander/e2e");
    ZVNMODSIM::Simulator& sim = run.sim;
    const std::string& out_dir = run.out_dir;
    ASSERT_TRUE(run.start());
    ASSERT_EQ("", enter_commander(run)) << "the screen with this text did not come";
    const size_t from = sim.received().size();

    // 't': the 0x80 screen; SPACE, DI1, PWM1 and the destination up.
    ASSERT_TRUE(to_tab(run, XK_t, "DI1(1)")) << "no 0x80 screen";
    for (KeySym k : {XK_space, XK_1, XK_a, XK_i}) run.key(k);
    run.pump([&] { return sim.received().size() >= from + 4 * frame(std::vector<uint8_t>(13)).size(); },
             zvntest::EVENT_WAIT_S);
    run.screenshot(out_dir + "/cmd80.png", 0, 0);
    // 'n': the notice screen; on, then off.
    ASSERT_TRUE(to_tab(run, XK_n, "[NOTICE JOV LED")) << "no notice screen";
    for (KeySym k : {XK_space, XK_x}) run.key(k);

    const std::string want = frame({0x78, 0x80, 0x01, 0x03, 0x03, 0x03, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) +
                             frame({0x78, 0x80, 0x01, 0x02, 0x03, 0x03, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) +
                             frame({0x78, 0x80, 0x01, 0x02, 0x03, 0x03, 0x99, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) +
                             frame({0x00, 0x80, 0x01, 0x02, 0x03, 0x03, 0x99, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) +
                             frame({0x01, 0x90, 0x02, 0x01, 0x00, 0x00, 0x0F, 0x02, 0xFF, 0x00, 0x3C}) +
                             frame({0x01, 0x90, 0x01, 0x01, 0x00, 0x00, 0x00});
    run.pump([&] { return sim.received().size() >= from + want.size(); }, zvntest::EVENT_WAIT_S);
    run.wait(1); // nothing more comes
    run.screenshot(out_dir + "/notice.png", 0, 0);
    EXPECT_EQ(want, sim.received().substr(from)) << "stderr: " << out_dir << "/stderr.txt";
}

// 'h' on each command screen hands the opener the command's page in the
// program's language, in the docs folder beside the program (the build's,
// linked beside the run's copy).
TEST(CommanderEndToEnd, HelpOpensThePageInTheProgramsLanguageBesideTheProgram) {
    namespace fs = std::filesystem;
    struct Case {
        bool en; // the program in English (its configuration says so), else in Japanese
        const char* folder;
    } const cases[] = {{false, "jp"}, {true, "en"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        zvntest::SimulatorRun run("tests/apps/commander/e2e");
        if (c.en) run.conf = "LANG=en\n";
        shelltest::RecordingOpener opener(fs::path(run.home) / "opener"); // first on the program's PATH
        const std::string err = std::string("stderr_help_") + c.folder + ".txt";
        ASSERT_TRUE(run.start(err));
        ASSERT_EQ("", enter_commander(run, c.en)) << "the screen with this text did not come";
        size_t pages = 0;
        for (const auto& [tab, text] : {std::pair{XK_t, "DI1(1)"}, std::pair{XK_n, "[NOTICE JOV LED"}}) {
            ASSERT_TRUE(to_tab(run, tab, text)) << "no screen with " << text;
            run.key(XK_h);
            // Its opener ended before the next starts (the two would race to the record).
            run.pump([&] { return opener.opened().size() > pages; }, zvntest::EVENT_WAIT_S);
            pages++;
        }
        // Without an SDK the docs folder is the relative "docs", which the
        // opener resolves in the program's folder, where it runs.
        const fs::path home = run.home;
        std::vector<std::string> opened;
        for (const std::string& p : opener.opened()) opened.push_back((home / p).lexically_normal().string());
        const fs::path docs = home / "docs" / "commander" / c.folder;
        ASSERT_EQ((std::vector<std::string>{(docs / "cmd_0x80.html").string(), (docs / "cmd_0x90.html").string()}),
                  opened)
            << "stderr: " << run.out_dir << "/" << err;
        for (const std::string& p : opened) EXPECT_TRUE(fs::is_regular_file(p)) << p;
        EXPECT_TRUE(run.stop_cleanly());
    }
}

// 'h' with no program set up for web pages: the opener fails 7 seconds
// later. The console says so in a line of its own, with the page and the
// reason, the status line of the screen that asked says why, and the opener
// is gone from the process table.
TEST(CommanderEndToEnd, AHelpOpenerThatFailsLateIsToldOnTheConsoleAndTheStatusLine) {
    namespace fs = std::filesystem;
    zvntest::SimulatorRun run("tests/apps/commander/e2e");
    const fs::path dir = fs::path(run.home) / "opener";
    const std::string pid_file = (dir / "pid").string();
    const shelltest::OpenerOnPath opener(
        dir, "#!/bin/sh\necho $$ > '" + pid_file + ".tmp'; mv '" + pid_file + ".tmp' '" + pid_file +
                 "'\nsleep 7\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    run.launch.stderr_on_terminal = true;
    ASSERT_TRUE(run.start("stderr_late_help.txt"));
    ASSERT_EQ("", enter_commander(run)) << "the screen with this text did not come";
    ASSERT_TRUE(to_tab(run, XK_t, "DI1(1)")) << "no 0x80 screen";
    run.key(XK_h);
    const std::string line = "The opener \"xdg-open\" could not open docs/commander/jp/cmd_0x80.html: no program is set "
                             "up to open this kind of file (xdg-open status 3). It said: xdg-open: no method available "
                             "for opening 'docs/commander/jp/cmd_0x80.html'";
    EXPECT_TRUE(run.pump([&] { return zvntest::console_text(run.output).find(line) != std::string::npos; },
                         zvntest::EVENT_WAIT_S))
        << run.output;
    // In the program's language at start, Japanese.
    EXPECT_TRUE(zvntest::wait_for_text(run, zvntest::shell_status_font(),
                                       "この種類のファイルを開くプログラムが設定されていません(xdg-open 状態 3)",
                                       zvntest::EVENT_WAIT_S));
    run.screenshot(run.out_dir + "/late_help_failure.png", 0, 0);
    std::ifstream f(pid_file);
    pid_t pid = 0;
    ASSERT_TRUE(f >> pid);
    EXPECT_TRUE(run.pump([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, zvntest::EVENT_WAIT_S))
        << "the opener is left in the process table";
    EXPECT_TRUE(run.stop_cleanly());
}

} // namespace
