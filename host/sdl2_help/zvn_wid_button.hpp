#pragma once
// A clickable area over the emulated screen: invisible until the pointer is
// over it, it tells a click from a long press and then fades out, ignoring
// events until its 500 ms timer has run.
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "core/lcd/zvn_lcd.hpp"
#include "core/lcd/zvn_m5console.hpp"
#include "host/sdl2_help/zvn_screen_area.hpp"

class zvn_wid_button {
public:
    enum : int { ACTION_NONE = 0, ACTION_CLICK = 1, ACTION_LONG = 2 };
    enum : int { LOOK_NORMAL = 0, LOOK_HOVER = 1, LOOK_PRESSED = 2, LOOK_CLICKED = 3, LOOK_LONG = 4 };
    static constexpr uint32_t TIMER_MS = 500;
    static constexpr uint32_t LONG_MIN_MS = 501;
    static constexpr uint32_t LONG_MAX_MS = 9999;
    static constexpr int FADE_LEAVE = 0x77;
    static constexpr int FADE_ACTION = 0xFF;
    static constexpr uint8_t FONT_ID = 131;

    // Starts the reset timer; SDL_AddTimer unless a test puts its own.
    using TimerStarter = SDL_TimerID (*)(uint32_t interval, SDL_TimerCallback cb, void* param);
    static TimerStarter timer_starter;

    // Shared with the timer thread.
    std::atomic<int> action{ACTION_NONE};
    std::atomic<int> look{LOOK_NORMAL};
    uint32_t press_time = 0;
    std::atomic<int> active{0};
    std::atomic<int> fade{0}; // 0 idle, counting down, -1 ended
    SDL_TimerID timer = 0;
    std::wstring label;
    ZVNARD::M5Stack dev;
    ZVNARD::ZVNTerm_M5_Console con;
    SDL_Rect rect; // in emulated-screen pixels
    SDL_Texture* tex = nullptr;
    bool needs_redraw = true;

    zvn_wid_button(const wchar_t* label, SDL_Rect r);
    ~zvn_wid_button();
    zvn_wid_button(const zvn_wid_button&) = delete;
    zvn_wid_button& operator=(const zvn_wid_button&) = delete;

    // Font and colours of the label, its first drawing and the texture
    // (none without a renderer).
    void setup(SDL_Renderer* renderer);
    // Offers an event (touch turned into mouse events first); true when
    // the button took it.
    bool update(const SDL_Event& ev, const ZVNSDL::ScreenArea& area);
    bool update_core(const SDL_Event& ev, const ZVNSDL::ScreenArea& area);
    void redraw(bool force);
    // Draws the button over the screen area when it is to be seen, and
    // counts its fade down.
    void render_sdl(SDL_Renderer* renderer, const ZVNSDL::ScreenArea& area, bool fade_on);
    void start_timer1();
    static uint32_t callbackTimer1(uint32_t interval, void* button);

    // A window point over the button (edges included).
    bool is_over(int x, int y, const ZVNSDL::ScreenArea& area) const;
    // Reads and clears the action.
    int take_action() { return action.exchange(ACTION_NONE); }
    // True while the button is to be drawn.
    bool is_shown() const;
    // Display columns of the label (wide characters count 2).
    int label_columns() const;
};
