#include "host/sdl2_input/zvn_serial_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_path.hpp"

namespace ZVNSDL {

namespace {
std::atomic<ProgRunningCheck> s_prog_running{nullptr};
}

void set_prog_running_check(ProgRunningCheck f) { s_prog_running.store(f); }
bool prog_running() {
    ProgRunningCheck f = s_prog_running.load();
    return f && f();
}

SerialLog the_serial_log;

std::string SerialLog::file_name(int year, int month, int day, int hour, int minute, int second) {
    char b[64];
    std::snprintf(b, sizeof b, "zvnkestra_%04d%02d%02d-%02d%02d%02d.log", year, month, day, hour, minute, second);
    return b;
}

bool SerialLog::start(const ZVNUTILS::SmplBuf_WChar& dir_log) {
    std::lock_guard<std::mutex> lk(_lock);
    if (_fp) return true;
    if (dir_log.length() == 0) return false;
    ZVNSYS::ZvnLocalTime lt;
    lt.now();
    const std::string name = file_name(lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second);
    const std::string full = ZVN::to_utf8(ZVN::make_full_path(dir_log, name.c_str()));
    if (full.empty() || full.size() > PATH_MAX_BYTES) return false; // never a cut path
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return false;
    std::FILE* fp = ::fdopen(fd, "ab");
    if (!fp) {
        ::close(fd);
        return false;
    }
    char head[32];
    const int n = std::snprintf(head, sizeof head, "[%04d%02d%02d-%02d%02d%02d]\n", lt.year, lt.month, lt.day, lt.hour,
                                lt.minute, lt.second);
    if (std::fwrite(head, 1, size_t(n), fp) != size_t(n) || std::fflush(fp) != 0) {
        std::fclose(fp);
        return false;
    }
    _fp = fp;
    std::memcpy(_path, full.c_str(), full.size() + 1);
    return true;
}

std::string SerialLog::stop() {
    std::lock_guard<std::mutex> lk(_lock);
    if (!_fp) return "";
    std::fclose(_fp);
    _fp = nullptr;
    std::string p = _path;
    _path[0] = 0;
    return p;
}

bool SerialLog::is_on() const {
    std::lock_guard<std::mutex> lk(_lock);
    return _fp != nullptr;
}

std::string SerialLog::path() const {
    std::lock_guard<std::mutex> lk(_lock);
    return _path;
}

void SerialLog::log_sent(const uint8_t* data, int length) {
    if (!data || length <= 0 || prog_running()) return;
    std::lock_guard<std::mutex> lk(_lock);
    if (!_fp) return;
    const uint8_t b = SENT_BEGIN, e = SENT_END;
    std::fwrite(&b, 1, 1, _fp);
    std::fwrite(data, 1, size_t(length), _fp);
    std::fwrite(&e, 1, 1, _fp);
    std::fflush(_fp);
}

void SerialLog::log_received(const uint8_t* data, int length) {
    if (!data || length <= 0 || prog_running()) return;
    std::lock_guard<std::mutex> lk(_lock);
    if (!_fp) return;
    std::fwrite(data, 1, size_t(length), _fp);
    std::fflush(_fp);
}

} // namespace ZVNSDL

void s_ser_hook_on_write(const uint8_t* data, int length) { ZVNSDL::the_serial_log.log_sent(data, length); }
