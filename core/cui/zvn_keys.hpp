#pragma once
// Key codes shared by the window front end, the sketch loop, the widgets and
// the apps. -1 means that no key is waiting.
#include <cstdint>

namespace ZVNCUI {

constexpr int KEY_NONE = -1;
constexpr int KEY_BS = 8;
constexpr int KEY_LF = 10;
constexpr int KEY_ENTER = 13; // followed by KEY_LF
constexpr int KEY_ESC = 27;
constexpr int KEY_PAGE_UP = 289;
constexpr int KEY_PAGE_DOWN = 290;
constexpr int KEY_UP = 394;
constexpr int KEY_DOWN = 395;
constexpr int KEY_RIGHT = 396;
constexpr int KEY_LEFT = 397;
// Short (click) and long presses of the device's buttons A, B and C.
constexpr int KEY_BTN_A = 656;
constexpr int KEY_BTN_B = 657;
constexpr int KEY_BTN_C = 658;
constexpr int KEY_BTN_A_LONG = 664;
constexpr int KEY_BTN_B_LONG = 665;
constexpr int KEY_BTN_C_LONG = 666;

// Mouse and touch events: bits 24-31 kind, 12-23 y, 0-11 x (12-bit two's
// complement positions on the 640x480 screen). Bit 28 marks the right button.
constexpr uint8_t MOUSE_L_DOWN = 0x81;
constexpr uint8_t MOUSE_L_UP = 0x82;
constexpr uint8_t MOUSE_L_DBLCLICK = 0x83;
constexpr uint8_t MOUSE_MOVE = 0x84;
constexpr uint8_t MOUSE_WHEEL = 0x85; // the y field carries the amount, x is 0
constexpr uint8_t MOUSE_R_DOWN = 0x91;
constexpr uint8_t MOUSE_R_UP = 0x92;
constexpr uint8_t MOUSE_R_DBLCLICK = 0x93;
constexpr int32_t MOUSE_RIGHT_BIT = 0x10000000;

constexpr int32_t mouse_code(uint8_t kind, int x, int y) {
    return int32_t((uint32_t(kind) << 24) | ((uint32_t(y) & 0xFFFu) << 12) | (uint32_t(x) & 0xFFFu));
}
constexpr bool is_mouse_code(int code) { return code != KEY_NONE && (uint32_t(code) & 0x80000000u); }
constexpr uint8_t mouse_kind(int code) { return uint8_t(uint32_t(code) >> 24); }
// The kind with the right-button bit folded away (0x91 -> 0x81 ...).
constexpr uint8_t mouse_kind_any_button(int code) { return uint8_t((uint32_t(code) >> 24) & 0x8F); }
constexpr bool mouse_is_right(int code) { return (code & MOUSE_RIGHT_BIT) != 0; }
constexpr int mouse_x(int code) {
    int v = int(uint32_t(code) & 0xFFFu);
    return v & 0x800 ? v - 0x1000 : v;
}
constexpr int mouse_y(int code) {
    int v = int((uint32_t(code) >> 12) & 0xFFFu);
    return v & 0x800 ? v - 0x1000 : v;
}

} // namespace ZVNCUI
