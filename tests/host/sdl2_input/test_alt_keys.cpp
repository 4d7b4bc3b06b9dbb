// The Alt-key table: the overlay while Alt is held, descriptions on key
// down, actions on key up, the fade afterwards; the serial log keys.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/utils/zvn_sys.hpp"
#include "host/sdl2_input/zvn_box_text.hpp"
#include "host/zvn_file/zvn_path.hpp"
#include "tests/host/sdl2_input/box_lines.hpp"
#include "tests/host/sdl2_input/input_fixture.hpp"
#include "tests/support/console_capture.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/shell/shell_opener.hpp"
#include "tests/support/tz_guard.hpp"

using namespace zvntest;
using B = ZVNARD::M5Stack;

namespace {
constexpr Uint16 ALT = KMOD_LALT;

class AltTest : public InputFixture {
protected:
    // Alt down, the key down and up with Alt (and more modifiers).
    void alt_key(SDL_Scancode sc, Uint16 more = 0) {
        send(key(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, ALT));
        send(key(SDL_KEYDOWN, 0, sc, Uint16(ALT | more)));
        send(key(SDL_KEYUP, 0, sc, Uint16(ALT | more)));
    }
};

std::string joined(const std::vector<std::string>& v, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; i++) s += (s.empty() ? "" : " ") + v[i];
    return s;
}

// A box that reads words, then path on lines of its own, then after; no
// line wider than a box line, whatever the path.
::testing::AssertionResult box_says(const std::string& call, std::string words, const std::string& path,
                                    const std::string& after = "") {
    while (!words.empty() && words.back() == ' ') words.pop_back();
    const std::vector<std::string> v = box_lines(call.rfind("info: ", 0) == 0 ? call.substr(6) : call);
    for (const std::string& l : v) {
        ZVN::SmplBuf_WChar w;
        ZVN::from_utf8(w, l.c_str());
        if (ZVNUTILS::strlen_vis(w.c_str()) > ZVNSDL::BOX_LINE_CELLS)
            return ::testing::AssertionFailure() << "a line too wide: " << l;
    }
    for (size_t i = 0; i < v.size(); i++) {
        std::string p;
        for (size_t j = i; j < v.size() && p.size() < path.size(); j++) {
            p += v[j];
            if (p == path && joined(v, 0, i) == words && joined(v, j + 1, v.size()) == after)
                return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "not the words, the path on lines of its own and what follows: " << call;
}
} // namespace

TEST_F(AltTest, HoldingAltShowsReleasingFades) {
    send(key(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, ALT));
    EXPECT_EQ(help.overlay_state, 1);
    EXPECT_EQ(help.alt_held, 1);
    // SDL clears the modifier before it reports the Alt key's release.
    send(key(SDL_KEYUP, SDLK_LALT, SDL_SCANCODE_LALT, 0));
    EXPECT_EQ(help.overlay_state, -7);
    EXPECT_EQ(help.alt_held, 0);
    host.fade = false;
    send(key(SDL_KEYDOWN, SDLK_RALT, SDL_SCANCODE_RALT, KMOD_RALT));
    send(key(SDL_KEYUP, SDLK_RALT, SDL_SCANCODE_RALT, 0));
    EXPECT_EQ(help.overlay_state, 0);
}

TEST_F(AltTest, ButtonKeysDescribeOnDownActOnUpThenFade) {
    send(key(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, ALT));
    send(key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, ALT));
    EXPECT_EQ(desc().rfind("Enter button A", 0), 0u);
    EXPECT_FALSE(board.is_button(B::BTN_A_CLICK));
    send(key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A, ALT));
    EXPECT_TRUE(board.take_button(B::BTN_A_CLICK));
    EXPECT_EQ(help.overlay_state, -7);
    EXPECT_TRUE(keys.empty());

    struct Case {
        SDL_Scancode sc;
        Uint16 mod;
        B::Button flag;
    } cases[] = {{SDL_SCANCODE_A, KMOD_LSHIFT, B::BTN_A_LONG}, {SDL_SCANCODE_S, 0, B::BTN_B_CLICK},
                 {SDL_SCANCODE_S, KMOD_RSHIFT, B::BTN_B_LONG}, {SDL_SCANCODE_D, 0, B::BTN_C_CLICK},
                 {SDL_SCANCODE_D, KMOD_LSHIFT, B::BTN_C_LONG}};
    for (const Case& c : cases) {
        alt_key(c.sc, c.mod);
        EXPECT_TRUE(board.take_button(c.flag)) << int(c.sc) << " " << c.mod;
        for (int f = 0; f < B::BTN_COUNT; f++) EXPECT_FALSE(board.is_button(B::Button(f)));
    }
}

