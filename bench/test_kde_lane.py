"""The KDE lanes' part of the report: their rows land in their own lane of
the Goals table, judged by the step gaps and the ideal clicker.

    python3 -B -m unittest test_kde_lane     (in bench/)
"""

import unittest

import kde_lane
import lanes
import report

MACHINE = {"nproc": "2", "cpu": "?", "kernel": "?", "xvfb": "?", "qt": "?", "gcc": "?"}


def plasma_run(late_us, ideal_us, steps_us):
    return {"fire": [{"late_us": v} for v in late_us], "arm_us": [40_000], "client_us": [25_000],
            "ideal": {"priority": "normal", "fire": [{"late_us": v} for v in ideal_us]} if ideal_us else None,
            "steps_us": steps_us}


def goal_rows(results):
    """{(lane, goal): met} of the Goals table."""
    text = report.report(dict(results, machine=MACHINE), {}, "bash bench/run.sh", "")
    table = text.split("## Goals\n", 1)[1]
    rows = [line.split(" | ") for line in table.splitlines() if line.startswith("| ") and "---" not in line]
    return {(lane.lstrip("| "), goal): met for lane, goal, met, *_ in rows[1:]}


class PlasmaReportTest(unittest.TestCase):
    def test_every_plasma_lane_is_a_lane_of_the_report(self):
        titles = [title for _, title, _, _ in lanes.LANES]
        for key, title, _, _ in kde_lane.PLASMA_LANES:
            with self.subTest(key):
                self.assertIn(title, titles)
                self.assertEqual(("wayland", key), next(path for k, t, path, _ in lanes.LANES if t == title))

    def test_step_gaps_and_the_ideal_judged_in_the_lanes_own_rows(self):
        title = kde_lane.PLASMA_LANES[0][1]
        steps = {"0": [300, 900], "50": [400, 1500], "280": [200, 100]}
        rows = goal_rows({"wayland": {"kde527": plasma_run([500] * 400, [400] * 400, steps)}})
        self.assertEqual("yes", rows[(title, "Step gap: excess p99 ≤ 1 ms, delay 0 (ours)")])
        self.assertEqual("**no**", rows[(title, "Step gap: excess p99 ≤ 1 ms, delay 50 (ours)")])
        self.assertEqual("yes", rows[(title, "Step gap: excess p99 ≤ 1 ms, delay 280 (ours)")])
        ideal = [met for (lane, goal), met in rows.items() if lane == title and "ideal clicker" in goal]
        self.assertEqual(["yes"], ideal)
        self.assertFalse([lane for lane, _ in rows if lane != title])

    def test_a_lane_without_its_ideal_is_reported_and_not_met(self):
        title = kde_lane.PLASMA_LANES[1][1]
        rows = goal_rows({"wayland": {"kde63-libei": plasma_run([500] * 400, None, {"0": [300, 200]})}})
        ideal = [met for (lane, goal), met in rows.items() if lane == title and "ideal clicker" in goal]
        self.assertEqual(["**no**"], ideal)

    def test_the_d_bus_path_is_said_to_fail_only_where_it_did(self):
        title, heading, way = kde_lane.PLASMA_LANES[1][1:]
        for probe, said in [({"clicked": False, "said": "no screen cast"}, "could not click"),
                            ({"clicked": True}, "clicked here too"), (None, None)]:
            with self.subTest(probe=probe):
                text, _ = kde_lane.plasma_section(dict(plasma_run([500], None, {}), dbus_path=probe), title,
                                                  heading, way)
                self.assertEqual(said is not None, "CLICKREPLAY_INPUT_PATH=dbus" in text)
                if said:
                    self.assertIn(said, text)
                    self.assertEqual("no screen cast" in str(probe), "no screen cast" in text)


class Follow:
    """A Follow call as the bus log gives it."""
    def __init__(self, us, following):
        self.us, self.call, self.member, self.args = us, True, "Follow", [f"boolean {str(following).lower()}"]


class HoldTest(unittest.TestCase):
    def test_the_hold_around_each_moment(self):
        # Two firings at 10 s and 20 s; the second's hold came after its moment.
        log = [Follow(1_000, True), Follow(9_955_000, False), Follow(10_004_000, True),
               Follow(20_010_000, False), Follow(20_013_000, True)]
        cases = [(10_000_000, {"held_before_us": 45_000, "followed_after_us": 4_000}),
                 (20_000_000, {"held_before_us": None, "followed_after_us": 13_000}),
                 (30_000_000, {"held_before_us": None, "followed_after_us": None})]
        for fire_us, expected in cases:
            with self.subTest(fire_us=fire_us):
                self.assertEqual(expected, kde_lane.hold_around(log, fire_us))

    def test_the_report_says_at_how_many_firings_it_held(self):
        fire = [{"held_before_us": 45_000, "followed_after_us": 4_000},
                {"held_before_us": None, "followed_after_us": 13_000}, {}]
        [line] = kde_lane.hold_lines(fire)
        self.assertIn("at 1 of 2 firings (45.00 ms before it", line)
        self.assertEqual([], kde_lane.hold_lines([{}]))


if __name__ == "__main__":
    unittest.main()
