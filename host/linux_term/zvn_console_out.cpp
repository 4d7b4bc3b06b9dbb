#include "host/linux_term/zvn_console_out.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ZVNCON {

namespace {

// Bytes handed to one write(2) at most.
constexpr size_t WRITE_CHUNK = 16 * 1024;

class Queue {
public:
    // With own_line, a CR LF goes first unless what was queued last ended
    // its line.
    bool write(const char* p, size_t n, bool own_line = false) {
        if (!p || n == 0) return true;
        std::lock_guard<std::mutex> lk(_m);
        const bool cut = own_line && !_at_line_start;
        if (n + (cut ? 2 : 0) > CONSOLE_QUEUE_MAX - queued()) {
            _dropped += n;
            return false;
        }
        const bool was_empty = queued() == 0;
        if (cut) _buf += "\r\n";
        _buf.append(p, n);
        _at_line_start = p[n - 1] == '\n';
        if (!_started) {
            _started = true;
            std::thread([this] { run(); }).detach();
        }
        // A writer busy with a chunk looks for more before it waits.
        if (was_empty) _more.notify_one();
        return true;
    }
    uint64_t take_drained_drops() {
        std::lock_guard<std::mutex> lk(_m);
        if (_dropped == 0 || queued() != 0) return 0;
        const uint64_t n = _dropped;
        _dropped = 0;
        return n;
    }
    bool drain(int ms) {
        std::unique_lock<std::mutex> lk(_m);
        return _drained.wait_for(lk, std::chrono::milliseconds(ms), [&] { return queued() == 0; });
    }
    void set_fd(int fd) {
        std::lock_guard<std::mutex> lk(_m);
        _fd = fd;
    }

private:
    // Bytes queued, the chunk being written included. _m held.
    size_t queued() const { return _buf.size() - _head; }

    void run() {
        std::unique_lock<std::mutex> lk(_m);
        for (;;) {
            _more.wait(lk, [&] { return queued() != 0; });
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
            if (queued() == 0) _drained.notify_all();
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
};

// Never destroyed: its thread may still be waiting on the terminal when
// the process ends.
Queue& queue() {
    static Queue* q = new Queue;
    return *q;
}

} // namespace

bool console_write(const char* p, size_t n) { return queue().write(p, n); }

bool console_line(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
    line += "\r\n";
    return queue().write(line.data(), line.size(), true);
}

uint64_t console_take_drained_drops() { return queue().take_drained_drops(); }
bool console_drain(int ms) { return queue().drain(ms); }
void _console_output_fd(int fd) { queue().set_fd(fd); }

} // namespace ZVNCON
