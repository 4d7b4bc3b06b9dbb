#pragma once
// A local day as the graph app reads it: from its first second to the next
// day's, so 22 to 26 hours where a zone's offset changes.
#include <cstdint>

#include "core/utils/zvn_sys.hpp"

namespace WSnsDay {

// Epoch second of the start of the local day y-m-d; days past the month's
// end go on into the next month.
inline int64_t start(int y, int m, int d) { return ZVNSYS::ZvnLocalTime::day_start(y, m, d); }

// The seconds [start, end) of the local day y-m-d.
struct Window {
    int64_t start = 0, end = 0;
};

inline Window window(int y, int m, int d) { return {start(y, m, d), start(y, m, d + 1)}; }

} // namespace WSnsDay
