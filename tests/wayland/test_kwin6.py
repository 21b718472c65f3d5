"""The program on a headless KDE Plasma 6 desktop (KWin with two outputs and
its default edge barrier between them, the real desktop portal with KDE's
backend, no screen casts): its clicks through libei on both outputs, exact
even where they cross from one output to the other; F1 and F2 through the
desktop's global shortcuts, also after a restart; a refused approval; KWin
ending. The harness presses keys and moves the pointer through a
remote-desktop session of its own, also through libei."""

import json
import os
import re
import select
import unittest

from kwin6session import OUTPUTS, KWin6Session, kwin_major
from swaysession import LaneTestCase, fail_if_ended, wait_until
from test_kwin import label_redraws
from test_sway import NO_POINTER_TITLE, TITLE, Recorder, program_exe, tool_exe

KEY_F1, KEY_F2 = 59, 60  # evdev
CAPTURE_TITLE = "  正在执行获取坐标位置..."
# A window's title as the program sets it, seen in its protocol log (both
# libwayland's formats: xdg_toplevel@38 and xdg_toplevel#38).
SET_TITLE = re.compile(r'(xdg_toplevel[@#]\d+)\.set_title\("(.*)"\)$')
# Every corner of both outputs, each click on the other output than the one
# before, so that every one crosses the edge between them, and a point
# inside each.
POINTS = [(0, 0), (1280, 0), (1279, 719), (2559, 719), (0, 719), (2559, 0), (1279, 0), (1280, 719),
          (640, 360), (1920, 360)]


def list_text(points):
    return "".join(f"[{x},{y},0,]\r\n" for x, y in points)


@unittest.skipUnless(kwin_major() >= 6, "KWin 6 is not on this machine (the Debian 13 lane has it)")
class KWin6TestCase(LaneTestCase):
    session_class = KWin6Session

    def setUp(self):
        super().setUp()
        self.kwin = self.session
        self.kwin.grant("yes")
        # The harness's own session first: it also waits out KDE's portal
        # backend starting, which refuses sessions until it has found
        # KWin's protocols (a desktop's portal has started long before a
        # user starts the program).
        self.start_hands()

    def read_line(self, proc, timeout=30):
        ready, _, _ = select.select([proc.stdout], [], [], timeout)
        line = proc.stdout.readline() if ready else ""
        if not line:
            raise AssertionError(f"no answer from {proc.args}; see {self.folder}")
        return line

    def start_hands(self):
        self.hands = self.kwin.hands()
        outcome = json.loads(self.read_line(self.hands))
        self.assertEqual(0, outcome["response"], outcome)
        # One region per output, at the outputs' places.
        self.assertEqual(sorted([x, y, w, h] for _, w, h, x, y in OUTPUTS), sorted(outcome["regions"]))

    def tell_hands(self, line, answer):
        self.hands.stdin.write(line + "\n")
        self.hands.stdin.flush()
        self.assertEqual(answer + "\n", self.read_line(self.hands))

    def key(self, code):
        self.tell_hands(f"key {code}", "pressed")

    def start_program(self, points=POINTS, wait_window=True):
        """The program with a list of points, its protocol traffic in its log
        (which tells its window's titles)."""
        log = os.path.join(self.folder, "program.log")
        self.log_start = os.path.getsize(log) if os.path.exists(log) else 0
        path = self.kwin.user_file("list.txt")
        with open(path, "w", newline="") as f:
            f.write(list_text(points))
        self.program = self.kwin.spawn("program", [program_exe(self.kwin), "--list", path],
                                       env=dict(self.kwin.env, WAYLAND_DEBUG="client"))
        if wait_window:
            wait_until(lambda: fail_if_ended(self.program, self.folder) or TITLE in self.titles().values(),
                       what="the program's window")


    def titles(self):
        """{toplevel: its last title} since the program last started."""
        titles = {}
        with open(os.path.join(self.folder, "program.log"), "rb") as f:
            f.seek(self.log_start)
            for line in f.read().decode(errors="replace").splitlines():
                named = SET_TITLE.search(line)
                if named:
                    titles[named.group(1)] = named.group(2)
        return titles

    def action(self, name):
        return self.kwin.run([program_exe(self.kwin), name])

    def start_recorder(self):
        recorder = Recorder(self.kwin.user_file("clicks.log"))
        self.kwin.spawn("recorder", [tool_exe(self.kwin), "record", "--log", recorder.path])
        wait_until(lambda: ["ready"] in recorder.lines(), what="the recorder on both outputs")
        self.assertEqual([["output", *map(str, (x, y, w, h))] for _, w, h, x, y in OUTPUTS],
                         [l for l in recorder.lines() if l[0] == "output"])
        return recorder


