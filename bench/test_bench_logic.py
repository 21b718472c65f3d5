"""The benchmark's own judgement: which step gaps a stall of the machine
spoiled, and whether a lane met its ideal clicker's goal.

    python3 -B -m unittest test_bench_logic     (in bench/)
"""

import os
import tempfile
import unittest

import lanes
from bench import read_wake, spoiled_steps


def firings(*late_us):
    return [{"late_us": v} for v in late_us]


class StallTest(unittest.TestCase):
    def test_a_long_gap_is_matched_with_a_stall_only_in_its_own_last_stretch(self):
        # Clicks 150 ms apart (delay 50); the third gap is 3 ms too long,
        # so its click came at 453000.
        walls = [0, 150_000, 300_200, 453_200]
        cases = [
            ("stall just before the late click", [(452_000, 1500)], True),
            ("stall over the whole late stretch", [(448_000, 6000)], True),
            ("stall long before it", [(100_000, 5000)], False),
            ("stall after the click", [(460_000, 5000)], False),
            ("no stall at all", [], False),
        ]
        for name, stalls, seen in cases:
            with self.subTest(name):
                found = spoiled_steps(walls, 50, stalls)
                self.assertEqual([2], [i for i, _, _ in found])
                self.assertEqual(3000, found[0][1])
                self.assertEqual(stalls[0] if seen else None, found[0][2])

    def test_gaps_within_the_limit_are_not_spoiled(self):
        self.assertEqual([], spoiled_steps([0, 100_900, 201_800], 0, [(50_000, 9000)]))

    def test_the_yardstick_log_keeps_its_stalls_and_drops_a_cut_last_line(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "wake.txt")
            with open(path, "w") as f:
                f.write("1000 40\n2000 1800\n3000 1000\n4000 25")  # the last line cut while written
            late, stalls = read_wake(path)
        self.assertEqual([40, 1800, 1000], late)
        self.assertEqual([(2000, 1800)], stalls)


class IdealGoalTest(unittest.TestCase):
    def run_of(self, ours, ideal):
        return {"fire": ours, "ideal": {"priority": "SCHED_FIFO 10", "fire": ideal}}

    def test_goal_by_case(self):
        close = firings(*([300] * 400))
        cases = [
            ("within 0.2 ms", self.run_of(close, firings(*([200] * 400))), True, None),
            ("0.3 ms behind at p50", self.run_of(close, firings(*([0] * 400))), False, "p50 +0.30 ms"),
            ("too few firings", self.run_of(close[:399], firings(*([200] * 400))), False, "too few firings"),
            ("an early firing", self.run_of(firings(-5, *([300] * 399)), firings(*([200] * 400))), False, "1 early"),
            ("no ideal", {"fire": close, "ideal": None}, False, "no ideal clicker"),
        ]
        for name, run, met, why in cases:
            with self.subTest(name):
                _, ok, figure = lanes.ideal_goal("X11", run)
                self.assertEqual(met, ok)
                if why:
                    self.assertIn(why, figure)

    def test_only_lanes_with_firings_are_reported_and_a_new_lane_is_one_entry(self):
        results = {"timing": {"ours": {"fire": firings(1)}}, "wayland": {"sway": {"fire": []},
                                                                         "kde63-libei": {"fire": firings(2)}}}
        self.assertEqual(["x11", "kde63-libei"], [key for key, _, _, _ in lanes.lanes_in(results)])


if __name__ == "__main__":
    unittest.main()
