// Keys, text and composition, pointer packing, clicks and double clicks,
// touch, the hot corner and the on-screen buttons through the handler.
#include <gtest/gtest.h>

#include "core/cui/zvn_keys.hpp"
#include "tests/host/sdl2_input/input_fixture.hpp"

using namespace zvntest;
using namespace ZVNCUI;
using V = std::vector<int>;

// Checks the input path in two stages. The two plain tests call the translators directly:
// KeyInput_SDL2 for keys and text, pointer_code and wheel_code for positions packed into one
// integer. The PointerTest cases then send whole event sequences through the handler and drain the
// resulting codes, while the fake host, the help overlay and the board show the side effects.
TEST(KeyInputSdl2, TranslationTable) {
    // state is the composition box state given to handle_event: 1 while composing, negative while
    // the box fades. pushed is the expected result, and codes is what must be in the queue
    // afterwards.
    struct Case {
        const char* name;
        SDL_Event ev;
        int state;
        bool pushed;
        V codes;
    } cases[] = {
        {"return", key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN), 0, true, {13, 10}},
        {"keypad enter", key(SDL_KEYDOWN, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER), 0, true, {13, 10}},
        {"return while composing", key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN), 1, false, {}},
        {"return while the box fades", key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN), -5, true, {13, 10}},
        {"backspace", key(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), 0, true, {8}},
        {"escape", key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), 0, true, {27}},
        {"page up", key(SDL_KEYDOWN, SDLK_PAGEUP, SDL_SCANCODE_PAGEUP), 0, true, {289}},
        {"page down", key(SDL_KEYDOWN, SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN), 0, true, {290}},
        {"up", key(SDL_KEYDOWN, SDLK_UP, SDL_SCANCODE_UP), 0, true, {394}},
        {"down", key(SDL_KEYDOWN, SDLK_DOWN, SDL_SCANCODE_DOWN), 0, true, {395}},
        {"right", key(SDL_KEYDOWN, SDLK_RIGHT, SDL_SCANCODE_RIGHT), 0, true, {396}},
        {"left", key(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT), 0, true, {397}},
        {"letter key (comes as text)", key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A), 0, false, {}},
        {"ctrl+a", key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL), 0, false, {}},
        {"ctrl+up", key(SDL_KEYDOWN, SDLK_UP, SDL_SCANCODE_UP, KMOD_RCTRL), 0, false, {}},
        {"alt+return", key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT), 0, false, {}},
        {"key up", key(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), 0, false, {}},
        {"text", text_event(SDL_TEXTINPUT, "ab"), 0, true, {'a', 'b'}},
        {"e acute", text_event(SDL_TEXTINPUT, "\xC3\xA9"), 0, true, {0xC3, 0xA9}},
        {"empty text", text_event(SDL_TEXTINPUT, ""), 0, false, {}},
    };
    for (const Case& c : cases) {
        // A fresh object for each row, so codes left by one row cannot pass for those of the next.
        KeyInput_SDL2 k;
        EXPECT_EQ(k.handle_event(c.ev, c.state), c.pushed) << c.name;
        V got;
        // Reading on to KEY_NONE also catches codes beyond the expected ones.
        for (int v; (v = k.get_a_byte()) != KEY_NONE;) got.push_back(v);
        EXPECT_EQ(got, c.codes) << c.name;
    }
}

