#pragma once
// Where the emulated 640 x 480 screen lies in the window, and the alpha
// rules of the pieces drawn over it.
#include <cstdint>

namespace ZVNSDL {

// The emulated screen's area in the window (w x h) and its offset.
struct ScreenArea {
    int w = 640;
    int h = 480;
    int x = 0;
    int y = 0;
};

// Overlay state after a fade is started: counts up from -7 to 0, or 0 at
// once with the fade effect off.
constexpr int overlay_fade_start(bool fade_on) { return fade_on ? -7 : 0; }

// Alpha of the help overlay for its state.
constexpr int overlay_alpha(int state, bool fade_on) {
    if (!fade_on) return 255;
    return state > 0 ? 192 : ((-3 * state) & 0x1F) << 3;
}
// Alpha of the text-composition box for its state (the fade setting does
// not apply).
constexpr int inputbox_alpha(int state) { return state < 0 ? ((-3 * state) & 0x7F) << 1 : 192; }
// Alpha of an on-screen button for its fade counter.
constexpr int button_alpha(int counter, bool fade_on) {
    if (!fade_on) return 255;
    if (counter <= 0) return 192;
    return (counter & 0xF) * 192 / ((counter >> 4) + 1);
}

// One texel of an RGBA8888 texture: R, G, B from the high byte down, A 255.
constexpr uint32_t texel_rgba(uint32_t r, uint32_t g, uint32_t b) { return r << 24 | g << 16 | b << 8 | 0xFF; }

} // namespace ZVNSDL
