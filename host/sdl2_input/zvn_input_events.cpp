/*
 * Turns SDL events into key codes, board button flags, port requests and calls on the host window.
 * handle is the entry: pointer events go to the overlay buttons first and reach _pointer only if
 * none took them, while key events go to the key handler first and then to the Alt commands.
 * main_pass does the work that waits between events: it serves a copied text, rebuilds the help
 * screen after a port or log change and reports files that failed to open.
 */
#include "host/sdl2_input/zvn_input_events.hpp"

#include <cstring>
#include <string>

#include "core/cui/zvn_keys.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/sdl2_input/zvn_box_text.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_file.hpp"
#include "host/zvn_file/zvn_opener.hpp"

void app_core_generic_procs::open_lib_dir(const char* name, const wchar_t* command) {
    ZVN::SmplBuf_WChar p = ZVN::make_full_path(ZVN::the_cwd._dir_zvnnet_lib, "src", name);
    if (command) ZVN::shell_open_by_command(p, command);
    else ZVN::shell_open_default(p);
}

namespace ZVNSDL {

namespace {
using ML = ZVN::ML_STR_LITERAL;
const ML S_LOG_FAILED{{L"ログファイルの作成に失敗しました", L"Failed to create a log file"}};
const ML S_NO_LOG_DIR{{L"ログファイルを格納するディレクトリが存在しません", L"No dir to store log files."}};
// Indexed by the argument of the LIB_DIR entries in the Alt-key table, so the order of both has to
// agree.
const char* const LIB_NAMES[] = {"kqx", "zvnsettings"};

bool is_pointer_event(Uint32 t) {
    switch (t) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: return true;
    default: return false;
    }
}

// Mouse events SDL makes from touch: the touch events carry the same taps.
bool from_touch(const SDL_Event& ev) {
    switch (ev.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return ev.button.which == SDL_TOUCH_MOUSEID;
    case SDL_MOUSEMOTION: return ev.motion.which == SDL_TOUCH_MOUSEID;
    case SDL_MOUSEWHEEL: return ev.wheel.which == SDL_TOUCH_MOUSEID;
    default: return false;
    }
}

// Sets the board's flag of button 0..2 (A, B, C).
void set_board_button(ZVNARD::M5Stack& board, int i, bool long_press) {
    using B = ZVNARD::M5Stack;
    static const B::Button CLICK[] = {B::BTN_A_CLICK, B::BTN_B_CLICK, B::BTN_C_CLICK};
    static const B::Button LONG[] = {B::BTN_A_LONG, B::BTN_B_LONG, B::BTN_C_LONG};
    // An index outside 0..2 sets nothing, so callers need no check of their own.
    if (i >= 0 && i < 3) board.set_button(long_press ? LONG[i] : CLICK[i]);
}
} // namespace

// Maps a window point to the 640 x 480 screen. With the area at x 80 and 1280 wide, window x 720
// gives 640 * 640 / 1280 = 320. Points in the margins are not clamped, so x 0 gives -40. An area
// without width or height gives 0 instead of a division by zero.
int32_t pointer_code(uint8_t kind, int win_x, int win_y, const ScreenArea& a) {
    const int x = a.w > 0 ? ((win_x - a.x) * 640) / a.w : 0;
    const int y = a.h > 0 ? ((win_y - a.y) * 480) / a.h : 0;
    return ZVNCUI::mouse_code(kind, x, y);
}

// The wheel amount travels in the place of y, with x 0.
int32_t wheel_code(int amount) { return ZVNCUI::mouse_code(ZVNCUI::MOUSE_WHEEL, 0, amount); }

InputEvents::InputEvents(HelpOverlay& help, InputHost& host)
    : dir_log(&ZVN::the_cwd._dir_log), _help(help), _host(host) {
    open_default = [](const char* path) {
        ZVN::SmplBuf_WChar p;
        ZVN::put_os_path(p, path);
        return ZVN::shell_open_default(p);
    };
    open_lib = app_core_generic_procs::open_lib_dir;
    // Reads log when called, not here, and holds this, so the function stays tied to this very
    // object.
    ports = [this] { return PortPaneInfo::from_ports(log->is_on()); };
}

void InputEvents::rebuild_help() {
    PortPaneInfo p = ports();
    // The log fields are set after ports() has run, so they follow log whatever ports() filled in.
    p.log_on = log->is_on();
    p.log_failed = log->failed();
    _help.update_help_screen(p);
}

void InputEvents::main_pass() {
    clip->_copy.serve();
    // Both flags are taken before the test: inside the || a port change would leave the log flag
    // set and cause a second rebuild on the next pass.
    const bool port_changed = requests->take_changed();
    const bool log_changed = log->take_changed();
    if (port_changed || log_changed) rebuild_help();
    _tell_open_failure(_openers.take_failed());
}

