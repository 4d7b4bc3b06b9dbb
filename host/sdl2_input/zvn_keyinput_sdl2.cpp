/*
 * Turns SDL key-down and text events into codes on the inherited queue: text goes in byte by byte,
 * single keys as one code each and Enter as two.
 */
#include "host/sdl2_input/zvn_keyinput_sdl2.hpp"

namespace ZVNCUI {

KeyInput_SDL2 the_keyboard_sdl2;

void KeyInput_SDL2::push_enter() {
    push(KEY_ENTER);
    push(KEY_LF);
}

bool KeyInput_SDL2::handle_event(const SDL_Event& ev, int inputbox_state) {
    if (ev.type == SDL_TEXTINPUT) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(ev.text.text);
        if (!*p) return false;
        // SDL text is UTF-8, so one character may push several codes; the array size bounds the
        // loop.
        for (size_t i = 0; i < sizeof ev.text.text && p[i]; i++) push(int(p[i]));
        return true;
    }
    if (ev.type != SDL_KEYDOWN) return false;
    // With Ctrl or Alt held a key pushes nothing, and false tells the caller so.
    if (ev.key.keysym.mod & (KMOD_CTRL | KMOD_ALT)) return false;
    int code;
    switch (ev.key.keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (inputbox_state == 1) return false; // the IME takes it
        push_enter();
        return true;
    case SDLK_BACKSPACE: code = KEY_BS; break;
    case SDLK_ESCAPE: code = KEY_ESC; break;
    case SDLK_PAGEUP: code = KEY_PAGE_UP; break;
    case SDLK_PAGEDOWN: code = KEY_PAGE_DOWN; break;
    case SDLK_UP: code = KEY_UP; break;
    case SDLK_DOWN: code = KEY_DOWN; break;
    case SDLK_RIGHT: code = KEY_RIGHT; break;
    case SDLK_LEFT: code = KEY_LEFT; break;
    default: return false;
    }
    push(code);
    return true;
}

} // namespace ZVNCUI
