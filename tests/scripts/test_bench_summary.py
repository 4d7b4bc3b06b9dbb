"""scripts/bench-summary on a JSON file of made-up entries: one row per
anchor and per goal, with the unit from the label."""
import importlib.machinery
import importlib.util
import json
import os
import sys
import tempfile
import unittest


def load(path):
    loader = importlib.machinery.SourceFileLoader("bench_summary", path)
    spec = importlib.util.spec_from_loader("bench_summary", loader)
    mod = importlib.util.module_from_spec(spec)
    loader.exec_module(mod)
    return mod


summary = load(sys.argv.pop(1))


def entry(name, label="", **counters):
    return dict(name=name, run_type="iteration", label=label, **counters)


class Rows(unittest.TestCase):
    def rows(self, *entries):
        with tempfile.TemporaryDirectory() as d:
            p = os.path.join(d, "bench_x.json")
            with open(p, "w", encoding="utf-8") as f:
                json.dump({"benchmarks": list(entries)}, f)
            return list(summary.rows_of(p))

    def test_rows(self):
        # (what, entry, rows: figure, unit, ours, anchor, ratio, goal, met)
        cases = [
            ("anchor with its unit",
             entry("BM_A/manual_time", "[us a sort] anchor: x", ours=3.0, anchor=2.0, ratio=1.5),
             [("bench_x: BM_A", "us a sort", "3", "2", "1.5", "-", "-")]),
            ("anchor that measured nothing",
             entry("BM_B", "[ms] y", ours=1.0, anchor=0.0),
             [("bench_x: BM_B", "ms", "1", "0", "inf", "-", "-")]),
            ("second anchor, no unit",
             entry("BM_C/iterations:40", "no unit", ours=4.0, anchor=2.0, ratio=2.0, anchor2=8.0, ratio2=0.5),
             [("bench_x: BM_C", "-", "4", "2", "2", "-", "-"),
              ("bench_x: BM_C [anchor2]", "-", "4", "8", "0.5", "-", "-")]),
            ("goals, one met and one not",
             entry("BM_D", "[ms a pass] z", ours=12.0, goal=16.0, ours_p99=20.0, goal_p99=16.0),
             [("bench_x: BM_D", "ms a pass", "12", "-", "-", "16", "yes"),
              ("bench_x: BM_D [p99]", "ms a pass", "20", "-", "-", "16", "no")]),
            ("a figure at its goal does not meet it",
             entry("BM_E", "[%] w", ours=1.0, goal=1.0),
             [("bench_x: BM_E", "%", "1", "-", "-", "1", "no")]),
            ("a goal counter without its figure makes no row",
             entry("BM_F", "[us] v", ours=5.0, anchor=5.0, ratio=1.0, goal_ms=2.0),
             [("bench_x: BM_F", "us", "5", "5", "1", "-", "-")]),
            ("no anchor and no goal: no row", entry("BM_G", "[ns] u", ours=1.0), []),
            ("an error", dict(entry("BM_H", ours=1.0), error_occurred=True),
             [("bench_x: BM_H", "error", "", "", "", "", "")]),
            ("aggregates are left out", dict(entry("BM_I", ours=1.0, goal=2.0), run_type="aggregate"), []),
        ]
        for what, e, want in cases:
            with self.subTest(what):
                self.assertEqual(want, self.rows(e))


if __name__ == "__main__":
    unittest.main()