TEST(PointerCode, PackingAtEverySizeAndFullscreen) {
    // area is the picture's size and its offset in the window; wx, wy is a window point and x, y
    // the expected point on the 640 x 480 screen. The offset is taken off first, then the point is
    // scaled: 640 of 1280 gives 320, and 360 of 720 gives 240. Fractions are dropped, so 1279 of
    // 1280 gives 639. Points outside the picture are not clamped: 300 - 320 gives -20.
    struct Case {
        ZVNSDL::ScreenArea area;
        int wx, wy;
        int x, y;
    } cases[] = {
        {{640, 480, 0, 0}, 639, 479, 639, 479},
        {{1280, 720, 0, 0}, 640, 360, 320, 240},
        {{1280, 960, 0, 0}, 1279, 959, 639, 479},
        {{1920, 1440, 0, 0}, 3, 3, 1, 1},
        {{2560, 1440, 0, 0}, 2559, 1439, 639, 479},
        {{320, 240, 0, 0}, 160, 120, 320, 240},
        // Fullscreen centred: a point left of the picture gives a negative x.
        {{640, 480, 320, 300}, 300, 300, -20, 0},
        {{640, 480, 320, 300}, 960, 780, 640, 480},
        // Fullscreen stretched to 1920 x 1080.
        {{1920, 1080, 0, 0}, 960, 540, 320, 240},
    };
    for (const Case& c : cases) {
        // The code is unpacked again with the helpers the app side uses, so a negative x has to
        // survive the packing.
        const int32_t code = ZVNSDL::pointer_code(MOUSE_L_DOWN, c.wx, c.wy, c.area);
        EXPECT_EQ(mouse_kind(code), MOUSE_L_DOWN);
        EXPECT_EQ(mouse_x(code), c.x) << c.area.w << "x" << c.area.h << " " << c.wx;
        EXPECT_EQ(mouse_y(code), c.y) << c.area.w << "x" << c.area.h << " " << c.wy;
    }
    // The wheel step sits in bits 12 to 23 as a 12-bit two's complement number: -1 becomes FFF and
    // 3 becomes 003. The cast is needed because the top bit makes the code negative as int32_t.
    EXPECT_EQ(uint32_t(ZVNSDL::wheel_code(-1)), 0x85FFF000u);
    EXPECT_EQ(uint32_t(ZVNSDL::wheel_code(3)), 0x85003000u);
}

class PointerTest : public InputFixture {};

TEST_F(PointerTest, RightDoubleClickWithin500msGivesEsc) {
    const int x = 100, y = 50;
    send(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, x, y, 1000));
    send(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, x, y, 1080));
    send(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 2, x, y, 1200));
    // 499 ms after the first press at 1000, just inside the limit. ESC comes in place of the
    // second button-up code.
    send(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 2, x, y, 1499));
    EXPECT_EQ(drain(), (V{mouse_code(MOUSE_R_DOWN, x, y), mouse_code(MOUSE_R_UP, x, y),
                          mouse_code(MOUSE_R_DBLCLICK, x, y), KEY_ESC}));
    // The second release 500 ms after the first press: no ESC.
    send(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, x, y, 5000));
    send(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, x, y, 5100));
    send(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 2, x, y, 5300));
    // 5500 - 5000 is exactly 500 ms, which is already too late; this release gives no code at all.
    send(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 2, x, y, 5500));
    const V got = drain();
    // Down, up and double click only. An ASSERT, since got[2] is read next.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(mouse_kind(got[2]), MOUSE_R_DBLCLICK);
}

TEST_F(PointerTest, LeftDoubleClickWheelAndOtherButtons) {
    send(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 10, 20, 100));
    send(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 10, 20, 150));
    send(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 10, 20, 200));
    // The release that ends a double click gives no code, and neither do the middle button or the
    // third press of a run below.
    send(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 2, 10, 20, 250));
    send(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 10, 20, 300));
    send(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 3, 10, 20, 350));
    SDL_Event w{};
    w.wheel.type = SDL_MOUSEWHEEL;
    w.wheel.y = -2;
    send(w);
    EXPECT_EQ(drain(), (V{mouse_code(MOUSE_L_DOWN, 10, 20), mouse_code(MOUSE_L_UP, 10, 20),
                          mouse_code(MOUSE_L_DBLCLICK, 10, 20), ZVNSDL::wheel_code(-2)}));
}

TEST_F(PointerTest, TouchGivesOneCodePerStepAndSynthesisedMouseIsDropped) {
    // Finger positions are fractions of the window, so 0.5, 0.5 is window point 640, 360 and
    // screen point 320, 240; 0.25 across is 320 in the window and 160 on the screen.
    host.win_w = 1280;
    host.win_h = 720;
    host.area = ZVNSDL::ScreenArea{1280, 720, 0, 0};
    send(finger(SDL_FINGERDOWN, 0.5f, 0.5f));
    // SDL can send mouse events of its own for a touch, marked with SDL_TOUCH_MOUSEID. If they got
    // through, each touch would reach the app twice.
    send(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 640, 360, 0, SDL_TOUCH_MOUSEID));
    send(mouse_motion(650, 360, 0, SDL_TOUCH_MOUSEID));
    send(finger(SDL_FINGERMOTION, 0.25f, 0.5f));
    send(finger(SDL_FINGERUP, 0.25f, 0.5f));
    send(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 320, 360, 0, SDL_TOUCH_MOUSEID));
    // A finger has no hover, so its touch-down gives a move to the spot first and then the press.
    EXPECT_EQ(drain(), (V{mouse_code(MOUSE_MOVE, 320, 240), mouse_code(MOUSE_L_DOWN, 320, 240),
                          mouse_code(MOUSE_MOVE, 160, 240), mouse_code(MOUSE_L_UP, 160, 240)}));
}

