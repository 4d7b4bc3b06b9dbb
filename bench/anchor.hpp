#pragma once
// The counters every benchmark with an anchor reports, read by
// scripts/bench-summary: ours and anchor in one unit and ratio = ours /
// anchor; a second anchor as anchor2 and ratio2.
#include <benchmark/benchmark.h>

#include <string>

namespace zvnbench {

// which: "" for the anchor, "2" for the second one.
inline void put_anchor(benchmark::State& state, double ours, double anchor, const std::string& which = "") {
    state.counters["ours"] = ours;
    state.counters["anchor" + which] = anchor;
    // No ratio against nothing: the summary shows it missing.
    if (anchor > 0) state.counters["ratio" + which] = ours / anchor;
}

} // namespace zvnbench
