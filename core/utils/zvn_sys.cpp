/*
 * Supplies program time, wall-clock time and local calendar conversions, plus a time-limited write
 * to a descriptor. Program time is the steady clock less the value SysInit stored, so SysInit has
 * to run first for it to count from start-up. Both clocks can be replaced through TestClock, and
 * the functions here that need the current time go through u32GetTick_ms or wall_clock_ns, so they
 * follow the replacement.
 */
#include "core/utils/zvn_sys.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

uint32_t _u32TickCount_ms_on_boot = 0;
uint32_t u32TickCount_ms = 0;

namespace ZVNSYS {

namespace {
std::atomic<bool> s_virtual{false};
std::atomic<uint32_t> s_virtual_ms{0};
// 0 means the real wall clock is used.
std::atomic<int64_t> s_wall_ns{0};
std::atomic<bool> s_more_work{false};

uint32_t monotonic_ms() {
    auto d = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}
} // namespace

void SysInit() { _u32TickCount_ms_on_boot = monotonic_ms(); }

uint32_t u32GetTick_ms() {
    if (s_virtual.load(std::memory_order_relaxed)) return s_virtual_ms.load();
    // Unsigned subtraction stays right when the 32-bit count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32 ms.
    return uint32_t(monotonic_ms() - _u32TickCount_ms_on_boot);
}

void note_more_work() { s_more_work = true; }
// Reads and clears in one step, so a note set by another thread in between isn't lost.
bool take_more_work() { return s_more_work.exchange(false); }

// On the virtual clock, sleeping moves the time forward and returns at once. A zero or negative ms
// only refreshes u32TickCount_ms.
void Sleep_ms(int ms) {
    if (s_virtual.load()) {
        if (ms > 0) s_virtual_ms.fetch_add(uint32_t(ms));
    } else if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    u32TickCount_ms = u32GetTick_ms();
}

bool TimeOut::is_timeout() {
    if (_u16len == 0 || !(_u16start & 1)) return false;
    return is_timeout(u32GetTick_ms());
}

int64_t wall_clock_ns() {
    int64_t f = s_wall_ns.load();
    if (f) return f;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
}

static void fill_fields(ZvnLocalTime& t, time_t e) {
    struct tm tmv{};
    localtime_r(&e, &tmv);
    t.year = int16_t(tmv.tm_year + 1900);
    t.month = int16_t(tmv.tm_mon + 1);
    t.day = int16_t(tmv.tm_mday);
    t.hour = int16_t(tmv.tm_hour);
    t.minute = int16_t(tmv.tm_min);
    t.second = int16_t(tmv.tm_sec);
}

void ZvnLocalTime::now() {
    // One reading serves both parts, so second and millisecond belong together: 1234567890 ns
    // gives second 1 and millisecond 234.
    int64_t ns = wall_clock_ns();
    epoch = ns / 1000000000LL;
    millisecond = int16_t((ns / 1000000LL) % 1000);
    fill_fields(*this, time_t(epoch));
}

void ZvnLocalTime::set_epoch(uint64_t e) {
    fill_fields(*this, time_t(e));
    millisecond = 0;
}

int64_t ZvnLocalTime::get_epoch() {
    struct tm tmv{};
    tmv.tm_year = year - 1900;
    tmv.tm_mon = month - 1;
    tmv.tm_mday = day;
    tmv.tm_hour = hour;
    tmv.tm_min = minute;
    tmv.tm_sec = second;
    tmv.tm_isdst = -1; // let the library decide whether DST applies
    // mktime carries fields that are out of range, such as 32 January to 1 February, but only in
    // tmv; the fields of this object stay as they were.
    epoch = int64_t(mktime(&tmv));
    return epoch;
}

int64_t ZvnLocalTime::epoch_now() { return wall_clock_ns() / 1000000000LL; }

namespace {

constexpr int64_t DAY = 86400;

// Rounds down where C++ division rounds toward zero: -1 by 12 gives -1, not 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to a date of the Gregorian calendar (month 1-12).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // The year is counted from March, so the leap day comes last: January and February become
    // months 10 and 11 of the year before.
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and the last term moves day 0 to 1970-01-01. That date gives
    // era 4 and doe 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The local date and time of epoch second s, counted as if it were UTC.
int64_t local_clock(int64_t s) {
    const time_t t = time_t(s);
    struct tm tmv{};
    if (!localtime_r(&t, &tmv)) return s;
    return days_from_civil(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday) * DAY + tmv.tm_hour * 3600 +
           tmv.tm_min * 60 + tmv.tm_sec;
}

// Positive east of Greenwich: 32400 where local time is nine hours ahead.
int64_t utc_offset(int64_t s) { return local_clock(s) - s; }

} // namespace

int64_t ZvnLocalTime::day_start(int year, int month, int day) {
    // Month 13 gives one year more and month 1; month 0 gives one year less and month 12. The day
    // is added as a plain count of days, so it may run over too.
    const int64_t years = floor_div(month - 1, 12);
    // The day's 00:00:00 on the local clock.
    const int64_t midnight = (days_from_civil(year + years, month - years * 12, 1) + day - 1) * DAY;
    // From a second of an earlier date, through the stretches of one UTC
    // offset each: the first stretch whose clock reaches the midnight gives
    // the day's first second.
    int64_t s = midnight - 2 * DAY;
    for (int stretch = 0; stretch < 16; stretch++) {
        const int64_t off = utc_offset(s);
        const int64_t at = midnight - off; // where this offset reads 00:00:00
        if (utc_offset(at) == off) return at;
        // The offset changes in (s, at]: its first second there.
        int64_t lo = s, hi = at;
        // lo keeps the old offset and hi a different one; when they are neighbours, hi is the
        // first second after the change.
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            (utc_offset(mid) == off ? lo : hi) = mid;
        }
        // If the clock goes from 23:59:59 to 01:00:00, hi reads 01:00:00, already past midnight,
        // and is the day's first second.
        if (local_clock(hi) >= midnight) return hi; // the clock jumped over the midnight
        s = hi;
    }
    return midnight - utc_offset(midnight);
}

namespace TestClock {
// The time is stored before the switch, so a thread that sees the virtual clock on never reads an
// older value.
void enable(uint32_t start_ms) { s_virtual_ms = start_ms; s_virtual = true; u32TickCount_ms = start_ms; }
// Also drops a fixed wall time.
void disable() { s_virtual = false; s_wall_ns = 0; }
bool enabled() { return s_virtual.load(); }
void set(uint32_t ms) { s_virtual_ms = ms; u32TickCount_ms = ms; }
void advance(uint32_t ms) { s_virtual_ms.fetch_add(ms); u32TickCount_ms = s_virtual_ms.load(); }
void set_wall_ns(int64_t ns) { s_wall_ns = ns; }
} // namespace TestClock

bool write_within_ms(int fd, const char* p, size_t n, int ms) {
    // Each pass counts as 10 ms even when the write succeeds at once, so ms also limits the number
    // of writes: 100 allows ten passes.
    for (int waited = 0; n > 0 && waited < ms; waited += 10) {
        struct pollfd room = {fd, POLLOUT, 0};
        if (::poll(&room, 1, 10) <= 0) continue;
        const ssize_t r = ::write(fd, p, n);
        if (r > 0) {
            p += r;
            // A write may take only part of the bytes; the rest goes out in later passes. EAGAIN
            // and EINTR just use up a pass.
            n -= size_t(r);
        } else if (r < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
    }
    return n == 0;
}

} // namespace ZVNSYS
