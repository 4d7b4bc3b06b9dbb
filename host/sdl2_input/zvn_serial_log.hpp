#pragma once
// The serial log: every byte received from the module and every write to
// it (framed by 0xAB and 0xBB), in "zvnkestra_YYYYMMDD-hhmmss.log" in the
// log folder. Nothing is logged while firmware is being written. A write
// that fails (a full disk) stops the log and leaves the file whole up to
// the last complete write.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/utils/zvn_buffer.hpp"

namespace ZVNSDL {

// Tells whether firmware is being identified or written; set by start-up.
using ProgRunningCheck = bool (*)();
void set_prog_running_check(ProgRunningCheck f);
bool prog_running();

class SerialLog {
public:
    static constexpr size_t PATH_MAX_BYTES = 1023;
    static constexpr uint8_t SENT_BEGIN = 0xAB;
    static constexpr uint8_t SENT_END = 0xBB;

    SerialLog() = default;
    ~SerialLog() { stop(); }
    SerialLog(const SerialLog&) = delete;
    SerialLog& operator=(const SerialLog&) = delete;

    // Why a log did not start: the file (empty when the folder is not
    // known) and errno.
    struct StartFailure {
        std::string path;
        int err = 0;
    };
    // Starts a log in the folder (local time now). False, with nothing open
    // and no file left that it made, when the folder is not known, the path
    // does not fit or the file cannot be made or written; then why (when
    // given) says why, and so does the console (take_failure_lines) unless
    // the folder is not known.
    bool start(const ZVNUTILS::SmplBuf_WChar& dir_log, StartFailure* why = nullptr);
    // Stops the log; the path of the file ("" when none was open).
    std::string stop();
    bool is_on() const;
    std::string path() const;
    // True from a failed write until the next start.
    bool failed() const;
    // True once after the log started, stopped or failed.
    bool take_changed() { return _changed.exchange(false); }
    // The lines for the person at the console ("*** " before each) for a
    // failed start and a failed write, each once (none when none is new);
    // lang: 1 English, else Japanese.
    std::vector<std::string> take_failure_lines(int lang);

    // A write to the module, and bytes received from it.
    void log_sent(const uint8_t* data, int length);
    void log_received(const uint8_t* data, int length);

    // "zvnkestra_YYYYMMDD-hhmmss.log" for a local time.
    static std::string file_name(int year, int month, int day, int hour, int minute, int second);

private:
    // One record, whole or not at all; under the lock.
    void _write_record(const uint8_t* head, const uint8_t* data, size_t length, const uint8_t* tail);
    void _close();

    mutable std::mutex _lock;
    int _fd = -1;
    long long _whole = 0; // file size after the last complete write
    char _path[PATH_MAX_BYTES + 1] = {};
    bool _failed = false;
    bool _failure_told = true;
    int _failure_errno = 0;
    std::string _failed_path;
    StartFailure _start_failure;
    bool _start_failure_told = true;
    std::atomic<bool> _changed{false};
};

extern SerialLog the_serial_log;

} // namespace ZVNSDL

// Serial2's write hook: logs what is sent while the log is on.
void s_ser_hook_on_write(const uint8_t* data, int length);
