#pragma once
// What every benchmark with an anchor or a goal reports, read by
// scripts/bench-summary: ours and anchor in one unit and ratio = ours /
// anchor, a second anchor as anchor2 and ratio2; and goals, each a bound on
// ours, on a tagged figure ours_TAG, or on a ratio. The label starts with
// the unit in brackets, then "[TAG: unit]" for each tagged figure in
// another unit.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace zvnbench {

// which: "" for the anchor, "2" for the second one.
inline void put_anchor(benchmark::State& state, double ours, double anchor, const std::string& which = "") {
    state.counters["ours"] = ours;
    state.counters["anchor" + which] = anchor;
    // No ratio against nothing: the summary shows it missing.
    if (anchor > 0) state.counters["ratio" + which] = ours / anchor;
}

// How a figure must stand to its goal.
enum class Bound { UNDER, AT_MOST, AT_LEAST };

inline std::string bound_key(Bound b) {
    return b == Bound::UNDER ? "goal" : b == Bound::AT_MOST ? "at_most" : "at_least";
}

// A figure held against a goal; tag: "" for ours itself.
inline void put_goal(benchmark::State& state, double figure, double goal, const std::string& tag = "",
                     Bound b = Bound::UNDER) {
    const std::string t = tag.empty() ? "" : "_" + tag;
    state.counters["ours" + t] = figure;
    state.counters[bound_key(b) + t] = goal;
}

// A goal on the ratio put_anchor made (which as there); without a ratio
// (an anchor that measured nothing) the summary reports it as an error.
inline void put_ratio_goal(benchmark::State& state, double goal, Bound b, const std::string& which = "") {
    state.counters[bound_key(b) + "_ratio" + which] = goal;
}

// "[unit] [TAG: unit]... text".
inline void set_label(benchmark::State& state, const std::string& unit, const std::string& text,
                      std::initializer_list<std::pair<const char*, const char*>> tag_units = {}) {
    std::string l;
    for (const auto& [tag, u] : tag_units) ((((l += " [") += tag) += ": ") += u) += "]";
    state.SetLabel(((("[" + unit) += "]") += l) += " " + text);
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
