#pragma once
// The key-code queue read by the widgets and apps.
#include "core/cui/zvn_keys.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_stream.hpp"

namespace ZVNCUI {

class KeyInput : public ZVN::IStreamIn, public ZVNUTILS::InputQueue<int, true> {
public:
    explicit KeyInput(uint16_t cap) : ZVNUTILS::InputQueue<int, true>(cap) {}

    // Removes and returns the front code, -1 when none is waiting.
    int get_a_byte() override { return pop_front(); }
    virtual void setup(void* arg) { (void)arg; }
    virtual void update() {}

    // The front code without removing it (-1 when empty) and a ticket for
    // pop_front_if(), which removes that same code only while it is still
    // the front, so a consumer never drops a code it has not looked at.
    int peek(uint32_t& ticket) {
        int v;
        return peek_front(v, ticket) ? v : KEY_NONE;
    }
};

} // namespace ZVNCUI

namespace ZVN {
// The queue the window front end and the sketch loop fill and the apps read;
// points at the_sys_keyboard until the front end installs its own.
extern ZVNCUI::KeyInput* the_keyboard;
extern ZVNCUI::KeyInput the_sys_keyboard;
} // namespace ZVN
