#pragma once
// The Alt-key table: the front end's own commands, by scancode, with the
// descriptions the help overlay shows while the key is held.
#include <SDL2/SDL.h>

#include "core/utils/zvn_lang.hpp"

namespace ZVNSDL {

enum class AltCmd : uint8_t {
    BUTTON,      // arg 0..2: A, B, C; with Shift a long press
    COPY,
    PASTE,
    FULLSCREEN,  // with Shift stretched
    RENDER_METHOD,
    WINDOW_SIZE,
    PLUS3,
    LOG,         // with Shift: open the log folder
    QUIT,
    RESET,
    OPEN_PORT,   // arg: list entry
    CLOSE_PORT,
    LIB_DIR,     // with Ctrl and Shift, on key down; arg 0 "kqx", 1 "zvnsettings"
};

struct AltKey {
    SDL_Scancode scancode;
    AltCmd cmd;
    int arg;
    ZVN::ML_STR_LITERAL desc; // Japanese, English
};

// The entry of a scancode, null when the key does nothing with Alt.
const AltKey* find_alt_key(SDL_Scancode sc);

} // namespace ZVNSDL
