// Events through the window's own queue and main-loop pass, then the
// sketch pass: an on-screen button click reaches the app as its key code,
// Alt+L starts the serial log, the close button quits.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/cui/zvn_keys.hpp"
#include "core/lcd/zvn_lcd.hpp"
#include "host/process/zvn_main_state.hpp"
#include "host/sdl2_input/zvn_serial_log.hpp"
#include "host/sdl2_main/zvn_window_internal.hpp"
#include "host/shell/zvn_sketch.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "tests/support/sdl2/sdl_test_util.hpp"
#include "tests/support/sdl2/sdl_window_fixture.hpp"

namespace {

// Pushes synthetic SDL events into the real queue, lets one main-loop pass handle them and reads
// what arrived in the global SDL keyboard. A button click needs a second step, the sketch's
// loop(), before it shows up as a key.
class FrontEnd : public zvntest::WindowTest {
protected:
    void SetUp() override {
        zvntest::WindowTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before the core is used.
        if (HasFatalFailure()) return;
        the_app_core->init_sdl_sub();
        ZVN::the_keyboard = &ZVNCUI::the_keyboard_sdl2;
        ZVNCUI::the_keyboard_sdl2.clear();
        // The board and the keyboard are globals; flags or keys left by an earlier test would show
        // up in this one.
        for (int b = 0; b < ZVNARD::M5Stack::BTN_COUNT; b++) M5.take_button(ZVNARD::M5Stack::Button(b));
    }
    void push(SDL_Event e) { SDL_PushEvent(&e); }
    std::vector<int> keys() {
        std::vector<int> v;
        for (int c; (c = ZVNCUI::the_keyboard_sdl2.get_a_byte()) != ZVNCUI::KEY_NONE;) v.push_back(c);
        return v;
    }
};

} // namespace

TEST_F(FrontEnd, ClickOnButtonBReachesTheAppAs657) {
    const Uint32 t = SDL_GetTicks();
    push(zvntest::mouse_motion(320, 468, t));
    push(zvntest::mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 320, 468, t + 10));
    // Released 190 ms after the press, so it counts as a click and not as a long press.
    push(zvntest::mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 320, 468, t + 200));
    ASSERT_TRUE(core->loop_pass());
    loop(); // the sketch pass turns the button flag into its key code
    EXPECT_EQ(keys(), (std::vector<int>{ZVNCUI::KEY_BTN_B}));
}

TEST_F(FrontEnd, AltLStartsTheLogAndTheCloseButtonQuits) {
    const std::filesystem::path dir = std::filesystem::path(ZVN_TEST_BIN_DIR) / "tmp" / "sdl2_front_log";
    // Leftovers of an earlier run are removed, so the log is started in an empty folder.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ZVN::from_utf8(ZVN::the_cwd._dir_log, dir.string().c_str());
    push(zvntest::key(SDL_KEYDOWN, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT));
    push(zvntest::key(SDL_KEYDOWN, SDLK_l, SDL_SCANCODE_L, KMOD_LALT));
    push(zvntest::key(SDL_KEYUP, SDLK_l, SDL_SCANCODE_L, KMOD_LALT));
    push(zvntest::key(SDL_KEYUP, SDLK_LALT, SDL_SCANCODE_LALT, 0));
    ASSERT_TRUE(core->loop_pass());
    EXPECT_TRUE(ZVNSDL::the_serial_log.is_on());
    EXPECT_EQ(std::filesystem::path(ZVNSDL::the_serial_log.path()).parent_path(), dir);
    EXPECT_EQ(core->_help.overlay_state, 0); // fade off: hidden at once
    // The log is global and would otherwise stay on after this test.
    ZVNSDL::the_serial_log.stop();

    const Uint32 t = SDL_GetTicks();
    push(zvntest::mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 630, 10, t));
    push(zvntest::mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 630, 10, t + 100));
    core->loop_pass();
    EXPECT_TRUE(g_quit_sdl_loop.load());
    // Neither the Alt+L chord nor the click on the close button may leave a code for the app.
    EXPECT_TRUE(keys().empty());
}