class KWin6Test(KWin6TestCase):
    def test_clicks_land_exactly_across_outputs_with_the_edge_barrier_on(self):
        recorder = self.start_recorder()
        self.start_program()
        self.assertEqual(0, self.action("--run").returncode)
        wait_until(lambda: len(recorder.presses()) >= len(POINTS), what="every click")
        self.assertEqual(POINTS, [p[:2] for p in recorder.presses()])
        # The picker still shows the moment of the start: arming fires at once.
        self.assertEqual(0, self.action("--arm").returncode)
        wait_until(lambda: len(recorder.presses()) >= 2 * len(POINTS), what="the armed run's clicks")
        self.assertEqual(POINTS * 2, [p[:2] for p in recorder.presses()])

    def test_f1_and_f2_work_after_a_restart(self):
        recorder = self.start_recorder()
        points = [(300, 200), (1500, 500)]
        for start in (1, 2):
            with self.subTest(start=start):
                before = len(recorder.presses())
                self.start_program(points)
                # F1 reaches the program: it captures where the pointer can
                # be read, and says why not where it cannot.
                self.key(KEY_F1)
                wait_until(lambda: {NO_POINTER_TITLE, CAPTURE_TITLE} & set(self.titles().values()),
                           what="F1's answer in the title")
                # F2 arms the list, which fires at once.
                self.key(KEY_F2)
                wait_until(lambda: len(recorder.presses()) >= before + 2, what="the run F2 armed")
                self.assertEqual(points, [p[:2] for p in recorder.presses()[before:]])
                self.program.kill()
                self.program.wait()

    def test_a_refused_approval_ends_the_program_with_a_reason(self):
        self.kwin.grant("no")
        self.start_program(wait_window=False)
        wait_until(lambda: self.program.poll() is not None, what="the program's end")
        self.assertGreater(self.program.returncode, 0)
        # KDE answers a refusal as the user's cancelling.
        with open(os.path.join(self.folder, "program.log"), errors="replace") as f:
            self.assertIn("The remote control of this desktop was cancelled, so clickreplay cannot click.", f.read())

    def test_program_ends_with_kwin(self):
        self.start_program()
        self.kwin.kwin.terminate()
        wait_until(lambda: self.program.poll() is not None, what="the program's end")
        self.assertGreater(self.program.returncode, 0)


# The pointer's place on KDE comes from a KWin script of the program's own:
# no screen cast, which this KWin (without a GPU) could not make anyway.
class PointerCaptureTest(KWin6TestCase):
    def test_captured_points_click_exactly(self):
        recorder = self.start_recorder()
        points = [(100, 100), (2500, 700), (1280, 0), (1279, 719)]
        self.start_program([])
        log = os.path.join(self.folder, "program.log")
        for x, y in points:
            # A capture takes the program's last reading, which follows a
            # move by a few ms: it waits until the label shows a new one.
            before = label_redraws(log)
            self.tell_hands(f"move {x} {y}", "moved")
            wait_until(lambda: fail_if_ended(self.program, self.folder) or label_redraws(log) > before,
                       what=f"the program reading ({x}, {y})")
            self.assertEqual(0, self.action("--capture").returncode)
        self.assertEqual(0, self.action("--run").returncode)
        wait_until(lambda: len(recorder.presses()) >= len(points), what="every click")
        self.assertEqual(points, [p[:2] for p in recorder.presses()])


if __name__ == "__main__":
    unittest.main()
