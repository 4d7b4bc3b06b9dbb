#pragma once
// A key that comes while a tabbed app's screen runs: the window thread
// pushes keys at any moment of the pump's pass, here after the frame's key
// rules have looked at the queue.
#include "core/cui/zvn_keyinput.hpp"

namespace shelltest {

// The frame's key rules, then `typed` comes, then the current screen's loop.
template <class App>
void rules_then_typed_then_screen(App& a, int typed) {
    a.key_rules();
    ZVN::the_keyboard->push(typed);
    a.hndlr_loop();
}

} // namespace shelltest
