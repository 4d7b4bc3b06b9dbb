#pragma once
// Program time, sleeping, time-outs and local date and time.
#include <cstddef>
#include <cstdint>

// Monotonic milliseconds at start-up, and the program time of the last refresh.
extern uint32_t _u32TickCount_ms_on_boot;
extern uint32_t u32TickCount_ms;

namespace ZVNSYS {

void SysInit();
uint32_t u32GetTick_ms();
void Sleep_ms(int ms);

// An application pass that leaves work for the next one (output of a child
// still coming) says so, and the pump keeps its full pace while idle
// otherwise. take_more_work: true once after any number of notes.
void note_more_work();
bool take_more_work();

// A millisecond time-out on the low 16 bits of the program time.
class TimeOut {
protected:
    uint16_t _u16start = 0; // bit 0 set: running
    uint16_t _u16len = 0;   // 0: no time-out

public:
    TimeOut() = default;
    explicit TimeOut(uint16_t len) : _u16len(len) {}
    void set_timeout(uint16_t len) { _u16len = len; }
    uint16_t get_timeout() const { return _u16len; }
    void start() { start(u32GetTick_ms()); }
    void start(uint32_t now_ms) { _u16start = uint16_t(now_ms | 1); }
    void stop() { _u16start = uint16_t(_u16start & ~1u); }
    bool is_enabled() const { return (_u16start & 1) != 0; }
    // True once after more than the length has elapsed since start().
    bool is_timeout();
    // The same, measured at now_ms (program time) instead of the clock.
    bool is_timeout(uint32_t now_ms) {
        if (_u16len == 0 || !(_u16start & 1)) return false;
        if (uint16_t((now_ms & ~1u) - (_u16start & ~1u)) <= _u16len) return false;
        stop();
        return true;
    }
};

// Local date and time with milliseconds.
struct ZvnLocalTime {
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    int16_t hour = 0;
    int16_t minute = 0;
    int16_t second = 0;
    int16_t millisecond = 0;
    int64_t epoch = 0;

    void now();
    void set_epoch(uint64_t e);
    // The fields back to an epoch second; the library picks the pass of a
    // local time that comes twice.
    int64_t get_epoch();
    static int64_t epoch_now();
    // The first second whose local date is year-month-day: its midnight,
    // the first one where a midnight comes twice, the first second after
    // the jump where the clock skips midnight. A day or month past the
    // end of its range goes on into the next month or year. The same
    // whatever was converted before.
    static int64_t day_start(int year, int month, int day);
};

// Test hook: replaces the program clock with virtual milliseconds, and
// optionally the wall clock with a fixed time.
namespace TestClock {
void enable(uint32_t start_ms = 0);
void disable();
bool enabled();
void set(uint32_t ms);
void advance(uint32_t ms);
// Wall clock in nanoseconds since the epoch; 0 returns to the real one.
void set_wall_ns(int64_t ns);
} // namespace TestClock

// Wall clock in nanoseconds since the epoch (or the test's fixed time).
int64_t wall_clock_ns();

// Writes n bytes to a descriptor that does not block, waiting for room in
// poll(2), ms real milliseconds at most; false when they were not all
// written (no room in time, or an error). Async-signal-safe.
bool write_within_ms(int fd, const char* p, size_t n, int ms);

} // namespace ZVNSYS
