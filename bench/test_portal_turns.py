"""The turns of ours and the ideal clicker on the lanes worked through action
commands, on a lane of its own with a virtual clock: who fires when, which
firings count, and which are skipped or left out.

    python3 -B -m unittest test_portal_turns     (in bench/)
"""

import unittest
from unittest import mock

import portal_turns

TARGET = (1500, 300)


class Clock:
    def __init__(self):
        self.now = 1_000_000.0

    def time(self):
        return self.now

    def sleep(self, seconds):
        self.now += max(0.0, seconds)


class FakeLane:
    """The program clicks 5 ms after the moment its advance says, T0 being
    T0 s; the ideal 3 ms after its own. mishaps: per set-up (in order) "slow"
    (the set-up overruns), "early" (the click comes at the arming) or "none"
    (no click)."""

    T0 = 999_990

    def __init__(self, clock, mishaps=()):
        self.clock, self.mishaps = clock, list(mishaps)
        self.clicks, self.armed, self.disarmed, self.runs = [], [], 0, 0
        self.mishap = None

    def record(self, name):
        pass

    def stop_recorder(self):
        pass

    def park(self):
        pass

    def presses(self):
        return [(*TARGET, us) for us in sorted(self.clicks) if us <= self.clock.now * 1e6]

    def wait_press(self, before, deadline=15):
        later = sorted(self.clicks)[before:]
        if not later:
            raise AssertionError("no click")
        self.clock.now = max(self.clock.now, later[0] / 1e6)
        return later[0]

    def set_advance(self, advance):
        self.mishap = self.mishaps.pop(0) if self.mishaps else None
        # "slow": past the time to tell an ideal that goes first, not yet
        # past ours' arming when it goes first.
        self.clock.sleep(0.2 + (2.1 if self.mishap == "slow" else 0))
        self.moment_us = (self.T0 * 1000 - advance) * 1000

    def arm(self):
        started = int(self.clock.now * 1e6)
        if self.mishap == "early":
            self.clicks.append(started + 2000)
        elif self.mishap != "none":
            self.clicks.append(self.moment_us + 5000)
        self.armed.append(started)
        return started, started + 3000

    def disarm(self):
        self.disarmed += 1

    def runs_done(self):
        return self.runs

    def finish_run(self, done):
        self.runs += 1

    def chain(self, after_us):
        return {"press": after_us + 100}


class FakeClicker:
    def __init__(self, lane):
        self.lane, self.told = lane, []

    def fire_in_turn(self, moment_us, x, y, quiet_ms, rng):
        if self.lane.clock.now * 1e6 > moment_us - 150_000:
            raise RuntimeError("the ideal clicker was told its moment too late")
        self.told.append(moment_us)
        self.lane.clicks.append(moment_us + 3000)
        self.lane.clock.now = max(self.lane.clock.now, moment_us / 1e6 + quiet_ms / 1000)
        return {"woke_us": 10, "done_us": 200}


def run(firings, mishaps=(), ideal=True):
    clock = Clock()
    lane = FakeLane(clock, mishaps)
    clicker = FakeClicker(lane) if ideal else None
    with mock.patch("time.time", clock.time), mock.patch("time.sleep", clock.sleep):
        got = portal_turns.fire_in_turns(lane, clicker, TARGET, firings, FakeLane.T0, [1.0], seeds=(1, 2, 3),
                                         describe=lambda fire_us: {"noted": fire_us})
    return lane, got


class TurnsTest(unittest.TestCase):
    def test_each_turn_fires_both_a_gap_apart_in_the_drawn_order(self):
        lane, (fire, ideal, skipped, left_out) = run(40)
        self.assertEqual((40, 40, 0, []), (len(fire), len(ideal), skipped, left_out))
        for ours, theirs in zip(fire, ideal):
            self.assertEqual(5000, ours["late_us"])
            self.assertEqual(3000, theirs["late_us"])
            self.assertEqual(ours["fire_us"], ours["noted"])
            self.assertNotEqual(ours["first"], theirs["first"])
            self.assertEqual(portal_turns.GAP_US, abs(theirs["fire_us"] - ours["fire_us"]))
            self.assertEqual(theirs["first"], theirs["fire_us"] < ours["fire_us"])
            self.assertEqual({"press": 100 - 1000}, theirs["bus_us"])
            self.assertGreaterEqual(ours["armed_before_us"], 250_000)
        # Each goes first about as often.
        self.assertTrue(10 <= sum(f["first"] for f in fire) <= 30)

    def test_a_turn_spoiled_by_its_set_up_is_skipped_and_an_odd_click_left_out(self):
        # The seeds have the ideal go first in the first turn, ours in the second.
        cases = [("slow, ideal first", ["slow"], 1, 0), ("slow, ours first", [None, "slow"], 1, 0),
                 ("early", ["early"], 0, 1), ("no click", [None, "none"], 0, 1)]
        for name, mishaps, skipped, left in cases:
            with self.subTest(name):
                lane, (fire, ideal, got_skipped, left_out) = run(3, mishaps)
                self.assertEqual((3, skipped, left), (len(fire), got_skipped, len(left_out)))
                self.assertEqual(1 if "none" in mishaps else 0, lane.disarmed)
                # Only a turn in which ours counts keeps the ideal's firing
                # after it; one before it was fired already.
                self.assertLessEqual(len(ideal), len(fire) + 1)

    def test_without_an_ideal_ours_fires_alone(self):
        lane, (fire, ideal, skipped, left_out) = run(5, ideal=False)
        self.assertEqual((5, [], 0), (len(fire), ideal, skipped))
        self.assertTrue(all(f["first"] is None for f in fire))


if __name__ == "__main__":
    unittest.main()
