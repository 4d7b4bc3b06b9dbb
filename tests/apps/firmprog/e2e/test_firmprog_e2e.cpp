// zvnkestra in English against the module simulator (with its bootloader)
// on its FTDI socket, driven by keys as a user would: open the firmware
// writer from the root menu, write an image chosen from the BIN folder, or
// build a project with make and write what it built (names with dots, a
// folder name that is not UTF-8 among them); the window shows the success
// and the simulated flash holds the image; Alt+Q while a clean runs long
// ends the program and the clean. Each screen is waited for by its text on
// the window. The pictures are saved in the build tree
// (tests/apps/firmprog/e2e/run).
#include <termios.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/lcd/fonts/zvn_fonts.hpp"
#include "host/process/zvn_main_state.hpp"
#include "tests/support/proc_stat.hpp"
#include "tools/modsim/zvn_modsim.hpp"
#include "tools/modsim/zvn_modsim_bootloader.hpp"

// After gtest: X11 defines macros such as None and Bool.
#include "tests/support/window_text.hpp"
#include "tests/support/zvn_program_run.hpp"

namespace {

namespace fs = std::filesystem;

// The font of the writer's main terminal: Shinonome 16 with its line and
// character gaps.
const ZVNFONT::FontDef& main_font() {
    static const ZVNFONT::FontDef* f = ZVNFONT::createFontShinonome16_std(201, 4, 2, 0);
    return *f;
}

// An image: 4 header bytes, then n bytes of a pattern.
std::string image_bytes(size_t n) {
    std::string s(n + 4, '\0');
    for (size_t i = 0; i < s.size(); i++) s[i] = char((i * 13 + 5) & 0xFF);
    return s;
}

void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A project whose Makefile makes its image from its one source, named by
// the model make is given, and reports it.
void make_project(const fs::path& project, const std::string& image) {
    fs::create_directories(project / "build");
    fs::create_directories(project / "src");
    write_file(project / "src" / "app.img", image);
    write_file(project / "build" / "Makefile",
               "TARGET := App1_$(ZORVANE).BIN\n"
               "all: $(TARGET)\n"
               "$(TARGET): ../src/app.img\n"
               "\t@echo 'Compiling ../src/main.c ...'\n"
               "\tcat $< > $@\n"
               "\t@echo '!!!TARGET=$@'\n"
               "clean:\n"
               "\trm -f *.BIN\n");
}

class WriterEndToEnd : public ::testing::Test {
protected:
    explicit WriterEndToEnd(ZVNMODSIM::Simulator::Options o = {}) : run("tests/apps/firmprog/e2e", std::move(o)) {}

    zvntest::SimulatorRun run;
    ZVNMODSIM::Bootloader* bl = nullptr;
    const std::string& home = run.home;

    void SetUp() override {
        ASSERT_FALSE(home.empty());
        auto b = std::make_unique<ZVNMODSIM::Bootloader>();
        bl = b.get();
        run.sim.with_core([&](ZVNMODSIM::ModuleCore& c) { c.set_bootloader(std::move(b)); });
        run.conf = "LANG=en\n";
    }

    // The program in English with the simulated adapter chosen, the writer
    // opened (root menu entry 2) and the module identified.
    void open_writer() {
        ASSERT_TRUE(run.start(name() + ".stderr.txt"));
        ASSERT_TRUE(wait_for_text("Wrt Firmware", zvntest::EVENT_WAIT_S, zvntest::shell_list_font())) << shot("root");
        run.key(XK_2);
        ASSERT_TRUE(wait_for_text("Select from BIN")) << shot("menu");
    }

