#include "host/linux_term/zvn_console_out.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/utils/zvn_sys.hpp"

namespace ZVNCON {

namespace {

// Bytes handed to one write(2) at most.
constexpr size_t WRITE_CHUNK = 16 * 1024;
// Real milliseconds between the writer's looks at the time while writes
// wait behind an open line.
constexpr int OPEN_LINE_POLL_MS = 10;
// Real milliseconds an end that cannot wait gives the writer to leave a
// write (one that does not block).
constexpr int END_WRITER_WAIT_MS = 100;

// What a write is: drawing, the console stream, a line for the person, or
// the clear (after which the cursor is at the start of a line).
enum class Kind : uint8_t { RAW, STREAM, LINE, CLEAR };

// What an end that cannot wait (console_end_now) reads and sets without a
// lock: lock-free atomics only, so that it stays async-signal-safe.
constexpr uint64_t NO_CLEAR = std::numeric_limits<uint64_t>::max();
// Bytes the writer is done with (written, or dropped with a chunk the
// terminal refused), counted from the first queued.
std::atomic<uint64_t> s_done{0};
// The count s_done reaches once the last clear queued is written; NO_CLEAR
// while none is queued.
std::atomic<uint64_t> s_clear_end{NO_CLEAR};
// The writer's own description of the terminal, which does not block (-1:
// it has none), whether it is in a write(2) on it, and whether it must not
// begin another.
std::atomic<int> s_own_out{-1};
std::atomic<bool> s_in_write{false}, s_stopped{false};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

class Queue {
public:
    bool write(Kind kind, const char* p, size_t n) {
        if (!p || n == 0) return true;
        std::lock_guard<std::mutex> lk(_m);
        const std::thread::id me = std::this_thread::get_id();
        if (kind != Kind::STREAM) return admit(me, kind, std::string_view(p, n));
        // Line by line: what waits may go in at each line end.
        bool ok = true;
        for (std::string_view b(p, n); !b.empty();) {
            const size_t len = std::min(b.find('\n'), b.size() - 1) + 1;
            ok = admit(me, kind, b.substr(0, len)) && ok;
            b.remove_prefix(len);
        }
        return ok;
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
        if (clear_first) admit(me, Kind::CLEAR, std::string_view(CONSOLE_CLEAR, sizeof CONSOLE_CLEAR - 1));
        _to_mirror = false;
        std::string lines;
        lines.swap(_mirror_lines);
        if (!lines.empty()) admit(me, Kind::LINE, lines);
    }
    uint64_t take_drained_drops() {
        std::lock_guard<std::mutex> lk(_m);
        if (_dropped == 0 || queued() != 0 || waiting()) return 0;
        const uint64_t n = _dropped;
        _dropped = 0;
        return n;
    }
    bool drain(int ms) {
        std::unique_lock<std::mutex> lk(_m);
        return _drained.wait_for(lk, std::chrono::milliseconds(ms), [&] { return queued() == 0 && !waiting(); });
    }
    void set_fd(int fd) {
        std::lock_guard<std::mutex> lk(_m);
        _fd = fd;
        _fd_given++; // the same number may name another file now
    }

private:
    // A write that waits whole: a stream's line with its line end (or cut
    // short by its thread's next write of another kind), a line, drawing,
    // the clear.
    struct Piece {
        std::thread::id from;
        Kind kind;
        std::string bytes;
    };
    // The stream's line a waiting thread has begun, and the program time
    // it began to wait.
    struct Begun {
        std::thread::id from;
        std::string bytes;
        uint32_t since;
    };

    // Bytes queued, the chunk being written included. _m held (for every
    // function below).
    size_t queued() const { return _buf.size() - _head; }
    bool waiting() const { return !_pieces.empty() || !_begun.empty(); }

