#include "host/linux_term/zvn_console_out.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "core/utils/zvn_sys.hpp"

namespace ZVNCON {

namespace {

// Bytes handed to one write(2) at most.
constexpr size_t WRITE_CHUNK = 16 * 1024;
// Real milliseconds between the writer's looks at a held open line.
constexpr int OPEN_LINE_POLL_MS = 10;

constexpr char CLEAR[] = "\x1b[H\x1b[2J\x1b[3J";

// What a write is: drawing, the console stream, a line for the person, or
// the clear (after which the cursor is at the start of a line).
enum class Kind : uint8_t { RAW, STREAM, LINE, CLEAR };

class Queue {
public:
    bool write(Kind kind, const char* p, size_t n) {
        if (!p || n == 0) return true;
        std::lock_guard<std::mutex> lk(_m);
        return admit(std::this_thread::get_id(), kind, std::string_view(p, n));
    }
    bool line(std::string&& text) {
        std::lock_guard<std::mutex> lk(_m);
        if (!_to_mirror || !_mirror_shown) return admit(std::this_thread::get_id(), Kind::LINE, text);
        if (text.size() > CONSOLE_HOLD_MAX - _mirror_lines.size()) {
            _dropped += text.size();
            return false;
        }
        _mirror_lines += text;
        return true;
    }
    void to_mirror() {
        std::lock_guard<std::mutex> lk(_m);
        _to_mirror = true;
    }
    std::string take_mirror_lines(bool shown) {
        std::lock_guard<std::mutex> lk(_m);
        _mirror_shown = shown;
        std::string lines;
        lines.swap(_mirror_lines);
        if (shown) return lines;
        if (!lines.empty()) admit(std::this_thread::get_id(), Kind::LINE, lines);
        return {};
    }
    void lines_straight(bool clear_first) {
        std::lock_guard<std::mutex> lk(_m);
        const std::thread::id me = std::this_thread::get_id();
        if (clear_first) admit(me, Kind::CLEAR, std::string_view(CLEAR, sizeof CLEAR - 1));
        _to_mirror = false;
        std::string lines;
        lines.swap(_mirror_lines);
        if (!lines.empty()) admit(me, Kind::LINE, lines);
    }
    uint64_t take_drained_drops() {
        std::lock_guard<std::mutex> lk(_m);
        if (_dropped == 0 || queued() != 0 || !_held.empty()) return 0;
        const uint64_t n = _dropped;
        _dropped = 0;
        return n;
    }
    bool drain(int ms) {
        std::unique_lock<std::mutex> lk(_m);
        return _drained.wait_for(lk, std::chrono::milliseconds(ms), [&] { return queued() == 0 && _held.empty(); });
    }
    void set_fd(int fd) {
        std::lock_guard<std::mutex> lk(_m);
        _fd = fd;
    }

private:
    struct Held {
        std::thread::id from;
        Kind kind;
        std::string bytes;
    };

    // Bytes queued, the chunk being written included. _m held (for every
    // function below).
    size_t queued() const { return _buf.size() - _head; }

    bool open_line_expired() const {
        return uint32_t(ZVNSYS::u32GetTick_ms() - _open_last) >= CONSOLE_OPEN_LINE_MS;
    }

    // Queued now, or held behind another thread's open line.
    bool admit(std::thread::id from, Kind kind, std::string_view b) {
        if (_open_by != std::thread::id() && from != _open_by && open_line_expired()) end_open_line();
        if (_open_by != std::thread::id() && from != _open_by) return hold(from, kind, b);
        return queue(from, kind, b);
    }

    bool queue(std::thread::id from, Kind kind, std::string_view b) {
        const bool cut = kind == Kind::LINE && !_at_line_start;
        if (b.size() + (cut ? 2 : 0) > CONSOLE_QUEUE_MAX - queued()) {
            _dropped += b.size();
            if (kind == Kind::STREAM && from == _open_by) _open_last = ZVNSYS::u32GetTick_ms(); // still writing
            return false;
        }
        const bool was_empty = queued() == 0;
        if (cut) _buf += "\r\n";
        _buf.append(b);
        _at_line_start = kind == Kind::CLEAR || b.back() == '\n';
        if (!_started) {
            _started = true;
            std::thread([this] { run(); }).detach();
        }
        // A writer busy with a chunk looks for more before it waits.
        if (was_empty) _more.notify_one();
        if (_at_line_start && _open_by != std::thread::id()) {
            release_held();
        } else if (!_at_line_start && kind == Kind::STREAM) {
            _open_by = from;
            _open_last = ZVNSYS::u32GetTick_ms();
        }
        return true;
    }

