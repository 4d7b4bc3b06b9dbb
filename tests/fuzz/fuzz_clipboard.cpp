// Pasted text into the key path: any bytes pasted, in one or more pastes,
// reach the key queue as character codes (1 to 255) in the order pasted.
#include <cstdint>
#include <string>

#include "core/cui/zvn_keyinput.hpp"
#include "host/sdl2_input/zvn_clipboard.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZVN::zvn_clipboard clip;
    ZVNCUI::KeyInput keys(4096);
    // Zero bytes separate the pastes (a text ends at its first zero).
    std::string in(reinterpret_cast<const char*>(data), size), pasted, got;
    for (size_t at = 0; at <= in.size();) {
        size_t end = in.find('\0', at);
        if (end == std::string::npos) end = in.size();
        std::string text = in.substr(at, end - at);
        clip._paste.paste_text(text.c_str());
        pasted += text;
        // One application pass moves what waits into the key queue.
        for (int c; (c = clip._paste.take()) >= 0;) keys.push(c & 0xFF);
        at = end + 1;
    }
    for (int k; (k = keys.get_a_byte()) != ZVNCUI::KEY_NONE;) {
        if (k < 1 || k > 255) __builtin_trap();
        got.push_back(char(k));
    }
    // Nothing is lost or added.
    if (got != pasted) __builtin_trap();
    return 0;
}