    // Queued now, or waits while another thread's line is open. A line due
    // to be let go is let go first, so that its thread's next byte does not
    // extend it.
    bool admit(std::thread::id from, Kind kind, std::string_view b) {
        settle();
        const bool ok = _holds && from != _line_by ? gather(from, kind, b) : queue(from, kind, b);
        settle();
        return ok;
    }

    // A line for the person, and another thread's stream, start on a line
    // of their own.
    bool queue(std::thread::id from, Kind kind, std::string_view b) {
        const bool theirs = kind == Kind::STREAM && _line_by != std::thread::id() && from != _line_by;
        const bool cut = !_at_line_start && (kind == Kind::LINE || theirs);
        if (b.size() + (cut ? 2 : 0) > CONSOLE_QUEUE_MAX - queued()) {
            _dropped += b.size();
            if (kind == Kind::STREAM && from == _line_by) _open_last = ZVNSYS::u32GetTick_ms(); // still writing
            return false;
        }
        const bool was_empty = queued() == 0;
        if (cut) _buf += "\r\n";
        _buf.append(b);
        _queued_total += b.size() + (cut ? 2 : 0);
        if (kind == Kind::CLEAR) s_clear_end = _queued_total;
        _at_line_start = kind == Kind::CLEAR || b.back() == '\n';
        if (_at_line_start) {
            _line_by = std::thread::id();
            _holds = false;
        } else if (kind == Kind::STREAM) {
            _line_by = from;
            _holds = true;
            _open_last = ZVNSYS::u32GetTick_ms();
        }
        if (!_started) {
            _started = true;
            std::thread([this] { run(); }).detach();
        }
        // A writer busy with a chunk looks for more before it waits.
        if (was_empty) _more.notify_one();
        return true;
    }

    // Gathered by thread: a stream's bytes into the line their thread
    // began, which becomes a piece once it ends; anything else after its
    // thread's begun line.
    bool gather(std::thread::id from, Kind kind, std::string_view b) {
        if (b.size() > CONSOLE_HOLD_MAX - _held_bytes) {
            _dropped += b.size();
            return false;
        }
        const uint32_t now = ZVNSYS::u32GetTick_ms();
        if (!waiting()) {
            _waiting_since = now;
            _more.notify_one(); // the writer watches the time from now on
        }
        _held_bytes += b.size();
        auto begun = std::find_if(_begun.begin(), _begun.end(), [&](const Begun& l) { return l.from == from; });
        if (kind == Kind::STREAM) {
            if (begun == _begun.end()) begun = _begun.insert(_begun.end(), {from, {}, now});
            begun->bytes.append(b);
            if (b.back() != '\n') return true;
        }
        if (begun != _begun.end()) {
            _pieces.push_back({from, Kind::STREAM, std::move(begun->bytes)});
            _begun.erase(begun);
        }
        if (kind != Kind::STREAM) _pieces.push_back({from, kind, std::string(b)});
        return true;
    }

    // The open line is let go: its thread was quiet, or what waits has
    // waited long enough.
    bool due() const {
        const uint32_t now = ZVNSYS::u32GetTick_ms();
        return uint32_t(now - _open_last) >= CONSOLE_OPEN_LINE_MS ||
               uint32_t(now - _waiting_since) >= CONSOLE_WAIT_MAX_MS;
    }

    // Once no line holds it, what waits goes out: the pieces in order, then
    // the line the earliest waiting thread began, which holds the rest in
    // turn (their waiting counted from when it began).
    void settle() {
        while (waiting()) {
            if (_holds && !due()) return;
            _holds = false;
            for (const Piece& p : _pieces) queue(p.from, p.kind, p.bytes);
            _pieces.clear();
            if (!_begun.empty()) {
                const Begun l = std::move(_begun.front());
                _begun.erase(_begun.begin());
                queue(l.from, Kind::STREAM, l.bytes);
            }
            _held_bytes = 0;
            for (const Begun& l : _begun) _held_bytes += l.bytes.size();
            if (!_begun.empty()) _waiting_since = _begun.front().since;
        }
    }

