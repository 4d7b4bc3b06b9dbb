"""scripts/bench-summary on JSON files of made-up entries: one row per
anchor and per goal, with the unit from the label; a goal without its
figure and an entry that stopped are errors that fail the summary."""
import contextlib
import importlib.machinery
import importlib.util
import io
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


def error_row(figure):
    return (figure, "error", "", "", "", "", "")


class Rows(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, *entries):
        p = os.path.join(self.dir.name, "bench_x.json")
        with open(p, "w", encoding="utf-8") as f:
            json.dump({"benchmarks": list(entries)}, f)
        return p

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
             [("bench_x: BM_D", "ms a pass", "12", "-", "-", "< 16", "yes"),
              ("bench_x: BM_D [p99]", "ms a pass", "20", "-", "-", "< 16", "no")]),
            ("a figure at its goal does not meet it, at most it does",
             entry("BM_E", "[%] w", ours=1.0, goal=1.0, ours_lost=0.0, at_most_lost=0.0),
             [("bench_x: BM_E", "%", "1", "-", "-", "< 1", "no"),
              ("bench_x: BM_E [lost]", "%", "0", "-", "-", "<= 0", "yes")]),
            ("a goal on ours shares the anchor's row",
             entry("BM_F", "[p90 ms] v", ours=8.0, anchor=4.0, ratio=2.0, goal=10.0),
             [("bench_x: BM_F", "p90 ms", "8", "4", "2", "< 10", "yes")]),
            ("goals on the ratio and at least, tagged units from the label",
             entry("BM_G", "[CPU us] [speed: x] [dropped: bytes] t", ours=3.0, anchor=6.0, ratio=0.5,
                   at_most_ratio=1.5, ours_speed=1.2, at_least_speed=1.5, ours_dropped=5.0, at_most_dropped=0.0),
             [("bench_x: BM_G", "CPU us", "3", "6", "0.5", "-", "-"),
              ("bench_x: BM_G [dropped]", "bytes", "5", "-", "-", "<= 0", "no"),
              ("bench_x: BM_G [ratio]", "x", "0.5", "-", "-", "<= 1.5", "yes"),
              ("bench_x: BM_G [speed]", "x", "1.2", "-", "-", ">= 1.5", "no")]),
            ("a goal without its figure is an error",
             entry("BM_H", "[us] u", ours=5.0, anchor=5.0, ratio=1.0, goal_ms=2.0),
             [("bench_x: BM_H", "us", "5", "5", "1", "-", "-"), error_row("bench_x: BM_H [ms]")]),
            ("a goal on the ratio of an anchor that measured nothing is an error",
             entry("BM_I", "[ms] s", ours=1.0, anchor=0.0, at_most_ratio=1.2),
             [("bench_x: BM_I", "ms", "1", "0", "inf", "-", "-"), error_row("bench_x: BM_I [ratio]")]),
            ("a goal on ours without ours is an error", entry("BM_J", "[ms] r", goal=2.0), [error_row("bench_x: BM_J")]),
            ("no anchor and no goal: no row", entry("BM_K", "[ns] q", ours=1.0), []),
            ("an entry that stopped, counters or not",
             dict(entry("BM_L"), error_occurred=True, error_message="no database"), [error_row("bench_x: BM_L")]),
            ("aggregates are left out", dict(entry("BM_M", ours=1.0, goal=2.0), run_type="aggregate"), []),
        ]
        for what, e, want in cases:
            with self.subTest(what):
                rows, _ = summary.rows_of(self.write(e))
                self.assertEqual(want, rows)

    def run_main(self, *entries):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            rc = summary.main(["bench-summary", self.write(*entries)])
        return rc, out.getvalue()

    def test_errors_fail_the_summary(self):
        # (what, entry, exit status, text the output must hold)
        cases = [
            ("every goal met or missed", entry("BM_A", "[ms] a", ours=20.0, goal=16.0), 0, "< 16"),
            ("a goal without its figure", entry("BM_B", "[us] b", ours=5.0, goal_ms=2.0), 1,
             "bench_x: BM_B [ms]: goal_ms has no figure ours_ms"),
            ("a stopped benchmark", dict(entry("BM_C"), error_occurred=True,
                                         error_message="the anchor's connection differs"), 1,
             "bench_x: BM_C: the anchor's connection differs"),
        ]
        for what, e, rc, text in cases:
            with self.subTest(what):
                got_rc, out = self.run_main(e)
                self.assertEqual(rc, got_rc)
                self.assertIn(text, out)


if __name__ == "__main__":
    unittest.main()
