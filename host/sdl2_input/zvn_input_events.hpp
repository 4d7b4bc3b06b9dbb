#pragma once
// The window's events after the window and user events: on-screen buttons,
// pointer, wheel and touch into packed key codes, text composition, keys,
// dropped files and the Alt-key commands.
#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/lcd/zvn_lcd.hpp"
#include "core/utils/zvn_buffer.hpp"
#include "host/sdl2_help/zvn_help_overlay.hpp"
#include "host/sdl2_input/zvn_alt_keys.hpp"
#include "host/sdl2_input/zvn_clipboard.hpp"
#include "host/sdl2_input/zvn_keyinput_sdl2.hpp"
#include "host/sdl2_input/zvn_port_requests.hpp"
#include "host/sdl2_input/zvn_serial_log.hpp"
#include "host/zvn_file/zvn_opener.hpp"

// Helpers shared by the front ends.
struct app_core_generic_procs {
    // Opens "src/<name>" in the SDK's library folder with the command, or
    // with the desktop opener when the command is null.
    static void open_lib_dir(const char* name, const wchar_t* command);
};

namespace ZVNSDL {

constexpr uint32_t RIGHT_DOUBLE_CLICK_MS = 500;
constexpr uint32_t LOG_OPEN_DELAY_MS = 100;

// The packed code of a pointer event at a window position.
int32_t pointer_code(uint8_t kind, int win_x, int win_y, const ScreenArea& area);
// The packed code of a wheel turn.
int32_t wheel_code(int amount);

// What the event handling needs of the window.
class InputHost {
public:
    virtual ~InputHost() = default;
    virtual ScreenArea screen_area() = 0;
    virtual void window_pixels(int& w, int& h) = 0;
    virtual bool has_focus() = 0;
    virtual bool fade_enabled() = 0;
    virtual void request_quit() = 0;
    virtual void toggle_fullscreen(bool stretched) = 0;
    virtual void leave_fullscreen() = 0;
    virtual void next_size() = 0;
    virtual void next_render_method() = 0;
    // An information box titled "ZORVANE Kestra".
    virtual void info_box(const char* text) = 0;
};

class InputEvents {
public:
    static constexpr const char* INFO_TITLE = "ZORVANE Kestra";

    InputEvents(HelpOverlay& help, InputHost& host);

    // What the handling works on; tests put their own.
    ZVNCUI::KeyInput_SDL2* keys = &ZVNCUI::the_keyboard_sdl2;
    ZVNARD::M5Stack* board = &M5;
    ZVN::zvn_clipboard* clip = &ZVN::the_clip;
    SerialLog* log = &the_serial_log;
    PortRequests* requests = &the_port_requests;
    const ZVNUTILS::SmplBuf_WChar* dir_log;
    // Opens the path with the desktop opener.
    std::function<ZVN::OpenResult(const char* utf8_path)> open_default;
    std::function<void(const char* name, const wchar_t* command)> open_lib;
    std::function<PortPaneInfo()> ports;

    // SDL event time stamp of the last single right press.
    uint32_t last_right_press = 0;

    // One event that is neither a window nor a user event.
    void handle(const SDL_Event& ev);
    // Once per main-loop pass: puts a copied text on the clipboard,
    // rebuilds the help text after the port, the list or the log changed,
    // and tells in a box an opener of the serial log that ended with a
    // failure.
    void main_pass();
    // Rewrites the overlay's port pane.
    void rebuild_help();

private:
    // Pointer, wheel and touch events into packed codes; the hot corner.
    void _pointer(const SDL_Event& ev);
    void _key(const SDL_KeyboardEvent& k);
    // False when the overlay must not fade afterwards.
    bool _alt_action(const AltKey& k, bool shift);
    void _log_toggle();
    void _log_folder();
    // The serial log's file or folder opened; a failure to start told in a
    // box at once, a later one by main_pass().
    void _open(const std::string& utf8_path);
    // An opener's failure in a box (nothing when its words are ""), its
    // path on lines of its own.
    void _tell_open_failure(const ZVN::OpenResult& r);

    HelpOverlay& _help;
    InputHost& _host;
    ZVN::OpenerWatch _openers; // the log's openers still running
};

} // namespace ZVNSDL