void InputEvents::handle(const SDL_Event& ev) {
    if (is_pointer_event(ev.type)) {
        if (!_host.has_focus() || from_touch(ev)) return;
        const ScreenArea area = _host.screen_area();
        const bool taken = _help.offer_to_buttons(ev, area);
        // Actions are collected even when no button took the event. The close button quits on a
        // click and a long press alike, and the event goes no further.
        for (int i = 0; i < HelpOverlay::BTN_COUNT; i++) {
            const int a = _help.buttons[i]->take_action();
            if (a == zvn_wid_button::ACTION_NONE) continue;
            if (i == HelpOverlay::BTN_CLOSE) {
                _host.request_quit();
                return;
            }
            set_board_button(*board, i - HelpOverlay::BTN_A, a == zvn_wid_button::ACTION_LONG);
        }
        // A click on an overlay button must not also reach the application as a mouse code.
        if (taken) return;
        _pointer(ev);
        return;
    }
    switch (ev.type) {
    case SDL_TEXTEDITING:
        _help.inputbox_composing(ev.edit.text, int(SDL_strlen(ev.edit.text)));
        return;
    case SDL_TEXTINPUT:
        // With Alt held the text is dropped before the key handler sees it, so an Alt command
        // types nothing. The composition box hears of a commit only when the handler took it.
        if (!_help.alt_held && keys->handle_event(ev, _help.inputbox_state)) _help.inputbox_committed(ev.text.text);
        return;
    case SDL_DROPFILE:
        if (ev.drop.file) {
            ZVN::the_file_drop.new_drop(ev.drop.file);
            // SDL hands the dropped file's name over to the receiver, who has to free it.
            SDL_free(ev.drop.file);
        }
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        _key(ev.key);
        return;
    default: return;
    }
}

void InputEvents::_pointer(const SDL_Event& ev) {
    const ScreenArea a = _host.screen_area();
    using namespace ZVNCUI;
    switch (ev.type) {
    case SDL_MOUSEBUTTONUP: {
        const auto& b = ev.button;
        // The release of a second click sends no up code. For the right button it sends ESC
        // instead, if it comes within RIGHT_DOUBLE_CLICK_MS of the first press, the only one that
        // sets last_right_press.
        if (b.clicks == 1) {
            if (b.button == SDL_BUTTON_LEFT) keys->push(pointer_code(MOUSE_L_UP, b.x, b.y, a));
            else if (b.button == SDL_BUTTON_RIGHT) keys->push(pointer_code(MOUSE_R_UP, b.x, b.y, a));
        } else if (b.clicks == 2 && b.button == SDL_BUTTON_RIGHT &&
                   b.timestamp - last_right_press < RIGHT_DOUBLE_CLICK_MS) {
            keys->push(KEY_ESC);
        }
        return;
    }
    case SDL_MOUSEBUTTONDOWN: {
        const auto& b = ev.button;
        const bool left = b.button == SDL_BUTTON_LEFT, right = b.button == SDL_BUTTON_RIGHT;
        if (b.clicks == 1) {
            if (left) keys->push(pointer_code(MOUSE_L_DOWN, b.x, b.y, a));
            if (right) {
                keys->push(pointer_code(MOUSE_R_DOWN, b.x, b.y, a));
                last_right_press = b.timestamp;
            }
        } else if (b.clicks == 2) {
            if (left) keys->push(pointer_code(MOUSE_L_DBLCLICK, b.x, b.y, a));
            if (right) keys->push(pointer_code(MOUSE_R_DBLCLICK, b.x, b.y, a));
        }
        return;
    }
    case SDL_MOUSEMOTION: {
        const auto& m = ev.motion;
        keys->push(pointer_code(MOUSE_MOVE, m.x, m.y, a));
        // A square at the window's top left, a twentieth of the area's width on both sides: 64
        // pixels for a width of 1280. Outside it, a move starts the fade only from overlay state
        // 2.
        const int corner = a.w / 20;
        if (m.x < corner && m.y < corner) _help.show_by_hover();
        else if (_help.overlay_state == 2) _help.start_fade(_host.fade_enabled());
        return;
    }
    case SDL_MOUSEWHEEL: keys->push(wheel_code(ev.wheel.y)); return;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
        int w = 0, h = 0;
        _host.window_pixels(w, h);
        const int x = int(ev.tfinger.x * float(w)), y = int(ev.tfinger.y * float(h));
        if (ev.type == SDL_FINGERUP) {
            keys->push(pointer_code(MOUSE_L_UP, x, y, a));
        } else {
            // The move goes first, so the pointer is already at the finger when the press arrives.
            keys->push(pointer_code(MOUSE_MOVE, x, y, a));
            if (ev.type == SDL_FINGERDOWN) keys->push(pointer_code(MOUSE_L_DOWN, x, y, a));
        }
        return;
    }
    default: return;
    }
}