    static std::string name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    bool shows(const zvntest::TextShape& t) { return zvntest::window_shows(run.d, run.w, t); }
    bool wait_for_text(const char* text, int seconds = zvntest::EVENT_WAIT_S, const ZVNFONT::FontDef& font = main_font()) {
        return zvntest::wait_for_text(run, font, text, seconds);
    }
    // Saves the window's picture; the message names it.
    std::string shot(const std::string& what) {
        const std::string p = run.out_dir + "/" + name() + "_" + what + ".png";
        run.screenshot(p, 0, 0);
        return "the window: " + p;
    }
    // The flash holds the image after its header, and nothing is written
    // past the image's last 128-byte block (whose rest carries the block
    // buffer's earlier bytes).
    void expect_flash_holds(const std::string& image) {
        const std::vector<uint8_t> got = run.sim.with_core([&](ZVNMODSIM::ModuleCore&) { return bl->flash(); });
        const size_t n = image.size() - 4, written = ((n >> 7) + 1) * 128;
        ASSERT_LE(written, got.size());
        auto same = [](char a, uint8_t b) { return uint8_t(a) == b; };
        EXPECT_TRUE(std::equal(image.begin() + 4, image.end(), got.begin(), same)) << "the flash differs";
        EXPECT_TRUE(std::all_of(got.begin() + long(written), got.end(), [](uint8_t b) { return b == 0xFF; }))
            << "written past the image";
    }
    // Row 1 of the list on the window chosen: the window tells the image
    // written, the flash holds it and the program stops cleanly.
    void choose_first_and_expect_written(const std::string& image, const char* list) {
        run.key(XK_1);
        ASSERT_TRUE(wait_for_text("Successfuly witten the firm file.", zvntest::EVENT_WAIT_S)) << shot(list);
        shot("written");
        expect_flash_holds(image);
        EXPECT_TRUE(run.stop_cleanly());
    }
    // The image make built in the project's build folder.
    static std::string built(const fs::path& project) {
        std::ifstream f(project / "build" / "App1_VERDO.BIN", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

TEST_F(WriterEndToEnd, WritesAnImageChosenFromTheBinFolder) {
    fs::create_directories(home + "/BIN");
    const std::string image = image_bytes(20000);
    write_file(home + "/BIN/Blink_VERDO.BIN", image);
    write_file(home + "/BIN/Blink_ROSK.BIN", image_bytes(300)); // another model: not listed
    ASSERT_NO_FATAL_FAILURE(open_writer());

    run.key(XK_1);
    ASSERT_TRUE(wait_for_text("Blink_VERDO")) << shot("chooser");
    EXPECT_FALSE(shows(zvntest::TextShape(main_font(), "Blink_ROSK"))) << shot("chooser");
    choose_first_and_expect_written(image, "write");
}

TEST_F(WriterEndToEnd, BuildsAProjectWithMakeAndWritesItsImage) {
    const fs::path project = fs::path(home) / "Wks_Plyxs" / "App1";
    const std::string image = image_bytes(9000);
    make_project(project, image);
    // Newer than the source: only the clean step gets it made again.
    write_file(project / "build" / "App1_VERDO.BIN", "stale");
    ASSERT_NO_FATAL_FAILURE(open_writer());

    run.key(XK_2);
    ASSERT_TRUE(wait_for_text("App1")) << shot("projects");
    choose_first_and_expect_written(image, "build");
    EXPECT_EQ(image, built(project));
}

TEST_F(WriterEndToEnd, WritesAnImageWhoseNameHoldsDots) {
    fs::create_directories(home + "/BIN");
    const std::string image = image_bytes(3000);
    write_file(home + "/BIN/..VERDO_lead.BIN", image);
    write_file(home + "/BIN/a..b_VERDO.BIN", image_bytes(300));
    ASSERT_NO_FATAL_FAILURE(open_writer());

    run.key(XK_1);
    ASSERT_TRUE(wait_for_text("..VERDO_lead")) << shot("chooser");
    EXPECT_TRUE(shows(zvntest::TextShape(main_font(), "a..b_VERDO"))) << shot("chooser");
    choose_first_and_expect_written(image, "write");
}

TEST_F(WriterEndToEnd, BuildsAProjectWhoseFolderNameIsNotUtf8) {
    const fs::path project = fs::path(home) / "Wks_Plyxs" / "Proj_\xff\xfe_bad";
    const std::string image = image_bytes(5000);
    make_project(project, image);
    ASSERT_NO_FATAL_FAILURE(open_writer());

    run.key(XK_2);
    ASSERT_TRUE(wait_for_text("Proj_??_bad")) << shot("projects");
    choose_first_and_expect_written(image, "build");
    EXPECT_EQ(image, built(project));
}

// The writer's log line under its main area.
const ZVNFONT::FontDef& log_font() {
    static const ZVNFONT::FontDef* f = ZVNFONT::createFontMP12_std(204, 0, 0, 0);
    return *f;
}

// Started by a parent that left SIGCHLD ignored (kept across exec), the
// program still learns how its children ended: a build whose make fails is
// told as failed, and the opener of its error log that fails is told on the
// writer's log line.
TEST_F(WriterEndToEnd, StartedWithChildSignalsIgnoredAFailedBuildAndAFailingOpenerAreTold) {
    const fs::path project = fs::path(home) / "Wks_Plyxs" / "App1";
    fs::create_directories(project / "build");
    write_file(project / "build" / "Makefile", "all:\n"
                                               "\t@echo 'Compiling ../src/main.c ...'\n"
                                               "\t@echo '../src/main.c:3:1: error: expected a value' >&2\n"
                                               "\t@exit 2\n"
                                               "clean:\n");
    fs::create_directories(fs::path(home) / "bin");
    write_file(fs::path(home) / "bin" / "xdg-open", "#!/bin/sh\nsleep 1\nexit 3\n");
    fs::permissions(fs::path(home) / "bin" / "xdg-open", fs::perms::owner_all);
    run.launch.env.emplace_back("PATH", home + "/bin:" + std::getenv("PATH"));
    run.launch.ignored_signals = {SIGCHLD};
    ASSERT_NO_FATAL_FAILURE(open_writer());

    run.key(XK_2);
    ASSERT_TRUE(wait_for_text("App1")) << shot("projects");
    run.key(XK_1);
    ASSERT_TRUE(wait_for_text("Error detected during build.", zvntest::EVENT_WAIT_S)) << shot("build");
    EXPECT_FALSE(shows(zvntest::TextShape(main_font(), "Build Successed."))) << shot("build");
    // Button C: the build's error log with the desktop's opener.
    zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
    run.key(XK_d, Mod1Mask);
    zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
    const bool told = zvntest::wait_for_text(run, log_font(), "(xdg-open status 3)", zvntest::EVENT_WAIT_S);
    const std::string picture = shot("opener");
    EXPECT_TRUE(told) << picture;
    EXPECT_TRUE(run.stop_cleanly());
}

// The processes of a group that have not ended.
std::vector<pid_t> running_in_group(pid_t group) {
    std::vector<pid_t> v;
    std::error_code e;
    for (const auto& d : fs::directory_iterator("/proc", e)) {
        const pid_t p = pid_t(std::atoi(d.path().filename().c_str()));
        const std::optional<zvntest::ProcStat> s = p > 0 ? zvntest::proc_stat(p) : std::nullopt;
        if (s && s->group == group && s->state != 'Z') v.push_back(p);
    }
    return v;
}

// Alt+Q while a project's clean runs long (the application pass waits for
// it): what the clean says reaches the console, the program ends in time,
// and nothing of the clean outlives it (neither make nor what its recipe
// started in the background); the terminal is given its mode back and
// cleared.
TEST_F(WriterEndToEnd, AQuitDuringALongCleanEndsItsProcessesAndClearsTheTerminal) {
    const fs::path project = fs::path(home) / "Wks_Plyxs" / "App1";
    fs::create_directories(project / "build");
    const std::string pid_file = home + "/clean.pid";
    write_file(project / "build" / "Makefile",
               "all:\n\t@echo built\n"
               "clean:\n"
               "\t@echo $$$$ > '" + pid_file + ".tmp'; mv '" + pid_file + ".tmp' '" + pid_file + "'; "
               "sleep 300 & echo 'CLEAN RUNS'; wait; echo 'CLEAN WENT ON' >&2\n");
    ASSERT_NO_FATAL_FAILURE(open_writer());
    run.key(XK_2);
    ASSERT_TRUE(wait_for_text("App1")) << shot("projects");
    run.key(XK_1);
    ASSERT_TRUE(run.pump([&] { return run.output.find("CLEAN RUNS") != std::string::npos; }, zvntest::EVENT_WAIT_S))
        << "the console did not show the clean's words: " << run.output;
    std::ifstream pid_text(pid_file);
    pid_t recipe = 0;
    std::optional<zvntest::ProcStat> recipe_stat;
    ASSERT_TRUE(pid_text >> recipe && (recipe_stat = zvntest::proc_stat(recipe))) << "the clean's recipe is not running";
    const pid_t group = recipe_stat->group;
    const std::vector<pid_t> clean = running_in_group(group);
    ASSERT_GE(clean.size(), 3u) << "make, its recipe's shell and the recipe's sleep";

    const size_t asked = run.output.size();
    zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
    run.key(XK_q, Mod1Mask);
    zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
    ASSERT_NE(-1, run.wait_end(zvntest::QUIT_WITHIN_S)) << "still running after Alt+Q";
    // The pass that waits for the clean keeps the orderly shutdown from
    // running: an end without it.
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == FORCED_END_STATUS) << "wait status " << run.status;
    std::vector<pid_t> left;
    EXPECT_TRUE(run.pump([&] { return (left = running_in_group(group)).empty(); }, zvntest::EVENT_WAIT_S))
        << left.size() << " processes of the clean outlived the program, the first " << left[0];
    ::kill(-group, SIGKILL); // what outlived it
    EXPECT_TRUE(run.cleared_after(asked, zvntest::EVENT_WAIT_S)) << "the terminal was not cleared";
    struct termios t;
    ASSERT_EQ(0, tcgetattr(run.slave, &t));
    EXPECT_TRUE((t.c_lflag & ICANON) && (t.c_lflag & ECHO)) << "the terminal was left raw";
    EXPECT_EQ(std::string::npos, run.output.find("CLEAN WENT ON"));
}

// A module whose application says a line every 200 ms (its bootloader is
// silent).
ZVNMODSIM::Simulator::Options talking_module() {
    ZVNMODSIM::Simulator::Options o;
    o.module.script.steps = {{200, "APP SAYS HELLO\r\n"}};
    o.module.script.loop = true;
    return o;
}

class WriterPortEndToEnd : public WriterEndToEnd {
protected:
    WriterPortEndToEnd() : WriterEndToEnd(talking_module()) {}

    uint32_t restarts() {
        return run.sim.with_core([](ZVNMODSIM::ModuleCore& c) { return c.restarts(); });
    }
    void alt(KeySym k) {
        zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
        run.key(k, Mod1Mask);
        zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
    }
};

// The help overlay's port pane and the terminal's main area.
const ZVNFONT::FontDef& overlay_font() {
    static const ZVNFONT::FontDef* f = ZVNFONT::createFontShinonome16_full(202, 0, 0, 0);
    return *f;
}
const ZVNFONT::FontDef& terminal_font() {
    static const ZVNFONT::FontDef* f = ZVNFONT::createFontMP12_std(203, 2, 0, 0);
    return *f;
}

TEST_F(WriterPortEndToEnd, Alt0UnderTheIdentifiedModuleResetsItSoTheTerminalHearsItsApplication) {
    ASSERT_NO_FATAL_FAILURE(open_writer());
    ASSERT_EQ(ZVNMODSIM::Mode::Bootloader, run.sim.mode());
    const uint32_t before = restarts();

    // Alt+0: while Alt is held the overlay lists the ports, none open; the
    // writer's screen stays.
    zvntest::send_key(run.d, run.w, XK_Alt_L, true, 0);
    run.key(XK_0, Mod1Mask);
    const bool offline = wait_for_text(" - offline", zvntest::EVENT_WAIT_S, overlay_font());
    const std::string overlay = shot("alt0");
    EXPECT_TRUE(offline) << overlay;
    EXPECT_TRUE(shows(zvntest::TextShape(overlay_font(), "Alt+1 QORASTICK(SIM00001) "))) << overlay;
    zvntest::send_key(run.d, run.w, XK_Alt_L, false, Mod1Mask);
    ASSERT_TRUE(wait_for_text("Select from BIN", zvntest::EVENT_WAIT_S)) << shot("writer");
    EXPECT_TRUE(run.pump([&] { return run.sim.mode() == ZVNMODSIM::Mode::Application; }, zvntest::EVENT_WAIT_S));

    // Leave, open the port again, the terminal: the application talks.
    run.key(XK_Escape);
    run.key(XK_Escape);
    ASSERT_TRUE(wait_for_text("Wrt Firmware", zvntest::EVENT_WAIT_S, zvntest::shell_list_font())) << shot("root");
    alt(XK_1);
    ASSERT_TRUE(run.pump([&] { return run.sim.client_connected(); }, zvntest::EVENT_WAIT_S)) << "the adapter was not opened again";
    const std::string missed = zvntest::keys_on_screens(run, {
                                                                 {zvntest::shell_list_font(), "Wrt Firmware", XK_1},
                                                                 {zvntest::shell_list_font(), "Commander", XK_1},
                                                             });
    ASSERT_EQ("", missed) << "the screen with this text did not come: " << shot("not_shown");
    const bool heard = wait_for_text("APP SAYS HELLO", zvntest::EVENT_WAIT_S, terminal_font());
    const std::string terminal = shot("terminal");
    EXPECT_TRUE(heard) << terminal;
    // One reset, before the port closed; none on leaving.
    EXPECT_EQ(before + 1, restarts());
    EXPECT_TRUE(run.stop_cleanly());
}

} // namespace
