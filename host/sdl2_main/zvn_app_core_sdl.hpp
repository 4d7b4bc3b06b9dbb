#pragma once
// The SDL front end: the window's picture of the emulated screen in one of
// four looks, window sizes and fullscreen, dimming and the exit fade, and
// the main loop on the main thread.
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host/sdl2_help/zvn_help_overlay.hpp"
#include "host/sdl2_input/zvn_input_events.hpp"
#include "host/sdl2_main/zvn_screen_calc.hpp"

class app_core_sdl : public ZVNSDL::InputHost {
public:
    SDL_Texture* _tex_main = nullptr;     // 1280 x 960: the picture
    SDL_Texture* _tex_overlay = nullptr;  // 640 x 480: the help overlay
    SDL_Texture* _tex_inputbox = nullptr; // 320 x 32: the text-composition box
    // Help overlay with its states, input box and on-screen buttons, and
    // the handling of input events.
    ZVNSDL::HelpOverlay _help;
    ZVNSDL::InputEvents _input{_help, *this};
    int _render_method = ZVNSDL::RENDER_LCD;
    ZVNSDL::TexelOrder _texel_order = ZVNSDL::TEXEL_ARGB; // of _tex_main, set with it
    ZVNSDL::ExitFade _exit;
    ZVNSDL::Brightness _bright; // holds the focus-return counter
    int _fullscreen_mode = 0;   // 0 window, 1 centred, 2 stretched
    int _size_index = 0;
    uint8_t _focused = 1;
    std::atomic<uint8_t> _minimised{0}; // read by the pump too
    int _unfocused_count = 0;
    uint32_t _last_present_tick = 0;
    int _last_port_handle = -1;
    // Called on every pass after the events: work handed to the main thread.
    void (*_on_pass)() = nullptr;
    // Called for every event but ZVNSDL::EV_WAKE: input for the application pass.
    void (*_on_input)() = nullptr;
    // Passes in a row that presented nothing and handled no event.
    int _quiet_passes = 0;

    app_core_sdl();
    ~app_core_sdl() override;
    app_core_sdl(const app_core_sdl&) = delete;
    app_core_sdl& operator=(const app_core_sdl&) = delete;

    // Textures and text input (the renderer exists).
    void init_sdl();
    // Fonts and pieces of the overlay and on-screen buttons.
    void init_sdl_sub();
    // The main loop: returns when the program is to end.
    void loop();
    // One pass of it; false when the loop must end.
    bool loop_pass();

    // Copies marked rows and draws the emulated screen with its brightness.
    void render_main_screen(bool unfocused);
    // One rendering pass: presents a frame only when something visible
    // changed (rows, brightness, look, size, overlay, input box, buttons);
    // true when it presented.
    bool _render_pass();
    int presented_frames() const { return _presented_frames; }
    // Called by the pump after a pass (render mutex held): a loop waiting
    // for changes is woken when the pass left rows marked.
    void wake_for_marked_rows();
    // Before the loop waits: true (waiting) unless rows are marked or a pass
    // holds the render mutex.
    bool arm_wait_for_rows();
    bool waiting_for_rows() const { return _waiting_for_rows; }
    void refresh_entirescreen();

    // Events: quit, window and user events here; keys, text, pointer,
    // drops and Alt-key commands through the input handling.
    void handle_sdl_event(const SDL_Event& ev);
    void handle_window_event(const SDL_WindowEvent& ev);
    void handle_user_event(const SDL_UserEvent& ev);

    // Help overlay.
    void update_help_screen();
    void update_help_desc(const wchar_t* text) { _help.update_help_desc(text); }
    void render_help_screen();
    void render_texte_box();

    // Window operations.
    void set_size_index(int n);
    void next_size() override;
    void set_render_method(int m);
    void next_render_method() override;
    void toggle_fullscreen(bool stretched) override;
    void leave_fullscreen() override;

    // What the input handling asks of the window.
    ZVNSDL::ScreenArea screen_area() override;
    void window_pixels(int& w, int& h) override;
    bool has_focus() override { return _focused != 0; }
    bool fade_enabled() override;
    void request_quit() override;
    void info_box(const char* text) override;
    void on_focus_gained();
    void on_focus_lost();

    // Converts the marked rows of the emulated screen into the window's copy
    // of the picture (render mutex held); returns the rows converted.
    int _render_main_screen_copy_buffer();
    // Uploads the changed rows of the copy to the main texture.
    void _upload_changed_rows();

    static void prepare_icon_data(uint32_t* pixels, int width, int height, const uint16_t* image) {
        ZVNSDL::prepare_icon_data(pixels, width, height, image);
    }

    // The window's copy of the main texture (1280 x 960 texels).
    const uint32_t* picture() const { return _picture.get(); }

private:
    // Help overlay, input box and on-screen buttons (drawn while focused).
    void _draw_overlays();
    void _apply_cursor_request();
    // Stores a size index, resizes the window and redraws everything.
    void _apply_size(int n);
    void _take_screenshot_if_asked();

    // What a frame showed besides the picture's rows.
    struct FrameState {
        int brightness, method, fullscreen, w, h, x, y;
        uint32_t pieces; // HelpOverlay::shown_state while focused, else 0
        bool operator==(const FrameState&) const = default;
    };
    static constexpr int SHOT_AFTER_PASSES = 30;
    // Marked rows into the picture unless busy (render mutex held); with
    // keep_frame also a copy of the frame buffer for the screenshot.
    int _copy_marked_rows(bool keep_frame);
    void _draw_main(int brightness);
    int _next_brightness(bool unfocused);
    // Ends a quiet pass by waiting for an event (see quiet_wait_ms); false
    // when the pass keeps the normal pace instead.
    bool _wait_quietly(bool presented);

    std::unique_ptr<uint32_t[]> _picture;
    std::unique_ptr<uint8_t[]> _row_changed; // per texture row, to upload
    int _render_passes = 0;
    int _presented_frames = 0;
    FrameState _last_frame{-1, -1, -1, 0, 0, 0, 0, 0};
    bool _force_frame = true;
    std::atomic<bool> _waiting_for_rows{false};
    std::string _shot_dir; // test hook: screenshot folder (ZVN_TEST_SHOT)
    bool _shot_done = false;
    std::unique_ptr<uint8_t[]> _shot_frame; // frame buffer at the copy
};
