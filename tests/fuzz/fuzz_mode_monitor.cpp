// The interactive-settings screen's mode monitor: module text, cut into
// lines as it arrives, is matched against the banner, exit and prompt
// patterns; a taken line holds no control byte and no lower-case letter
// and fits its buffer.
#include <cstdint>
#include <cstring>

#include "apps/terminal/app_interactive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Mon = App_Interactive::ModeMonitor;
    static Mon m;
    static bool compiled = m.set_phase_pattern(Mon::RE_BANNER) && m.set_prompt_pattern(Mon::RE_PROMPT);
    if (!compiled) __builtin_trap();
    static bool exit_pattern = false;
    while (!m.queue->empty()) m.queue->_drop_front();
    for (size_t i = 0; i < size; i++) {
        m.push(data[i]);
        if (data[i] != 13 && data[i] != 10 && i + 1 < size) continue;
        char text[257];
        std::memset(text, 0x7F, sizeof text);
        size_t n = m.take_text(text, sizeof text);
        if (n > 256 || text[n] != 0 || std::strlen(text) != n) __builtin_trap();
        for (size_t k = 0; k < n; k++)
            if (uint8_t(text[k]) < 0x20 || (text[k] >= 'a' && text[k] <= 'z')) __builtin_trap();
        if (data[i] == 13 || data[i] == 10) {
            if (m.prompt) __builtin_trap(); // a line end clears the prompt
        }
        if (m.match_phase(text)) {
            // As the screen does: the banner, then the exit pattern.
            exit_pattern = !exit_pattern;
            m.set_phase_pattern(exit_pattern ? Mon::RE_EXIT : Mon::RE_BANNER);
        }
        if (n && m.match_prompt(text)) m.prompt = true;
    }
    return 0;
}
