/*
 * Lets a test push one SDL event at a time through send(), straight into the handler and past
 * SDL's own event queue, then read what came of it. Window commands and message boxes end up as
 * strings in host.calls and openers as strings in opened; drain() gives the queued key codes,
 * desc() and port_pane() the overlay's text. SetUp() has to connect these parts to the handler
 * before the first send().
 */
#pragma once
// An event handler over a recording window, its own key queue, board,
// clipboard, log and request queue.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/utils/zvn_lang.hpp"
#include "host/sdl2_input/zvn_input_events.hpp"
#include "tests/support/sdl2/sdl_test_util.hpp"

namespace zvntest {

struct FakeHost : ZVNSDL::InputHost {
    ZVNSDL::ScreenArea area;
    int win_w = 640, win_h = 480;
    bool focus = true;
    bool fade = true;
    std::vector<std::string> calls;

    ZVNSDL::ScreenArea screen_area() override { return area; }
    void window_pixels(int& w, int& h) override { w = win_w; h = win_h; }
    bool has_focus() override { return focus; }
    bool fade_enabled() override { return fade; }
    void request_quit() override { calls.push_back("quit"); }
    void toggle_fullscreen(bool stretched) override { calls.push_back(stretched ? "fullscreen stretched" : "fullscreen"); }
    void leave_fullscreen() override { calls.push_back("leave fullscreen"); }
    void next_size() override { calls.push_back("next size"); }
    void next_render_method() override { calls.push_back("next method"); }
    void info_box(const char* text) override { calls.push_back(std::string("info: ") + text); }
};

class InputFixture : public ::testing::Test {
protected:
    // Read while the fixture is constructed, so before SetUp() sets the language; TearDown() puts
    // it back because the language is a global that later tests share.
    int old_lang = ZVN::g_lang;
    FakeHost host;
    ZVNSDL::HelpOverlay help;
    // Must stay below help and host: members are constructed in declaration order, and this one
    // takes both.
    ZVNSDL::InputEvents in{help, host};
    ZVNCUI::KeyInput_SDL2 keys;
    ZVNARD::M5Stack board{8, 8};
    ZVN::zvn_clipboard clip;
    ZVNSDL::SerialLog log;
    ZVNSDL::PortRequests requests;
    ZVNUTILS::SmplBuf_WChar dir_log;
    std::vector<std::string> opened;
    // The program's desktop opener, which the fixture's stand-in replaces.
    std::function<ZVN::OpenResult(const char* utf8_path)> desktop_open;

    void SetUp() override {
        ZVN::g_lang = 1;
        in.keys = &keys;
        in.board = &board;
        in.clip = &clip;
        in.log = &log;
        in.requests = &requests;
        in.dir_log = &dir_log;
        // Saved before the next assignment overwrites it; a test that needs the real opener
        // assigns desktop_open back.
        desktop_open = in.open_default;
        in.open_default = [this](const char* p) {
            opened.push_back(std::string("open ") + p);
            return ZVN::OpenResult{};
        };
        in.open_lib = [this](const char* n, const wchar_t* c) {
            // Notes just whether a second argument came, not its text: "lib kqx code" with one,
            // "lib kqx" for null.
            opened.push_back(std::string("lib ") + n + (c ? " code" : ""));
        };
        in.ports = [this] {
            ZVNSDL::PortPaneInfo p;
            p.log_on = log.is_on();
            return p;
        };
        help.init_sdl_sub(nullptr, ZVNSDL::PortPaneInfo{});
    }
    void TearDown() override { ZVN::g_lang = old_lang; }

    std::vector<int> drain() {
        std::vector<int> v;
        // Takes the codes out while reading, so a second call straight after returns an empty
        // list.
        for (int c; (c = keys.get_a_byte()) != ZVNCUI::KEY_NONE;) v.push_back(c);
        return v;
    }
    void send(const SDL_Event& e) { in.handle(e); }
    std::string desc() {
        StrSink s;
        help.con_desc >> s;
        return s.s;
    }
    std::string port_pane() {
        StrSink s;
        help.con_ports >> s;
        return s.s;
    }
};

} // namespace zvntest