TEST_F(AltTest, WindowCommandsAndDescriptions) {
    struct Case {
        SDL_Scancode sc;
        Uint16 mod;
        const char* desc;
        std::vector<std::string> calls;
    } cases[] = {
        {SDL_SCANCODE_F, 0, "Set to full screen, Shift+ to zoom", {"fullscreen"}},
        {SDL_SCANCODE_RETURN, KMOD_LSHIFT, "Set to full screen", {"fullscreen stretched"}},
        {SDL_SCANCODE_G, 0, "Changes the screen rendering method.", {"next method"}},
        {SDL_SCANCODE_J, 0, "Changes the screen size per key entry", {"next size"}},
        {SDL_SCANCODE_Q, 0, "ZORVANE KESTRA fins, Good byte!", {"leave fullscreen", "quit"}},
        {SDL_SCANCODE_Z, 0, "", {}},
        {SDL_SCANCODE_9, 0, "", {}},
    };
    for (const Case& c : cases) {
        host.calls.clear();
        send(key(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, ALT));
        send(key(SDL_KEYDOWN, 0, c.sc, Uint16(ALT | c.mod)));
        EXPECT_EQ(desc().rfind(c.desc, 0), 0u) << c.desc;
        send(key(SDL_KEYUP, 0, c.sc, Uint16(ALT | c.mod)));
        EXPECT_EQ(host.calls, c.calls) << int(c.sc);
        // A key without a command leaves the overlay as it is.
        EXPECT_EQ(help.overlay_state, c.calls.empty() ? 1 : -7) << int(c.sc);
    }
    // Japanese descriptions in Japanese mode.
    ZVN::g_lang = 0;
    send(key(SDL_KEYDOWN, 0, SDL_SCANCODE_R, ALT));
    EXPECT_EQ(desc().rfind("ZORVANE無線モジュールのハード", 0), 0u);
}

TEST_F(AltTest, ClipboardKeys) {
    alt_key(SDL_SCANCODE_C);
    EXPECT_TRUE(clip._copy.is_requested());
    EXPECT_TRUE(keys.empty());
}

TEST_F(AltTest, PortCommandsGoToTheNextPassAndAreRefusedWhileWriting) {
    struct Ops : ZVNSDL::PortOps {
        std::vector<std::string> log;
        bool open = true;
        bool is_open() override { return open; }
        void write(const char* d, int n) override { log.push_back("write " + std::string(d, size_t(n))); }
        void flush() override { log.push_back("flush"); }
        void set_baud(int b) override { log.push_back("baud " + std::to_string(b)); }
        void reset_module() override { log.push_back("reset"); }
        int entry_count() override { return 2; }
        bool open_entry(int i) override { log.push_back("open " + std::to_string(i)); return true; }
        void close_and_rescan() override { log.push_back("close+rescan"); }
    } ops;
    alt_key(SDL_SCANCODE_R);
    alt_key(SDL_SCANCODE_2);
    alt_key(SDL_SCANCODE_8); // no such entry
    EXPECT_TRUE(ops.log.empty()); // nothing on the main thread
    requests.serve(false, ops);
    EXPECT_EQ(ops.log, (std::vector<std::string>{"flush", "baud 115200", "reset", "open 1"}));
    EXPECT_TRUE(requests.take_changed());

    // Alt+0: the overlay stays to show the new list.
    alt_key(SDL_SCANCODE_0);
    EXPECT_EQ(help.overlay_state, 1);
    EXPECT_EQ(desc().rfind("Close SERIAL port", 0), 0u);

    // While firmware is written: refused when pressed, dropped when served.
    ZVNSDL::set_prog_running_check([] { return true; });
    alt_key(SDL_SCANCODE_1);
    ZVNSDL::set_prog_running_check(nullptr);
    ops.log.clear();
    requests.serve(true, ops);
    requests.serve(false, ops);
    EXPECT_TRUE(ops.log.empty());
    EXPECT_TRUE(requests.idle());
}

