"""The benchmark's own judgement: which step gaps a stall of the machine
spoiled, and whether a lane met its ideal clicker's goal; which of the
program's click stamps belongs to which firing; each step of a click on the
portal's bus, as the GNOME lanes read it from the monitor; and the report's GNOME 48
section, whose two ways to click differ in what they measure.

    python3 -B -m unittest test_bench_logic     (in bench/)
"""

import os
import tempfile
import unittest

import lanes
import report
from bench import read_wake, spoiled_steps
from click_stamps import add_click_stamps
from gnome_lane import BusLog, bus_messages, press_chain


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


class ClickStampTest(unittest.TestCase):
    def test_each_firing_takes_the_first_click_begun_near_its_moment(self):
        log = "\n".join([
            "wl_display@1.sync(new id wl_callback@3)",  # the rest of the log is left alone
            "click-stamp 939000 939400",   # an earlier click, 61 ms before the first moment
            "click-stamp 1000120 1001900",
            "click-stamp 1000500 1002000",  # a second step of the same run
            "click-stamp 5000000 5000900",  # an early click still counts as the firing's
            "click-stamp 4999000 4999001 extra",
        ]) + "\n"
        fire = [{"fire_us": 1_000_000}, {"fire_us": 3_000_000}, {"fire_us": 5_000_020}]
        add_click_stamps(fire, log)
        self.assertEqual([120, None, -20], [f.get("woke_us") for f in fire])
        self.assertEqual([1900, None, 880], [f.get("done_us") for f in fire])


# What dbus-monitor logs of one click of ours (:1.25) through the portal
# (:1.11), its backend (:1.14) and mutter (:1.6), after one of the ideal's
# (:1.27) and a call of the lane's own (:1.8) straight to mutter.
CLICK_ON_THE_BUS = """\
method call time=2.000000 sender=:1.27 -> destination=org.freedesktop.portal.Desktop serial=5 path=/org/freedesktop/portal/desktop; interface=org.freedesktop.portal.RemoteDesktop; member=NotifyPointerMotionAbsolute
   uint32 62
method call time=2.001000 sender=:1.11 -> destination=:1.14 serial=40 path=/org/freedesktop/portal/desktop; interface=org.freedesktop.impl.portal.RemoteDesktop; member=NotifyPointerMotionAbsolute
method call time=2.500000 sender=:1.8 -> destination=org.gnome.Mutter.RemoteDesktop serial=9 path=/org/gnome/Mutter/RemoteDesktop/Session/u1; interface=org.gnome.Mutter.RemoteDesktop.Session; member=NotifyPointerMotionAbsolute
method call time=3.000000 sender=:1.25 -> destination=org.freedesktop.portal.Desktop serial=7 path=/org/freedesktop/portal/desktop; interface=org.freedesktop.portal.RemoteDesktop; member=NotifyPointerMotionAbsolute
method call time=3.001400 sender=:1.11 -> destination=:1.14 serial=41 path=/org/freedesktop/portal/desktop; interface=org.freedesktop.impl.portal.RemoteDesktop; member=NotifyPointerMotionAbsolute
method return time=3.001500 sender=:1.11 -> destination=:1.25 serial=42 reply_serial=7
method call time=3.001700 sender=:1.25 -> destination=org.freedesktop.portal.Desktop serial=8 path=/org/freedesktop/portal/desktop; interface=org.freedesktop.portal.RemoteDesktop; member=NotifyPointerButton
   int32 272
   uint32 1
method call time=3.002000 sender=:1.11 -> destination=:1.14 serial=43 path=/org/freedesktop/portal/desktop; interface=org.freedesktop.impl.portal.RemoteDesktop; member=NotifyPointerButton
   int32 272
   uint32 1
method return time=3.002100 sender=:1.11 -> destination=:1.25 serial=44 reply_serial=8
method call time=3.002300 sender=:1.14 -> destination=:1.6 serial=12 path=/org/gnome/Mutter/RemoteDesktop/Session/u2; interface=org.gnome.Mutter.RemoteDesktop.Session; member=NotifyPointerButton
   int32 272
   boolean true
"""


