#pragma once
// The clipboard bridge between the window (main thread) and the
// application pass: the copy request with the captured text, and the queue
// of pasted bytes.
#include <atomic>
#include <mutex>
#include <string>

#include "core/utils/zvn_queue.hpp"

namespace ZVN {

class zvn_clipboard {
public:
    static constexpr uint16_t PASTE_QUEUE_SIZE = 2048;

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

    struct paste_part {
        ZVNUTILS::InputQueue<unsigned char, true> queue{PASTE_QUEUE_SIZE};

        // Queues the clipboard's text bytes (the last 2048 when longer).
        void past_from_clip();
        // Queues the bytes of a text.
        void paste_text(const char* text);
        // The oldest byte, -1 when none.
        int take() { return queue.pop_front(); }
    } _paste;
};

extern zvn_clipboard the_clip;

} // namespace ZVN
