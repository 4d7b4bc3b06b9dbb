#pragma once
// The clipboard hand-over between the window (main thread) and the
// application pass: the copy request, the text to put on the clipboard, and
// the queue of pasted bytes.
#include <atomic>
#include <mutex>
#include <string>

#include "core/utils/zvn_queue.hpp"

namespace ZVN {

class zvn_clipboard {
public:
    static constexpr uint16_t PASTE_QUEUE_SIZE = 2048;

    std::atomic<bool> copy_request{false};
    ZVNUTILS::InputQueue<unsigned char, true> paste_queue{PASTE_QUEUE_SIZE};

    // Application pass: the copied text, taken by the main thread.
    void put_copied(std::string text) {
        std::lock_guard<std::mutex> lk(_lock);
        _copied = std::move(text);
        _has_copied = true;
    }
    // Main thread: true with the text when a copy is waiting.
    bool take_copied(std::string& out) {
        std::lock_guard<std::mutex> lk(_lock);
        if (!_has_copied) return false;
        out = std::move(_copied);
        _has_copied = false;
        return true;
    }

private:
    std::mutex _lock;
    std::string _copied;
    bool _has_copied = false;
};

extern zvn_clipboard the_clip;

} // namespace ZVN
