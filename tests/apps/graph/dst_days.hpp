#pragma once
// Local days of 25, 23 and 24 hours in Central Europe, and a node's
// readings near both ends of such a day; days of other zones whose clocks
// change at or over midnight, with three readings each.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/utils/zvn_sys.hpp"

namespace graphtest {

inline constexpr const char* BERLIN = "Europe/Berlin";

// Epoch second of a local date and time.
inline int64_t local_epoch(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    ZVNSYS::ZvnLocalTime t;
    t.year = int16_t(y);
    t.month = int16_t(m);
    t.day = int16_t(d);
    t.hour = int16_t(hh);
    t.minute = int16_t(mm);
    t.second = int16_t(ss);
    return t.get_epoch();
}

// "yyyy/mm/dd" of an epoch second's local date.
inline std::string local_date(int64_t t) {
    ZVNSYS::ZvnLocalTime lt;
    lt.set_epoch(uint64_t(t));
    char b[32];
    std::snprintf(b, sizeof b, "%04d/%02d/%02d", lt.year, lt.month, lt.day);
    return b;
}

struct LocalDay {
    const char* name;
    int y, m, d;
    int hours;          // from its midnight to the next
    const char* middle; // the local time halfway through it
};

// Daylight saving ends, starts, and neither.
inline constexpr LocalDay LOCAL_DAYS[] = {
    {"25_hours", 2026, 10, 25, 25, "11:30:00"},
    {"23_hours", 2026, 3, 29, 23, "12:30:00"},
    {"24_hours", 2026, 12, 16, 24, "12:00:00"},
};

// The local times of the day's readings, oldest first: every 10 s from
// 00:00:00 to 00:03:00 and from 23:56:00 to 23:59:50 (43 readings).
inline std::vector<std::string> edge_times() {
    std::vector<std::string> v;
    char b[16];
    for (int s = 0; s <= 180; s += 10) {
        std::snprintf(b, sizeof b, "00:%02d:%02d", s / 60, s % 60);
        v.push_back(b);
    }
    for (int s = 0; s < 240; s += 10) {
        std::snprintf(b, sizeof b, "23:%02d:%02d", 56 + s / 60, s % 60);
        v.push_back(b);
    }
    return v;
}

// Their epoch seconds on the day.
inline std::vector<int64_t> edge_readings(const LocalDay& day) {
    std::vector<int64_t> v;
    for (const std::string& t : edge_times()) {
        int hh = 0, mm = 0, ss = 0;
        std::sscanf(t.c_str(), "%d:%d:%d", &hh, &mm, &ss);
        v.push_back(local_epoch(day.y, day.m, day.d, hh, mm, ss));
    }
    return v;
}

// Noon of the day before and 00:30 of the day after: readings of the
// neighbouring days, never of this one.
inline int64_t noon_before(const LocalDay& day) { return local_epoch(day.y, day.m, day.d - 1, 12); }
inline int64_t half_past_after(const LocalDay& day) { return local_epoch(day.y, day.m, day.d + 1, 0, 30); }

// A day of a zone whose offset changes at or near its midnight.
struct ZoneDay {
    const char* name;
    const char* tz;
    int y, m, d;
    int64_t start, end; // its first second and the next day's
    struct Reading {
        int32_t at;       // seconds after the start
        const char* time; // its local time
    } readings[3];
};

inline constexpr ZoneDay ZONE_DAYS[] = {
    // Clocks go back from 01:00 to 00:00: midnight comes twice.
    {"azores_midnight_twice", "Atlantic/Azores", 2026, 10, 25, 1792886400, 1792976400,
     {{1800, "00:30:00"}, {5400, "00:30:00"}, {75600, "20:00:00"}}},
    {"havana_midnight_twice", "America/Havana", 2026, 11, 1, 1793505600, 1793595600,
     {{1800, "00:30:00"}, {5400, "00:30:00"}, {75600, "20:00:00"}}},
    // From +02 to +00: 26 hours.
    {"troll_26_hours", "Antarctica/Troll", 2026, 10, 25, 1792879200, 1792972800,
     {{1800, "00:30:00"}, {79200, "20:00:00"}, {91800, "23:30:00"}}},
    // From +00 to +02: 22 hours.
    {"troll_22_hours", "Antarctica/Troll", 2026, 3, 29, 1774742400, 1774821600,
     {{1800, "00:30:00"}, {64800, "20:00:00"}, {77400, "23:30:00"}}},
    // Clocks jump from 00:00 to 01:00: the day starts at 01:00.
    {"azores_no_midnight", "Atlantic/Azores", 2026, 3, 29, 1774746000, 1774828800,
     {{1800, "01:30:00"}, {68400, "20:00:00"}, {81000, "23:30:00"}}},
};

} // namespace graphtest
