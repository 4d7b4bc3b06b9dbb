#pragma once
// Requests to the window from any thread: each is a user event that the
// main loop carries out on its next pass. A code is a kind in its top byte
// and a value in the low 24 bits.
#include <cstdint>

namespace ZVNSDL {
constexpr int32_t EV_SET_SIZE = 0x01000000;   // | window size index
constexpr int32_t EV_SET_METHOD = 0x02000000; // | drawing method
constexpr int32_t EV_WAKE = 0x03000000;       // wakes a waiting main loop, nothing else
} // namespace ZVNSDL

// Posts a user event (any thread); does nothing before the window's event
// type is registered.
void push_window_event(int32_t code, void* data1, void* data2);
