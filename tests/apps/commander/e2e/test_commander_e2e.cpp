// zvnkestra against the module simulator on its FTDI socket: choose the
// simulated adapter, open the commander from the root menu, type on its two
// command screens and see the module receive exactly the commands' frames.
// The pictures are saved in the build tree (tests/apps/commander/e2e/run).
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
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
// program's language by its absolute path in the docs folder beside the
// program (the build's, linked beside the run's copy), whatever other docs
// folder there is: an SDK's own, or one in the folder the program was
// started from. The opener fails, so that the status line names the page.
TEST(CommanderEndToEnd, HelpOpensThePageInTheProgramsLanguageBesideTheProgram) {
    namespace fs = std::filesystem;
    struct Case {
        bool en; // the program in English (its configuration says so), else in Japanese
        const char* folder;
        bool sdk; // beside an SDK with its own docs folder, else started from a folder with one
    } const cases[] = {{false, "jp", true}, {true, "en", true}, {false, "jp", false}, {true, "en", false}};
    for (const Case& c : cases) {
        const std::string name = std::string(c.folder) + (c.sdk ? "_sdk" : "_cwd");
        SCOPED_TRACE(name);
        zvntest::SimulatorRun run("tests/apps/commander/e2e");
        const fs::path home = run.home;
        if (c.en) run.conf = "LANG=en\n";
        if (c.sdk) {
            for (const char* f : {"ZVNNET", "ChipLib", "docs"}) fs::create_directories(home / "KQSDK" / f);
        } else {
            fs::create_directories(home / "work" / "docs");
            run.launch.cwd = (home / "work").string();
        }
        const fs::path calls = home / "opener" / "calls";
        const shelltest::OpenerOnPath opener(home / "opener", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" +
                                                                   calls.string() + "'\nexit 5\n");
        const std::string err = "stderr_help_" + name + ".txt";
        ASSERT_TRUE(run.start(err));
        ASSERT_EQ("", enter_commander(run, c.en)) << "the screen with this text did not come";
        const fs::path docs = home / "docs" / "commander" / c.folder;
        std::vector<std::string> pages;
        for (const auto& [tab, text, page] : {std::tuple{XK_t, "DI1(1)", "cmd_0x80.html"},
                                              std::tuple{XK_n, "[NOTICE JOV LED", "cmd_0x90.html"}}) {
            ASSERT_TRUE(to_tab(run, tab, text)) << "no screen with " << text;
            run.key(XK_h);
            pages.push_back((docs / page).string());
            const std::string told = (c.en ? "xdg-open ended with status 5; could not open "
                                           : "xdg-open が状態 5 で終了しました。開けません: ") +
                                     pages.back();
            ASSERT_TRUE(zvntest::wait_for_text(run, zvntest::tab_log_font(), told.c_str(), zvntest::EVENT_WAIT_S))
                << "the status line does not say: " << told;
        }
        run.screenshot(run.out_dir + "/help_" + name + ".png", 0, 0);
        std::vector<std::string> opened;
        std::ifstream f(calls);
        for (std::string l; std::getline(f, l);) opened.push_back(l);
        EXPECT_EQ(pages, opened) << "stderr: " << run.out_dir << "/" << err;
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
    const std::string page = run.home + "/docs/commander/jp/cmd_0x80.html";
    const std::string line = "The opener \"xdg-open\" could not open " + page +
                             ": no program is set up to open this kind of file (xdg-open status 3). It said: xdg-open: "
                             "no method available for opening '" + page + "'";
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
