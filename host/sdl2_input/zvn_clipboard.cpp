/*
 * Passes text between the system clipboard and the application through two mutex-guarded stores:
 * one slot for a copy, where a newer hand_over replaces a text not yet served, and one byte queue
 * for pastes.
 */
#include "host/sdl2_input/zvn_clipboard.hpp"

#include <SDL2/SDL.h>

namespace ZVN {

zvn_clipboard the_clip;

void zvn_clipboard::copy_part::hand_over(std::string text) {
    std::lock_guard<std::mutex> lk(_lock);
    _text = std::move(text);
    _waiting = true;
}

bool zvn_clipboard::copy_part::serve() {
    std::string t;
    {
        std::lock_guard<std::mutex> lk(_lock);
        if (!_waiting) return false;
        t = std::move(_text);
        _text.clear();
        _waiting = false;
    }
    // Done outside the lock, so hand_over does not wait for the system clipboard.
    copy_to_clip(t.c_str());
    return true;
}

void zvn_clipboard::copy_part::copy_to_clip(const char* text) {
    SDL_SetClipboardText(text ? text : "");
    request.store(false);
}

void zvn_clipboard::paste_part::paste_text(const char* text) {
    if (!text) return;
    std::lock_guard<std::mutex> lk(_lock);
    // Read as unsigned, so take returns 0 to 255 and -1 can only mean empty.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) _bytes.push_back(*p);
}

int zvn_clipboard::paste_part::take() {
    std::lock_guard<std::mutex> lk(_lock);
    if (_bytes.empty()) return -1;
    const int c = _bytes.front();
    _bytes.pop_front();
    return c;
}

size_t zvn_clipboard::paste_part::pending() {
    std::lock_guard<std::mutex> lk(_lock);
    return _bytes.size();
}

void zvn_clipboard::paste_part::past_from_clip() {
    if (!SDL_HasClipboardText()) return;
    char* t = SDL_GetClipboardText();
    paste_text(t);
    // SDL leaves this text to the caller to free.
    SDL_free(t);
}

} // namespace ZVN