TEST_F(AltTest, LibraryFoldersWithCtrlShiftOnKeyDown) {
    send(key(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, ALT));
    send(key(SDL_KEYDOWN, 0, SDL_SCANCODE_M, ALT | KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_EQ(opened, (std::vector<std::string>{"lib kqx code"}));
    send(key(SDL_KEYUP, 0, SDL_SCANCODE_M, ALT | KMOD_LCTRL | KMOD_LSHIFT));
    send(key(SDL_KEYDOWN, 0, SDL_SCANCODE_T, ALT | KMOD_LCTRL | KMOD_LSHIFT));
    send(key(SDL_KEYDOWN, 0, SDL_SCANCODE_T, ALT)); // without Ctrl+Shift: nothing
    EXPECT_EQ(opened, (std::vector<std::string>{"lib kqx code", "lib zvnsettings code"}));
    EXPECT_EQ(help.overlay_state, 1); // no fade
    EXPECT_EQ(desc().find_first_not_of(" \r\n"), std::string::npos);
}

TEST_F(AltTest, SerialLogStartStopAndFailures) {
    // No log folder: a message and nothing open; Shift+L likewise.
    alt_key(SDL_SCANCODE_L);
    alt_key(SDL_SCANCODE_L, KMOD_LSHIFT);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"info: Failed to create a log file", "info: No dir to store log files."}));
    EXPECT_FALSE(log.is_on());

    const std::filesystem::path dir = std::filesystem::path(ZVN_TEST_BIN_DIR) / "tmp" / "sdl2_input_alt_log";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ZVN::from_utf8(dir_log, dir.string().c_str());
    ZVNSYS::TestClock::enable(1000);
    alt_key(SDL_SCANCODE_L);
    ASSERT_TRUE(log.is_on());
    const std::string path = log.path();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir);
    EXPECT_NE(port_pane().find("Alt+L : log(Recording)"), std::string::npos);
    alt_key(SDL_SCANCODE_L, KMOD_RSHIFT);
    EXPECT_EQ(opened, (std::vector<std::string>{"open " + dir.string()}));

    // Stop: closed, 100 ms later opened with the desktop opener.
    const uint32_t t0 = ZVNSYS::u32GetTick_ms();
    alt_key(SDL_SCANCODE_L);
    EXPECT_FALSE(log.is_on());
    EXPECT_EQ(ZVNSYS::u32GetTick_ms() - t0, 100u);
    EXPECT_EQ(opened.back(), "open " + path);
    EXPECT_EQ(port_pane().find("Recording"), std::string::npos);
    ZVNSYS::TestClock::disable();
}

TEST_F(AltTest, SerialLogStoppedByAFailedWriteShowsInTheOverlay) {
    const std::filesystem::path dir = std::filesystem::path(ZVN_TEST_BIN_DIR) / "tmp" / "sdl2_input_alt_log_full";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ZVN::from_utf8(dir_log, dir.string().c_str());
    ZVNSYS::TestClock::enable(1000);
    alt_key(SDL_SCANCODE_L);
    ASSERT_TRUE(log.is_on());
    in.main_pass();
    {
        zvntest::FileSizeLimit full(0);
        const uint8_t b[] = {'x'};
        log.log_received(b, 1); // on the timer thread in the program
    }
    // The next pass shows it, in both languages.
    in.main_pass();
    EXPECT_NE(port_pane().find("Alt+L : log(Stopped: write failed)"), std::string::npos) << port_pane();
    EXPECT_EQ(port_pane().find("Recording"), std::string::npos);
    ZVN::g_lang = 0;
    in.rebuild_help();
    EXPECT_NE(port_pane().find("(書込失敗で停止)"), std::string::npos) << port_pane();
    ZVN::g_lang = 1;
    // Alt+L starts a new log: recording again, the failure gone.
    alt_key(SDL_SCANCODE_L);
    ASSERT_TRUE(log.is_on());
    EXPECT_NE(port_pane().find("Alt+L : log(Recording)"), std::string::npos);
    EXPECT_EQ(port_pane().find("Stopped"), std::string::npos);
    log.stop();
    ZVNSYS::TestClock::disable();
}

