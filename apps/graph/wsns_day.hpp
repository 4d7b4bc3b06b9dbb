#pragma once
// A local day as the graph app reads it: from local midnight to the next
// local midnight, so 23 or 25 hours where daylight saving starts or ends.
#include <cstdint>

#include "core/utils/zvn_sys.hpp"

namespace WSnsDay {

// Epoch second of local midnight of y-m-d; days past the month's end go on
// into the next month.
inline int64_t midnight(int y, int m, int d) {
    ZVNSYS::ZvnLocalTime t;
    t.year = int16_t(y);
    t.month = int16_t(m);
    t.day = int16_t(d);
    return t.get_epoch();
}

// The seconds [start, end) of the local day y-m-d.
struct Window {
    int64_t start = 0, end = 0;
};

inline Window window(int y, int m, int d) { return {midnight(y, m, d), midnight(y, m, d + 1)}; }

} // namespace WSnsDay