void InputEvents::_key(const SDL_KeyboardEvent& k) {
    SDL_Event ev{};
    ev.key = k;
    const bool down = k.type == SDL_KEYDOWN;
    if (down && k.keysym.scancode == SDL_SCANCODE_KP_ENTER) {
        keys->push_enter(); // whatever the composition state
        return;
    }
    if (keys->handle_event(ev, _help.inputbox_state)) return;

    const bool fade = _host.fade_enabled();
    const Uint16 mod = k.keysym.mod;
    // SDL has already dropped Alt from the modifiers when the last Alt key comes up, so that
    // release lands here and ends the overlay. A command key released after Alt lands here too,
    // and its command does not run.
    if (!(mod & KMOD_ALT)) {
        if (!down) {
            _help.alt_held = 0;
            if (_help.is_shown()) _help.start_fade(fade);
        }
        return;
    }
    const SDL_Scancode sc = k.keysym.scancode;
    if (sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT) {
        if (down) {
            _help.show_by_alt();
            _help.update_help_desc(L"");
        }
        return;
    }
    const AltKey* e = find_alt_key(sc);
    if (!e) return;
    const bool shift = (mod & KMOD_SHIFT) != 0;
    // The one command that acts on key down. Its key up returns here as well, so _alt_action is
    // not reached.
    if (e->cmd == AltCmd::LIB_DIR) {
        if (down && shift && (mod & KMOD_CTRL)) open_lib(LIB_NAMES[e->arg], L"code");
        return;
    }
    // Key down only shows the description and key up runs the command, so the text can be read
    // first and key repeat does not run the command again.
    if (down) {
        _help.update_help_desc(e->desc.get());
        return;
    }
    // The action stands first in the test, so it runs even when the overlay is hidden.
    if (_alt_action(*e, shift) && _help.is_shown()) _help.start_fade(fade);
}

// Runs a command and returns whether the overlay may fade afterwards.
bool InputEvents::_alt_action(const AltKey& k, bool shift) {
    switch (k.cmd) {
    case AltCmd::BUTTON: set_board_button(*board, k.arg, shift); break;
    // Only raises the request; the captured text comes back through hand_over and is put on the
    // clipboard in main_pass.
    case AltCmd::COPY: clip->_copy.set_request(); break;
    case AltCmd::PASTE: clip->_paste.past_from_clip(); break;
    case AltCmd::FULLSCREEN: _host.toggle_fullscreen(shift); break;
    case AltCmd::RENDER_METHOD: _host.next_render_method(); break;
    case AltCmd::WINDOW_SIZE: _host.next_size(); break;
    case AltCmd::PLUS3: requests->post(PortRequests::PLUS3); break;
    case AltCmd::LOG:
        if (shift) _log_folder();
        else _log_toggle();
        break;
    case AltCmd::QUIT:
        _host.leave_fullscreen();
        _host.request_quit();
        break;
    case AltCmd::RESET: requests->post(PortRequests::RESET); break;
    case AltCmd::OPEN_PORT: requests->post(PortRequests::OPEN_ENTRY, k.arg); break;
    case AltCmd::CLOSE_PORT:
        requests->post(PortRequests::CLOSE_RESCAN);
        return false; // the overlay stays, to show the new list
    case AltCmd::LIB_DIR: break;
    }
    return true;
}

// Switches the log on or off. A failed start shows the message, then the path and the system's
// reason when a path is known.
void InputEvents::_log_toggle() {
    if (!log->is_on()) {
        SerialLog::StartFailure why;
        if (!log->start(*dir_log, &why)) {
            std::string text = ZVN::to_utf8(S_LOG_FAILED.get());
            if (!why.path.empty()) text += "\n" + why.path + "\n" + std::strerror(why.err);
            _host.info_box(box_with_path(text, why.path).c_str());
            return;
        }
        rebuild_help();
        return;
    }
    const std::string path = log->stop();
    // Blocks the caller for the delay between stopping the log and opening its file.
    ZVNSYS::Sleep_ms(int(LOG_OPEN_DELAY_MS));
    rebuild_help();
    if (!path.empty()) _open(path);
}

void InputEvents::_log_folder() {
    if (dir_log->length() == 0) {
        _host.info_box(ZVN::to_utf8(S_NO_LOG_DIR.get()).c_str());
        return;
    }
    _open(ZVN::to_utf8(*dir_log));
}

void InputEvents::_open(const std::string& utf8_path) {
    const ZVN::OpenResult r = open_default(utf8_path.c_str());
    // A failure known at once is told at once. Otherwise the result is kept in _openers, where
    // main_pass looks for a later failure.
    if (r.failed()) _tell_open_failure(r);
    else _openers.add(r);
}

void InputEvents::_tell_open_failure(const ZVN::OpenResult& r) {
    // No words means nothing to tell, so main_pass can call this on every pass.
    const std::string words = r.words();
    if (!words.empty()) _host.info_box(box_with_path(words, r.path).c_str());
}

} // namespace ZVNSDL
