/*
 * Fills in SDL events by hand and returns them by value without queueing them, so the caller
 * decides where they go, and gathers stream output in a string.
 */
#pragma once
// Crafted SDL events and a text sink for the window-input tests.
#include <SDL2/SDL.h>

#include <string>

#include "core/utils/zvn_stream.hpp"
#include "core/utils/zvn_utf8.hpp"

namespace zvntest {

// Collects what is written, wide characters as UTF-8.
struct StrSink : ZVN::IStreamOut {
    std::string s;
    ZVN::IStreamOut& operator()(char c) override {
        s += c;
        return *this;
    }
    ZVN::IStreamOut& write_w(wchar_t c) override {
        // Three bytes hold a UTF-8 character up to U+FFFF.
        uint8_t b[3];
        const int n = ZVNUTILS::utf8_encode(uint32_t(c), b);
        s.append(reinterpret_cast<const char*>(b), size_t(n));
        return *this;
    }
};

inline SDL_Event mouse_button(Uint32 type, Uint8 button, Uint8 clicks, int x, int y, Uint32 ts,
                              Uint32 which = 0) {
    // Zeroed first, so fields not set below, such as the window ID, read 0.
    SDL_Event e{};
    e.button.type = type;
    e.button.timestamp = ts;
    e.button.which = which;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
}
// The held-button mask and the relative movement stay 0, so a drag shows only in x and y.
inline SDL_Event mouse_motion(int x, int y, Uint32 ts = 0, Uint32 which = 0) {
    SDL_Event e{};
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.timestamp = ts;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
// SDL gives touch positions as fractions of the window: 0.5 is its middle, not pixel 0.5.
inline SDL_Event finger(Uint32 type, float x, float y, Uint32 ts = 0) {
    SDL_Event e{};
    e.tfinger.type = type;
    e.tfinger.timestamp = ts;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}
inline SDL_Event key(Uint32 type, SDL_Keycode sym, SDL_Scancode sc, Uint16 mod = 0) {
    SDL_Event e{};
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    return e;
}
inline SDL_Event text_event(Uint32 type, const char* t) {
    SDL_Event e{};
    e.type = type;
    char* dst = type == SDL_TEXTEDITING ? e.edit.text : e.text.text;
    // Cuts at 31 bytes plus the NUL, even inside a character: of eleven 3-byte characters, ten and
    // one stray byte remain.
    SDL_strlcpy(dst, t, SDL_TEXTINPUTEVENT_TEXT_SIZE);
    return e;
}

} // namespace zvntest
