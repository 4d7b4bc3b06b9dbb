#pragma once
// The key source of the window: key and text events become key codes in
// the queue that ZVN::the_keyboard points to.
#include <SDL2/SDL.h>

#include "core/cui/zvn_keyinput.hpp"

namespace ZVNCUI {

class KeyInput_SDL2 : public KeyInput {
public:
    static constexpr uint16_t QUEUE_SIZE = 512;
    explicit KeyInput_SDL2(uint16_t cap = QUEUE_SIZE) : KeyInput(cap) {}

    // One key-down or text event; inputbox_state 1 means text is being
    // composed. True when codes were pushed.
    bool handle_event(const SDL_Event& ev, int inputbox_state);
    // Pushes Enter (13, 10).
    void push_enter();
};

extern KeyInput_SDL2 the_keyboard_sdl2;

} // namespace ZVNCUI