TEST_F(PointerTest, NothingWithoutFocus) {
    host.focus = false;
    send(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 10, 20, 100));
    // This point lies inside the hot corner, so the overlay check below also covers the corner
    // without focus.
    send(mouse_motion(5, 5));
    send(finger(SDL_FINGERDOWN, 0.5f, 0.5f));
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(help.overlay_state, 0);
}

TEST_F(PointerTest, HotCornerShowsAndFadesTheOverlay) {
    send(mouse_motion(31, 31)); // 640 / 20 = 32
    // State 2 means shown by the corner; the Alt key's own state, tested further down, is 1.
    EXPECT_EQ(help.overlay_state, 2);
    // Leaving in x alone is enough, although y is still inside. The negative state counts the fade
    // steps left.
    send(mouse_motion(32, 5));
    EXPECT_EQ(help.overlay_state, -7);
    // With fading off the overlay goes straight to 0 instead of through the negative states.
    host.fade = false;
    send(mouse_motion(0, 0));
    send(mouse_motion(100, 100));
    EXPECT_EQ(help.overlay_state, 0);
    // An overlay that Alt shows stays when the pointer leaves the corner.
    help.show_by_alt();
    send(mouse_motion(0, 0));
    send(mouse_motion(100, 100));
    EXPECT_EQ(help.overlay_state, 1);
    EXPECT_EQ(drain().size(), 6u); // every motion is a code too
}

TEST_F(PointerTest, OnScreenButtonsSetTheBoardFlagsAndCloseQuits) {
    // The starter is replaced so that no real timer runs; click or long press is then decided by
    // the event times alone.
    zvn_wid_button::timer_starter = [](Uint32, SDL_TimerCallback, void*) -> SDL_TimerID { return 0; };
    // At twice the size, window point 640, 936 is screen point 320, 468 and 1064, 936 is 532, 468.
    host.area = ZVNSDL::ScreenArea{1280, 960, 0, 0};
    // B at 300 ms: a click; C at 2 s: a long press. The button takes the
    // events, so no pointer code reaches the app.
    send(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 640, 936, 1000));
    send(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 640, 936, 1300));
    send(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1064, 936, 2000));
    send(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 1064, 936, 4000));
    // Checked before the flags, as a button press must not also act as a pointer press in the app.
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(board.take_button(ZVNARD::M5Stack::BTN_B_CLICK));
    EXPECT_TRUE(board.take_button(ZVNARD::M5Stack::BTN_C_LONG));
    EXPECT_FALSE(board.take_button(ZVNARD::M5Stack::BTN_A_CLICK));
    send(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1270, 10, 5000));
    send(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 1270, 10, 5050));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"quit"}));
    // The starter is shared by every button, so the real one goes back in for later tests.
    zvn_wid_button::timer_starter = SDL_AddTimer;
}

TEST_F(PointerTest, CompositionAndCommittedText) {
    send(text_event(SDL_TEXTEDITING, "にほん"));
    EXPECT_EQ(help.inputbox_state, 1);
    // The length counts bytes: three kana of three UTF-8 bytes each.
    EXPECT_EQ(help.inputbox_len, 9);
    send(key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN));
    EXPECT_TRUE(drain().empty()); // the IME takes Return
    // Unlike Return, keypad Enter goes through even while composing.
    send(key(SDL_KEYDOWN, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER));
    EXPECT_EQ(drain(), (V{13, 10})); // once
    send(text_event(SDL_TEXTINPUT, "日"));
    EXPECT_EQ(drain(), (V{0xE6, 0x97, 0xA5}));
    // Committed text ends the composition: the box starts to fade, and its text shrinks to length
    // 1.
    EXPECT_EQ(help.inputbox_state, -31);
    EXPECT_EQ(help.inputbox_len, 1);
    // While Alt is held text events push nothing.
    help.alt_held = 1;
    send(text_event(SDL_TEXTINPUT, "a"));
    EXPECT_TRUE(drain().empty());
}
