#pragma once
// The key source of the window: key codes pushed by the window's event
// handling, read by the apps through ZVN::the_keyboard.
#include "core/cui/zvn_keyinput.hpp"

namespace ZVNCUI {

class KeyInput_SDL2 : public KeyInput {
public:
    explicit KeyInput_SDL2(uint16_t cap = 512) : KeyInput(cap) {}
};

extern KeyInput_SDL2 the_keyboard_sdl2;

} // namespace ZVNCUI
