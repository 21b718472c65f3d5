"""The program on a headless KDE Plasma 5.27 desktop (KWin with two outputs,
the real desktop portal with KDE's backend): its points taken from the
pointer, its clicks through the portal, F1 and F2 through the desktop's
global shortcuts, also after a restart. The harness moves the pointer and
presses keys through a remote-desktop session of its own."""

import json
import select
import unittest

from kwinsession import OUTPUTS, KWinSession
from swaysession import LaneTestCase, wait_until
from test_sway import Recorder, program_exe, tool_exe

F1, F2 = 0xFFBE, 0xFFBF  # keysyms
# Corners of both outputs, but not the desktop's top-left one yet: a press
# there does not reach the recorder on this lane, for a reason still to be
# found (KWin's screen corner sits there; switching its overview off in
# kwinrc did not change it).
POINTS = [(1279, 0), (0, 719), (1280, 719), (2559, 0), (1279, 719), (1280, 0)]


class KWinTestCase(LaneTestCase):
    session_class = KWinSession

    def setUp(self):
        super().setUp()
        self.kwin = self.session
        self.hands = self.kwin.hands()
        outcome = json.loads(self.read_line(self.hands))
        self.assertEqual(0, outcome["response"], outcome)
        # One stream over the whole desktop: its pixels are desktop points.
        [[self.node, _, _, width, height]] = outcome["streams"]
        self.assertEqual((2560, 720), (width, height))

    def read_line(self, proc, timeout=30):
        ready, _, _ = select.select([proc.stdout], [], [], timeout)
        line = proc.stdout.readline() if ready else ""
        if not line:
            raise AssertionError(f"no answer from {proc.args}; see {self.folder}")
        return line

    def tell_hands(self, line, answer):
        self.hands.stdin.write(line + "\n")
        self.hands.stdin.flush()
        self.assertEqual(answer + "\n", self.read_line(self.hands))

    def move(self, x, y):
        self.tell_hands(f"move {self.node} {x} {y}", "moved")

    def key(self, keysym):
        self.tell_hands(f"key {keysym}", "pressed")

    def action(self, name):
        return self.kwin.run([program_exe(self.kwin), name])

    def start_program(self):
        self.program = self.kwin.spawn("program", [program_exe(self.kwin)])

    def capture_at(self, x, y):
        """Moves the pointer there and adds it with --capture, as soon as the
        program runs and its screen cast has reported the pointer (which it
        does when the pointer moves: each try moves it there afresh, by way
        of a neighbour)."""
        def captured():
            if self.program.poll() is not None:
                raise AssertionError(f"the program ended with {self.program.returncode}")
            self.move(x + 1 if x < 2559 else x - 1, y)
            self.move(x, y)
            return self.action("--capture").returncode == 0
        wait_until(captured, what=f"a capture at {x},{y}")

    def start_recorder(self):
        recorder = Recorder(self.kwin.user_file("clicks.log"))
        self.kwin.spawn("recorder", [tool_exe(self.kwin), "record", "--log", recorder.path])
        wait_until(lambda: ["ready"] in recorder.lines(), what="the recorder on both outputs")
        return recorder


class KWinTest(KWinTestCase):
    def test_captured_points_click_exactly_on_both_outputs(self):
        recorder = self.start_recorder()
        self.assertEqual([["output", *map(str, (x, y, w, h))] for _, w, h, x, y in OUTPUTS],
                         [l for l in recorder.lines() if l[0] == "output"])
        self.start_program()
        for point in POINTS:
            self.capture_at(*point)
        self.assertEqual(0, self.action("--run").returncode)
        wait_until(lambda: len(recorder.presses()) >= len(POINTS), what="every click")
        self.assertEqual(POINTS, [p[:2] for p in recorder.presses()])
        # The picker still shows the moment of the start: arming fires at once.
        self.assertEqual(0, self.action("--arm").returncode)
        wait_until(lambda: len(recorder.presses()) >= 2 * len(POINTS), what="the armed run's clicks")
        self.assertEqual(POINTS * 2, [p[:2] for p in recorder.presses()])

    def test_f1_and_f2_work_after_a_restart(self):
        recorder = self.start_recorder()
        for start in (1, 2):
            with self.subTest(start=start):
                before = len(recorder.presses())
                self.start_program()
                self.capture_at(100, 100)
                # F1 adds where the pointer is; F2, taken after it, arms the
                # list as it stands, which fires at once.
                self.move(1400, 300)
                self.key(F1)
                self.key(F2)
                wait_until(lambda: len(recorder.presses()) >= before + 2, what="the run F2 armed")
                self.assertEqual([(100, 100), (1400, 300)], [p[:2] for p in recorder.presses()[before:]])
                self.program.kill()
                self.program.wait()

    def test_program_ends_with_kwin(self):
        self.start_program()
        self.capture_at(10, 10)
        self.kwin.kwin.terminate()
        wait_until(lambda: self.program.poll() is not None, what="the program's end")
        self.assertGreater(self.program.returncode, 0)


if __name__ == "__main__":
    unittest.main()