    bool hold(std::thread::id from, Kind kind, std::string_view b) {
        if (b.size() > CONSOLE_HOLD_MAX - _held_bytes) {
            _dropped += b.size();
            return false;
        }
        if (kind == Kind::STREAM && !_held.empty() && _held.back().from == from && _held.back().kind == kind)
            _held.back().bytes.append(b);
        else
            _held.push_back({from, kind, std::string(b)});
        _held_bytes += b.size();
        // The writer looks at the open line from now on.
        _more.notify_one();
        return true;
    }

    // The open line is left as it is: CR LF from its thread ends it (none
    // where there is no room: it was not handed in, so it is not counted).
    void end_open_line() {
        if (queued() + 2 <= CONSOLE_QUEUE_MAX) queue(_open_by, Kind::RAW, "\r\n");
        if (_open_by != std::thread::id()) release_held();
    }

    // The open line ended: what was held follows, in order (held again
    // behind a line that part of it opens).
    void release_held() {
        _open_by = std::thread::id();
        std::deque<Held> held;
        held.swap(_held);
        _held_bytes = 0;
        for (const Held& h : held) admit(h.from, h.kind, h.bytes);
    }

    void run() {
        std::unique_lock<std::mutex> lk(_m);
        for (;;) {
            while (queued() == 0) {
                if (_held.empty()) {
                    _more.wait(lk);
                } else if (open_line_expired()) {
                    end_open_line();
                } else {
                    _more.wait_for(lk, std::chrono::milliseconds(OPEN_LINE_POLL_MS));
                }
            }
            const size_t n = std::min(queued(), WRITE_CHUNK);
            const std::string chunk(_buf, _head, n);
            const int fd = _fd;
            lk.unlock();
            write_all(fd, chunk.data(), chunk.size());
            lk.lock();
            _head += n;
            if (_head == _buf.size()) {
                _buf.clear();
                _head = 0;
            } else if (_head >= WRITE_CHUNK && _head * 2 >= _buf.size()) {
                _buf.erase(0, _head);
                _head = 0;
            }
            if (queued() == 0 && _held.empty()) _drained.notify_all();
        }
    }

    // Blocks as long as the terminal does; a failed write (the terminal
    // gone) drops the rest of the chunk.
    static void write_all(int fd, const char* p, size_t n) {
        while (n > 0) {
            const ssize_t r = ::write(fd, p, n);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return;
            p += r;
            n -= size_t(r);
        }
    }

    std::mutex _m;
    std::condition_variable _more, _drained;
    std::string _buf;
    size_t _head = 0;
    uint64_t _dropped = 0;
    int _fd = STDOUT_FILENO;
    bool _started = false;
    bool _at_line_start = true;
    // The thread whose stream left the line open (none: no line is open),
    // and the program time of its last byte there.
    std::thread::id _open_by;
    uint32_t _open_last = 0;
    std::deque<Held> _held;
    size_t _held_bytes = 0;
    bool _to_mirror = false;
    bool _mirror_shown = true;
    std::string _mirror_lines;
};

// Never destroyed: its thread may still be waiting on the terminal when
// the process ends.
Queue& queue() {
    static Queue* q = new Queue;
    return *q;
}

// Length of the valid UTF-8 sequence at p (at most n bytes), 0 when it is
// not one.
size_t utf8_length(const unsigned char* p, size_t n) {
    const unsigned char b = p[0];
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF; // the second byte's range
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;      // no overlong form
        else if (b == 0xED) hi = 0x9F; // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        else if (b == 0xF4) hi = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (n < len || p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < len; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return len;
}

} // namespace

bool console_write(const char* p, size_t n) { return queue().write(Kind::RAW, p, n); }
bool console_stream(const char* p, size_t n) { return queue().write(Kind::STREAM, p, n); }

std::string console_line_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0, n = text.size(); i < n;) {
        const size_t len = utf8_length(p + i, n - i);
        // C0, DEL, and C1 (U+0080..U+009F, 0xC2 0x80..0x9F).
        const bool control = len == 1 ? (p[i] < 0x20 || p[i] == 0x7F) : len == 2 && p[i] == 0xC2 && p[i + 1] < 0xA0;
        if (len == 0 || control) {
            out += '?';
            i += len ? len : 1;
        } else {
            out.append(text.data() + i, len);
            i += len;
        }
    }
    return out;
}

bool console_line(std::string_view text) { return queue().line(console_line_text(text) + "\r\n"); }

void console_lines_to_mirror() { queue().to_mirror(); }
std::string console_take_mirror_lines(bool shown) { return queue().take_mirror_lines(shown); }
void console_clear() { queue().lines_straight(true); }
void console_lines_straight() { queue().lines_straight(false); }

uint64_t console_take_drained_drops() { return queue().take_drained_drops(); }
bool console_drain(int ms) { return queue().drain(ms); }
void _console_output_fd(int fd) { queue().set_fd(fd); }

} // namespace ZVNCON