    void run() {
        std::unique_lock<std::mutex> lk(_m);
        unsigned own_for = ~0u; // the _fd_given s_own_out was opened for
        for (;;) {
            settle();
            if (queued() == 0) {
                if (waiting()) _more.wait_for(lk, std::chrono::milliseconds(OPEN_LINE_POLL_MS));
                else _more.wait(lk);
                continue;
            }
            const size_t n = std::min(queued(), WRITE_CHUNK);
            const std::string chunk(_buf, _head, n);
            const int fd = _fd;
            const unsigned given = _fd_given;
            lk.unlock();
            if (given != own_for) {
                open_own(fd);
                own_for = given;
            }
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
            if (queued() == 0 && !waiting()) _drained.notify_all();
        }
    }

    // A description of fd's terminal (or pipe) of the writer's own that does
    // not block: the terminal's own stays blocking for the shell, and a
    // write waiting for room never holds the terminal from an end that
    // cannot wait. None for a file, where writes do not wait and a
    // description of its own would write at an offset of its own.
    static void open_own(int fd) {
        const int was = s_own_out.exchange(-1);
        if (was >= 0) ::close(was);
        struct stat st;
        if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return;
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        s_own_out = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }

    // Blocks as long as the terminal takes nothing; a failed write (the
    // terminal gone) drops the rest of the chunk. Each byte written or
    // dropped is counted done before the write is left. Once an end that
    // cannot wait has begun, nothing more is written: the thread stays here.
    static void write_all(int fd, const char* p, size_t n) {
        const int own = s_own_out;
        while (n > 0) {
            s_in_write = true;
            if (s_stopped) {
                s_in_write = false;
                for (;;) ::pause();
            }
            const ssize_t r = ::write(own >= 0 ? own : fd, p, n);
            const int e = errno;
            const bool again = r < 0 && (e == EINTR || (e == EAGAIN && own >= 0));
            const size_t done = r > 0 ? size_t(r) : again ? 0 : n;
            s_done += done;
            s_in_write = false;
            p += done;
            n -= done;
            if (r < 0 && e == EAGAIN && own >= 0) {
                struct pollfd room = {own, POLLOUT, 0};
                ::poll(&room, 1, -1);
            }
        }
    }

    std::mutex _m;
    std::condition_variable _more, _drained;
    std::string _buf;
    size_t _head = 0;
    uint64_t _queued_total = 0; // bytes ever queued (s_done's count)
    uint64_t _dropped = 0;
    int _fd = STDOUT_FILENO;
    unsigned _fd_given = 0; // how often _fd was set
    bool _started = false;
    bool _at_line_start = true;
    // The thread whose stream the unfinished line carries (none at a line
    // start), whether that line holds other threads' writes (until it is
    // let go), and the program time of its last byte.
    std::thread::id _line_by;
    bool _holds = false;
    uint32_t _open_last = 0;
    // What waits behind the open line: whole pieces in their order, the
    // lines waiting threads began in the order they began, their bytes,
    // and the program time the earliest began to wait.
    std::vector<Piece> _pieces;
    std::vector<Begun> _begun;
    size_t _held_bytes = 0;
    uint32_t _waiting_since = 0;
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

void console_end_now() {
    if (s_done >= s_clear_end) return; // the clear is on the terminal
    const int out = s_own_out;
    if (out < 0) return; // a write could block the end
    s_stopped = true;
    // The writer leaves a write at once: its description does not block.
    for (int i = 0; i < END_WRITER_WAIT_MS && s_in_write; i++) ::poll(nullptr, 0, 1);
    if (s_in_write || s_done >= s_clear_end) return;
    ZVNSYS::write_within_ms(out, CONSOLE_CLEAR, sizeof CONSOLE_CLEAR - 1, END_CLEAR_WAIT_MS);
}

} // namespace ZVNCON
