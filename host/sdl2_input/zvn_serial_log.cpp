/*
 * Writes the log through a POSIX file descriptor, with one lock around starting, stopping, writing
 * and the queries. start() opens the file and writes a time line; from then on _whole holds the
 * file size after the last complete write. A record that succeeds moves _whole on; one that fails
 * has the file cut back to _whole and the log closed. Failures are kept until take_failure_lines()
 * fetches their text. A descriptor that is not negative is what marks the log as on.
 */
#include "host/sdl2_input/zvn_serial_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/utils/zvn_sys.hpp"
#include "host/serial/zvn_port_error.hpp"
#include "host/zvn_file/zvn_path.hpp"

namespace ZVNSDL {

namespace {
// Null until start-up sets it, and null counts as no firmware being written.
std::atomic<ProgRunningCheck> s_prog_running{nullptr};

// All of the bytes, or false with errno set.
bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            // A signal arrived before any byte was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            // A return of 0 sets no errno, so one is supplied here; the caller would otherwise
            // report a stale error.
            errno = EIO;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Cuts a partly written record off; a device has nothing to cut.
void cut_back(int fd, long long size) { [[maybe_unused]] const int r = ::ftruncate(fd, off_t(size)); }
} // namespace

void set_prog_running_check(ProgRunningCheck f) { s_prog_running.store(f); }
bool prog_running() {
    ProgRunningCheck f = s_prog_running.load();
    return f && f();
}

SerialLog the_serial_log;

// Zero-padded fields of fixed width make the names sort in order of time.
std::string SerialLog::file_name(int year, int month, int day, int hour, int minute, int second) {
    char b[64];
    std::snprintf(b, sizeof b, "zvnkestra_%04d%02d%02d-%02d%02d%02d.log", year, month, day, hour, minute, second);
    return b;
}

bool SerialLog::start(const ZVNUTILS::SmplBuf_WChar& dir_log, StartFailure* why) {
    std::lock_guard<std::mutex> lk(_lock);
    // A log already running goes on in its file, and why is left as it was.
    if (_fd >= 0) return true;
    if (dir_log.length() == 0) {
        // Only why tells of an unknown folder (empty path, error 0); no console line is queued.
        if (why) *why = StartFailure{};
        return false;
    }
    ZVNSYS::ZvnLocalTime lt;
    lt.now();
    const std::string name = file_name(lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second);
    const std::string full = ZVN::to_utf8(ZVN::make_full_path(dir_log, name.c_str()));
    auto fail = [&](int err) {
        _start_failure = StartFailure{full, err};
        _start_failure_told = false;
        if (why) *why = _start_failure;
        return false;
    };
    // The longest path allowed, 1023 bytes, fills _path exactly with its terminator.
    if (full.size() > PATH_MAX_BYTES) return fail(ENAMETOOLONG); // never a cut path
    // A log started within the same second goes on in the same file; a
    // file made here and then not written is removed again.
    bool made = true;
    // O_EXCL joins the test for an existing file and its creation into one step, so made stays
    // true only for a file created here. O_APPEND makes the next write land at the new end after
    // cut_back() has shortened the file.
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::open(full.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) return fail(errno);
    struct stat st {};
    // The old size is the point to cut back to if the time line fails. With 200 bytes there and a
    // time line of 18, _whole becomes 218.
    const long long before = !made && ::fstat(fd, &st) == 0 ? (long long)st.st_size : 0;
    char head[32];
    const int n = std::snprintf(head, sizeof head, "[%04d%02d%02d-%02d%02d%02d]\n", lt.year, lt.month, lt.day, lt.hour,
                                lt.minute, lt.second);
    if (!write_all(fd, reinterpret_cast<const uint8_t*>(head), size_t(n))) {
        // Saved first, because unlink(), ftruncate() and close() may overwrite errno.
        const int err = errno;
        if (made) ::unlink(full.c_str());
        else cut_back(fd, before);
        ::close(fd);
        return fail(err);
    }
    _fd = fd;
    _whole = before + n;
    std::memcpy(_path, full.c_str(), full.size() + 1);
    _failed = false;
    _failure_told = true;
    _changed = true;
    return true;
}

std::string SerialLog::stop() {
    std::lock_guard<std::mutex> lk(_lock);
    if (_fd < 0) return "";
    // Copied before _close() empties _path.
    std::string p = _path;
    _close();
    return p;
}

// The caller holds the lock and has made sure that a descriptor is open.
void SerialLog::_close() {
    ::close(_fd);
    _fd = -1;
    _path[0] = 0;
    _changed = true;
}

bool SerialLog::is_on() const {
    std::lock_guard<std::mutex> lk(_lock);
    return _fd >= 0;
}

std::string SerialLog::path() const {
    std::lock_guard<std::mutex> lk(_lock);
    return _path;
}

bool SerialLog::failed() const {
    std::lock_guard<std::mutex> lk(_lock);
    return _failed;
}

std::vector<std::string> SerialLog::take_failure_lines(int lang) {
    std::lock_guard<std::mutex> lk(_lock);
    const bool en = lang == 1;
    std::vector<std::string> lines;
    // A failed start and a failed write are tracked apart, so one call can return the lines of
    // both.
    if (!_start_failure_told) {
        _start_failure_told = true;
        const std::string why = std::strerror(_start_failure.err);
        lines.push_back(en ? "*** Serial log not started: creating " + _start_failure.path + " failed (" + why + ")."
                           : "*** シリアルログを開始できませんでした: " + _start_failure.path + " を作成できません (" +
                                 why + ")。");
    }
    if (!_failed || _failure_told) return lines;
    _failure_told = true;
    const char* why = std::strerror(_failure_errno);
    char what[1400];
    std::snprintf(what, sizeof what,
                  en ? "Serial log stopped: writing %s failed (%s). The file keeps what was written before."
                     : "シリアルログを停止しました: %s への書き込みに失敗しました (%s)。それまでの記録はファイルに残っています。",
                  _failed_path.c_str(), why);
    lines.push_back(std::string("*** ") + what);
    lines.push_back(en ? "*** Free some disk space, then start a new log with Alt+L."
                       : "*** ディスクの空きを作ってから Alt+L で新しいログを開始してください。");
    return lines;
}

void SerialLog::_write_record(const uint8_t* head, const uint8_t* data, size_t length, const uint8_t* tail) {
    const size_t n = (head ? 1 : 0) + length + (tail ? 1 : 0);
    bool ok;
    uint8_t b[512];
    // A write of 5 bytes makes n 7 with its two marks. Up to 510 framed bytes fit the buffer;
    // longer data goes out in separate pieces, without a copy.
    if (n <= sizeof b) { // the usual record in one write
        size_t k = 0;
        if (head) b[k++] = *head;
        std::memcpy(b + k, data, length);
        k += length;
        if (tail) b[k++] = *tail;
        ok = write_all(_fd, b, k);
    } else {
        ok = (!head || write_all(_fd, head, 1)) && write_all(_fd, data, length) && (!tail || write_all(_fd, tail, 1));
    }
    if (ok) {
        _whole += (long long)n;
        return;
    }
    // A part of the record may be in the file: cut it off, then stop.
    _failure_errno = errno;
    // _whole was not moved on, so it still gives the end of the last complete record.
    cut_back(_fd, _whole);
    _failed = true;
    _failure_told = false;
    // Kept for the failure text, since _close() empties _path.
    _failed_path = _path;
    // Not stop(), which would take the lock that is already held here.
    _close();
}

void SerialLog::log_sent(const uint8_t* data, int length) {
    if (!data || length <= 0 || prog_running()) return;
    std::lock_guard<std::mutex> lk(_lock);
    if (_fd < 0) return;
    const uint8_t b = SENT_BEGIN, e = SENT_END;
    _write_record(&b, data, size_t(length), &e);
}

void SerialLog::log_received(const uint8_t* data, int length) {
    if (!data || length <= 0 || prog_running()) return;
    std::lock_guard<std::mutex> lk(_lock);
    if (_fd < 0) return;
    // Received bytes go in bare; only sent ones carry marks.
    _write_record(nullptr, data, size_t(length), nullptr);
}

} // namespace ZVNSDL

void s_ser_hook_on_write(const uint8_t* data, int length) { ZVNSDL::the_serial_log.log_sent(data, length); }