class PressChainTest(unittest.TestCase):
    def test_each_step_of_a_click_and_the_portals_idle_time_before_it(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bus.log")
            with open(path, "w") as f:
                f.write(CLICK_ON_THE_BUS)
            chain = press_chain(bus_messages(path), 2_900_000)
        self.assertEqual({"portal_busy": 2_001_000, "motion": 3_000_000, "motion_forwarded": 3_001_400,
                          "press": 3_001_700, "answered": 3_002_100, "forwarded": 3_002_000,
                          "to_mutter": 3_002_300}, chain)


    def test_a_log_read_while_it_grows_gives_the_same_way(self):
        # Cut inside a header line and between a press call and its
        # arguments: what a reading takes must not lose or misread either.
        press = CLICK_ON_THE_BUS.index("member=NotifyPointerButton") + len("member=NotifyPointerButton\n")
        cuts = [CLICK_ON_THE_BUS.index("sender=:1.11 -> destination=:1.14 serial=41"), press,
                press + len("   int32 272\n"), len(CLICK_ON_THE_BUS)]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bus.log")
            bus, start, chains = BusLog(path), 0, []
            for cut in cuts:
                with open(path, "a") as f:
                    f.write(CLICK_ON_THE_BUS[start:cut])
                start = cut
                chains.append(press_chain(bus.read(), 2_900_000))
            whole = press_chain(bus_messages(path), 2_900_000)
        # Before the press, and with the press's "uint32 1" still to come:
        # no press yet.
        self.assertEqual([None, None], chains[:2])
        self.assertEqual(whole, chains[-1])
        self.assertEqual(3_002_300, whole["to_mutter"])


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


class Gnome48ReportTest(unittest.TestCase):
    @staticmethod
    def run_of(ours, ideal, over_the_bus):
        def bus(late):
            steps = ("motion", "press", "answered", "forwarded", "to_mutter")
            return {step: late // 2 for step in steps} if over_the_bus else None
        fire = [{"late_us": v, "bus_us": bus(v), "title_before_us": -300_000, "title_after_us": 200_000}
                for v in ours]
        return {"arm_us": [50_000], "client_us": [8_000], "fire": fire, "versions": {"mutter": "48.4"}, "windows_made": 1,
                "ideal": {"priority": "normal", "fire": [dict(f, late_us=v) for f, v in zip(fire, ideal)]}
                if ideal else None}

    def test_both_ways_side_by_side_each_with_its_ideal(self):
        # Clicks through libei have no way over the bus; the D-Bus run here
        # had no ideal clicker.
        wayland = {"gnome48-libei": self.run_of([1000, 2000, 3000], [500, 600, 700], over_the_bus=False),
                   "gnome48-dbus": self.run_of([4000, 4000], None, over_the_bus=True)}
        text = report.gnome48_section(wayland)
        self.assertIn("| libei | 3 | 2.00 | 3.00 | 3 | 0.60 | 0.70 |", text)
        self.assertIn("| D-Bus calls | 2 | 4.00 | 4.00 | 0 | – | – |", text)
        self.assertIn("mutter 48.4", text)
        self.assertIn("Where the GNOME 48 lane's (D-Bus calls) lateness arises", text)
        lane_text, goals = lanes.section({"wayland": wayland}, {})
        self.assertIn("### GNOME 48 (libei)", lane_text)
        self.assertEqual(["GNOME 48 (libei)", "GNOME 48 (RemoteDesktop portal, D-Bus calls)"],
                         [goal.split(": ")[0] for goal, _, _ in goals])

    def test_no_section_without_a_gnome48_run(self):
        self.assertEqual("", report.gnome48_section({"gnome": self.run_of([1000], [500], over_the_bus=True)}))


if __name__ == "__main__":
    unittest.main()