// The serial log's openers (Alt+L's stop opens the file, Shift+Alt+L the
// folder) through the program's desktop opener: one that cannot start is
// told in the box at once, one that fails later in the box on the main pass
// after it ended; each once, with the path (the console has its line too).
TEST_F(AltTest, SerialLogOpenerFailuresAreToldInTheBox) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(ZVN_TEST_BIN_DIR) / "tmp" / "sdl2_input_alt_log_opener";
    fs::remove_all(base);
    const fs::path dir = base / "log";
    fs::create_directories(dir);
    fs::create_directories(base / "empty");
    ZVN::from_utf8(dir_log, dir.string().c_str());
    in.open_default = desktop_open;
    ZVNSYS::TestClock::enable(1000);
    struct Case {
        const char* name;
        bool folder; // Shift+Alt+L, else Alt+L twice
        bool late;   // the opener starts and fails later, else it is nowhere on PATH
        int lang;
        const char* words; // before the path
    } const cases[] = {
        {"log stopped, no opener", false, false, 1, "xdg-open is not installed; could not open "},
        {"log folder, no opener", true, false, 0, "xdg-open がインストールされていません。開けません: "},
        {"log stopped, a late failure", false, true, 1, shelltest::HeldOpener::REASON},
        {"log folder, a late failure", true, true, 1, shelltest::HeldOpener::REASON},
    };
    const std::string saved_path = std::getenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVN::g_lang = uint8_t(c.lang);
        zvntest::ConsoleCapture console;
        std::optional<shelltest::HeldOpener> held;
        if (c.late) held.emplace(base / "held");
        else ::setenv("PATH", (base / "empty").c_str(), 1);
        std::string path = dir.string();
        if (c.folder) {
            alt_key(SDL_SCANCODE_L, KMOD_LSHIFT);
        } else {
            alt_key(SDL_SCANCODE_L);
            ASSERT_TRUE(log.is_on());
            path = log.path();
            host.calls.clear();
            alt_key(SDL_SCANCODE_L);
            EXPECT_FALSE(log.is_on());
        }
        if (!c.late) ::setenv("PATH", saved_path.c_str(), 1);
        if (c.late) {
            in.main_pass();
            EXPECT_TRUE(host.calls.empty()) << "told while it runs: " << host.calls[0];
            held->release();
        }
        in.main_pass();
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_TRUE(box_says(host.calls[0], c.words, path));
        in.main_pass();
        EXPECT_EQ(host.calls.size(), 1u) << "once";
        EXPECT_NE(console.text().find("could not open " + path), std::string::npos) << console.text();
        host.calls.clear();
    }
    ZVNSYS::TestClock::disable();
}

// A log that cannot start: the box keeps its text and adds the file and the
// reason, the console says both once, and no file it made is left (a log
// of the same second that was there stays as it was).
TEST_F(AltTest, SerialLogThatCannotStartNamesTheFileAndWhy) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(ZVN_TEST_BIN_DIR) / "tmp" / "sdl2_input_alt_log_start";
    std::string deep = (base / "deep").string();
    while (deep.size() < 1000) deep += "/abcdefghij";
    struct Case {
        const char* name;
        std::string folder;    // the log folder, under base
        bool make_folder;
        std::string there;     // what a log of the same name holds before; none when empty
        long long file_limit;  // bytes; -1 none
        int err;
        int lang;
    } const cases[] = {
        {"missing folder", "missing", false, "", -1, ENOENT, 1},
        {"full disk", "full", true, "", 1, EFBIG, 1}, // the head cut short
        {"full disk, a log of the same second", "same", true, "[20240101-120000]\nOK", 20, EFBIG, 0},
        {"path too long", deep.substr(base.string().size() + 1), true, "", -1, ENAMETOOLONG, 1},
    };
    zvntest::TzGuard tz{"UTC0"};
    ZVNSYS::TestClock::enable(1000);
    ZVNSYS::TestClock::set_wall_ns(1704110400LL * 1000000000LL); // 2024-01-01 12:00:00 UTC
    const char* const box[] = {"ログファイルの作成に失敗しました", "Failed to create a log file"};
    const char* const line[] = {"*** シリアルログを開始できませんでした: ", "*** Serial log not started: creating "};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVN::g_lang = uint8_t(c.lang);
        fs::remove_all(base);
        const fs::path dir = base / c.folder;
        if (c.make_folder) fs::create_directories(dir);
        const fs::path file = dir / "zvnkestra_20240101-120000.log";
        if (!c.there.empty()) std::ofstream(file, std::ios::binary) << c.there;
        ZVN::from_utf8(dir_log, dir.string().c_str());
        host.calls.clear();
        {
            std::optional<zvntest::FileSizeLimit> full;
            if (c.file_limit >= 0) full.emplace(rlim_t(c.file_limit));
            alt_key(SDL_SCANCODE_L);
        }
        EXPECT_FALSE(log.is_on());
        const std::string why = std::strerror(c.err);
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_TRUE(box_says(host.calls[0], box[c.lang], file.string(), why));
        const std::vector<std::string> told = log.take_failure_lines(c.lang);
        ASSERT_EQ(told.size(), 1u) << "one line";
        EXPECT_EQ(told[0].rfind(line[c.lang] + file.string(), 0), 0u) << told[0];
        EXPECT_NE(told[0].find(" (" + why + ")"), std::string::npos) << told[0];
        EXPECT_TRUE(log.take_failure_lines(c.lang).empty());
        if (c.there.empty()) {
            EXPECT_FALSE(fs::exists(file));
        } else {
            std::ifstream f(file, std::ios::binary);
            std::ostringstream kept;
            kept << f.rdbuf();
            EXPECT_EQ(kept.str(), c.there);
        }
    }
    fs::remove_all(base);
    ZVNSYS::TestClock::disable();
}
