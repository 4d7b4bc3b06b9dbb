#pragma once
// The serial log: every byte received from the module and every write to
// it (framed by 0xAB and 0xBB), in "zvnkestra_YYYYMMDD-hhmmss.log" in the
// log folder. Nothing is logged while firmware is being written.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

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

    // Starts a log in the folder (local time now). False, and nothing
    // open, when the folder is not known, the path does not fit or the file
    // cannot be opened.
    bool start(const ZVNUTILS::SmplBuf_WChar& dir_log);
    // Stops the log; the path of the file ("" when none was open).
    std::string stop();
    bool is_on() const;
    std::string path() const;

    // A write to the module, and bytes received from it.
    void log_sent(const uint8_t* data, int length);
    void log_received(const uint8_t* data, int length);

    // "zvnkestra_YYYYMMDD-hhmmss.log" for a local time.
    static std::string file_name(int year, int month, int day, int hour, int minute, int second);

private:
    mutable std::mutex _lock;
    std::FILE* _fp = nullptr;
    char _path[PATH_MAX_BYTES + 1] = {};
};

extern SerialLog the_serial_log;

} // namespace ZVNSDL

// Serial2's write hook: logs what is sent while the log is on.
void s_ser_hook_on_write(const uint8_t* data, int length);
