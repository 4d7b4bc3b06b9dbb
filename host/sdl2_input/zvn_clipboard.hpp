#pragma once
// The clipboard bridge between the window (main thread) and the
// application pass: the copy request with the captured text, and the queue
// of pasted bytes.
#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace ZVN {

class zvn_clipboard {
public:
    struct copy_part {
        std::atomic<bool> request{false};

        void set_request() { request.store(true); }
        bool is_requested() const { return request.load(); }
        // Application pass: hands the captured text to the main thread.
        void hand_over(std::string text);
        // Main thread: puts a handed-over text on the clipboard; true when
        // there was one.
        bool serve();
        // Puts the text on the clipboard and clears the request.
        void copy_to_clip(const char* text);

    private:
        std::mutex _lock;
        std::string _text;
        bool _waiting = false;
    } _copy;

    // Pasted bytes wait here, every paste whole and behind the ones before
    // it, until the key queue has room for them.
    struct paste_part {
        // Queues the clipboard's text bytes.
        void past_from_clip();
        // Queues the bytes of a text.
        void paste_text(const char* text);
        // The oldest byte, -1 when none.
        int take();
        // Bytes still waiting.
        size_t pending();

    private:
        std::mutex _lock;
        std::deque<unsigned char> _bytes;
    } _paste;
};

extern zvn_clipboard the_clip;

} // namespace ZVN
