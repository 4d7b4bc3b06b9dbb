// The on-screen buttons: hit tests at every screen size, press-duration
// classes, the fade and the 500 ms timer.
#include "host/sdl2_help/zvn_wid_button.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "host/sdl2_help/zvn_help_overlay.hpp"
#include "tests/support/sdl2/sdl_test_util.hpp"

using namespace zvntest;
using ZVNSDL::ScreenArea;

namespace {

// Records the timers the buttons start instead of running them.
struct TimerLog {
    static inline std::vector<void*> started;
    static SDL_TimerID start(Uint32, SDL_TimerCallback, void* p) {
        started.push_back(p);
        return 0;
    }
};

class ButtonTest : public ::testing::Test {
protected:
    ZVNSDL::HelpOverlay help; // registers the fonts through init
    zvn_wid_button* b = nullptr;
    ScreenArea area;
    void SetUp() override {
        zvn_wid_button::timer_starter = TimerLog::start;
        TimerLog::started.clear();
        help.init_sdl_sub(nullptr, ZVNSDL::PortPaneInfo{});
        b = help.buttons[ZVNSDL::HelpOverlay::BTN_B].get();
    }
    void TearDown() override { zvn_wid_button::timer_starter = SDL_AddTimer; }
    // Press and release at the middle of B, held for ms.
    bool click(uint32_t t, uint32_t held) {
        b->update(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 320, 468, t), area);
        return b->update(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 320, 468, t + held), area);
    }
};

} // namespace

TEST_F(ButtonTest, HitTestAtEverySize) {
    // B is (216, 456, 208, 24) on the 640 x 480 screen.
    const ScreenArea areas[] = {{640, 480, 0, 0},   {1280, 720, 0, 0},  {1280, 960, 0, 0},  {1920, 1440, 0, 0},
                                {2560, 1440, 0, 0}, {320, 240, 0, 0},   {640, 480, 320, 300}, {1920, 1080, 0, 0}};
    for (const ScreenArea& a : areas) {
        const int l = a.x + a.w * 216 / 640, r = a.x + a.w * 424 / 640;
        const int t = a.y + a.h * 456 / 480, bt = a.y + a.h * 480 / 480;
        EXPECT_TRUE(b->is_over(l, t, a)) << a.w << "x" << a.h;
        EXPECT_TRUE(b->is_over(r, bt, a)) << a.w << "x" << a.h;
        EXPECT_FALSE(b->is_over(l - 1, t, a)) << a.w << "x" << a.h;
        EXPECT_FALSE(b->is_over(r + 1, t, a)) << a.w << "x" << a.h;
        EXPECT_FALSE(b->is_over(l, t - 1, a)) << a.w << "x" << a.h;
    }
    // The close button sits at the top right.
    zvn_wid_button& close = *help.buttons[ZVNSDL::HelpOverlay::BTN_CLOSE];
    EXPECT_TRUE(close.is_over(639, 0, area));
    EXPECT_FALSE(close.is_over(591, 0, area));
}

TEST_F(ButtonTest, PressDurationClasses) {
    struct Case {
        uint32_t held;
        int action;
        int look;
    } cases[] = {
        {0, zvn_wid_button::ACTION_CLICK, zvn_wid_button::LOOK_CLICKED},
        {300, zvn_wid_button::ACTION_CLICK, zvn_wid_button::LOOK_CLICKED},
        {500, zvn_wid_button::ACTION_CLICK, zvn_wid_button::LOOK_CLICKED},
        {501, zvn_wid_button::ACTION_LONG, zvn_wid_button::LOOK_LONG},
        {2000, zvn_wid_button::ACTION_LONG, zvn_wid_button::LOOK_LONG},
        {9999, zvn_wid_button::ACTION_LONG, zvn_wid_button::LOOK_LONG},
        {10000, zvn_wid_button::ACTION_CLICK, zvn_wid_button::LOOK_CLICKED},
        {12000, zvn_wid_button::ACTION_CLICK, zvn_wid_button::LOOK_CLICKED},
    };
    uint32_t t = 1000;
    for (const Case& c : cases) {
        b->look = zvn_wid_button::LOOK_NORMAL;
        zvn_wid_button::callbackTimer1(0, b); // ready again
        EXPECT_TRUE(click(t, c.held)) << c.held;
        EXPECT_EQ(b->take_action(), c.action) << c.held;
        EXPECT_EQ(b->fade.load(), zvn_wid_button::FADE_ACTION);
        EXPECT_EQ(b->look.load(), zvn_wid_button::LOOK_NORMAL);
        // The label was drawn in the look of the action.
        const ZVNTERM::GChar g = b->con.line(0)[3];
        EXPECT_TRUE(g.attr & ZVNTERM::ATTR_REVERSE) << c.held;
        EXPECT_EQ(g.attr & ZVNTERM::ATTR_FG_MASK, c.look == zvn_wid_button::LOOK_LONG ? 5 : 6) << c.held;
        t += c.held + 1000;
    }
}

