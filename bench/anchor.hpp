#pragma once
// What every benchmark with an anchor or a goal reports, read by
// scripts/bench-summary: ours and anchor in one unit and ratio = ours /
// anchor, a second anchor as anchor2 and ratio2; or ours against a goal
// (goal, and further figures as ours_TAG against goal_TAG). The label
// starts with the unit in brackets.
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

// A figure that must stay under goal; tag: "" for the main one.
inline void put_goal(benchmark::State& state, double figure, double goal, const std::string& tag = "") {
    const std::string t = tag.empty() ? "" : "_" + tag;
    state.counters["ours" + t] = figure;
    state.counters["goal" + t] = goal;
}

// "[unit] text".
inline void set_label(benchmark::State& state, const std::string& unit, const std::string& text) {
    state.SetLabel("[" + unit + "] " + text);
}

// Runs ours and the anchor once each; the one that goes first changes from
// one iteration to the next, so that neither always finds the caches as
// the other left them.
template <class A, class B>
void in_turns(benchmark::State& state, A&& ours, B&& anchor) {
    if (state.iterations() & 1) {
        anchor();
        ours();
    } else {
        ours();
        anchor();
    }
}

} // namespace zvnbench