TEST_F(ButtonTest, SecondClickWaitsForTheTimer) {
    EXPECT_TRUE(click(1000, 100));
    ASSERT_EQ(TimerLog::started.size(), 1u);
    EXPECT_EQ(TimerLog::started[0], b);
    EXPECT_EQ(b->take_action(), zvn_wid_button::ACTION_CLICK);
    // Within 500 ms: the fading button takes nothing.
    EXPECT_FALSE(click(1200, 100));
    EXPECT_EQ(b->take_action(), zvn_wid_button::ACTION_NONE);
    EXPECT_EQ(zvn_wid_button::callbackTimer1(500, b), 0u); // runs once
    EXPECT_TRUE(click(1600, 100));
    EXPECT_EQ(b->take_action(), zvn_wid_button::ACTION_CLICK);
    // A release without its own press on the button counts nothing.
    zvn_wid_button::callbackTimer1(500, b);
    EXPECT_FALSE(b->update(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 320, 468, 3000), area));
    EXPECT_EQ(b->take_action(), zvn_wid_button::ACTION_NONE);
}

TEST_F(ButtonTest, HoverShowsLeavingFadesOverSevenFrames) {
    EXPECT_TRUE(b->update(mouse_motion(320, 468), area));
    EXPECT_EQ(b->look.load(), zvn_wid_button::LOOK_HOVER);
    EXPECT_TRUE(b->is_shown());
    EXPECT_EQ(ZVNSDL::button_alpha(b->fade.load(), true), 192);
    b->render_sdl(nullptr, area, true);
    EXPECT_EQ(b->fade.load(), 0); // no fade while hovering

    EXPECT_FALSE(b->update(mouse_motion(10, 10), area));
    EXPECT_EQ(b->fade.load(), zvn_wid_button::FADE_LEAVE);
    EXPECT_EQ(TimerLog::started.size(), 1u);
    std::vector<int> alphas;
    while (b->is_shown() && alphas.size() < 20) {
        alphas.push_back(ZVNSDL::button_alpha(b->fade.load(), true));
        b->render_sdl(nullptr, area, true);
    }
    EXPECT_EQ(alphas, (std::vector<int>{168, 144, 120, 96, 72, 48, 24}));
    EXPECT_EQ(b->fade.load(), -1);
    EXPECT_EQ(ZVNSDL::button_alpha(0x77, false), 255);
    // A click fades over 15 frames.
    zvn_wid_button::callbackTimer1(0, b);
    click(5000, 50);
    int frames = 0;
    while (b->is_shown() && frames < 40) {
        b->render_sdl(nullptr, area, true);
        frames++;
    }
    EXPECT_EQ(frames, 15);
}

TEST_F(ButtonTest, TouchActsAsTheMouseAndEveryButtonSeesTheEvent) {
    // Finger at the middle of C in a 640 x 480 window.
    const float fx = 532.0f / 640, fy = 468.0f / 480;
    EXPECT_TRUE(help.offer_to_buttons(finger(SDL_FINGERDOWN, fx, fy, 100), area));
    EXPECT_TRUE(help.offer_to_buttons(finger(SDL_FINGERUP, fx, fy, 2300), area));
    EXPECT_EQ(help.buttons[ZVNSDL::HelpOverlay::BTN_C]->take_action(), zvn_wid_button::ACTION_LONG);
    // Moving from B to A: A takes the motion, B starts fading.
    EXPECT_TRUE(help.offer_to_buttons(mouse_motion(320, 468), area));
    EXPECT_TRUE(help.offer_to_buttons(mouse_motion(100, 468), area));
    EXPECT_EQ(b->fade.load(), zvn_wid_button::FADE_LEAVE);
    EXPECT_EQ(help.buttons[ZVNSDL::HelpOverlay::BTN_A]->look.load(), zvn_wid_button::LOOK_HOVER);
}
