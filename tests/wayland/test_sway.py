"""The program on a headless sway with two outputs: clicks through its
virtual pointer, worked through the action commands, as a user of such a
desktop would bind them to keys."""

import os
import unittest

from swaysession import OUTPUTS, LaneTestCase, SwaySession, fail_if_ended, wait_until

APP_ID = "org.clickreplay.ClickReplay"
TITLE = " Vantri  Olmsquay"
DONE_TITLE = "Torvan 专用  Vantri"
F2_TITLE = "  已经开始执行脚本..."
NO_POINTER_TITLE = "This desktop does not let clickreplay read the pointer"
LIST_BOX_CENTRE = (15 + 148, 73 + 88)  # client coordinates
CROSSHAIR_CENTRE = (7 + 15, 10 + 15)
WINDOW_W, WINDOW_H = 440, 287
BTN_LEFT = 272

# x, y, delay: a corner of each output and a point inside each.
STEPS = [(200, 150, 0), (1600, 400, 300), (1280, 0, 0), (1279, 719, 0)]
LIST = ["[200,150,0,]", "[1600,400,300,]", "[1280,0,0,]", "[1279,719,0,]"]


def program_exe(session):
    """The program, as the session's user runs it."""
    return session.runnable(os.environ.get("CLICKREPLAY_EXE") or "clickreplay")


def tool_exe(session):
    """The tests' Wayland client, as the session's user runs it."""
    return session.runnable(os.environ.get("WL_TOOL") or "wl_tool")


class Recorder:
    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path) as f:
                return [line.split() for line in f.read().splitlines()]
        except FileNotFoundError:
            return []

    def presses(self):
        return [(int(l[2]), int(l[3]), int(l[4])) for l in self.lines()
                if l[0] == "ButtonPress" and int(l[1]) == BTN_LEFT]


class SwayTestCase(LaneTestCase):
    session_class = SwaySession

    def setUp(self):
        super().setUp()
        self.sway = self.session
        # The tests' own pointer, made well before it is used.
        self.pointer = self.sway.spawn_piped("pointer", [tool_exe(self.sway), "pointer"])
        self.assertEqual("ready\n", self.pointer.stdout.readline())

    def start_program(self):
        env = dict(self.sway.env)
        if os.environ.get("WAYLAND_DEBUG"):  # the program's protocol traffic into its log
            env["WAYLAND_DEBUG"] = os.environ["WAYLAND_DEBUG"]
        self.program = self.sway.spawn("program", [program_exe(self.sway)], env=env)
        # Floating windows are centred on the first output once their size is
        # known; clicks into the window wait for that.
        _, width, height, _, _ = OUTPUTS[0]
        settled = ((width - WINDOW_W) // 2, (height - WINDOW_H) // 2, WINDOW_W, WINDOW_H)
        return wait_until(lambda: fail_if_ended(self.program) or self._window_at(settled),
                          what=f"the program's window at {settled}")

    def _window_at(self, place):
        window = self.sway.window(APP_ID)
        return window if window and tuple(window[2:]) == place else None


    def title(self):
        window = self.sway.window(APP_ID)
        return window[1] if window else None

    def action(self, name):
        return self.sway.run([program_exe(self.sway), name])

    def click(self, x, y, button="left"):
        self.pointer.stdin.write(f"click {x} {y} {button}\n")
        self.pointer.stdin.flush()
        self.assertEqual("clicked\n", self.pointer.stdout.readline())

    def click_crosshair_until_told(self, window):
        """Clicks the crosshair until the title says the pointer cannot be
        read: a window that has just appeared may not take clicks yet, and
        each click only sets that title again."""
        point = (window[2] + CROSSHAIR_CENTRE[0], window[3] + CROSSHAIR_CENTRE[1])

        def attempt():
            self.click(*point)
            try:
                return wait_until(lambda: self.title() == NO_POINTER_TITLE, deadline=1)
            except AssertionError:
                return None
        wait_until(attempt, what="the title saying why")

    def type_list(self, window, lines):
        """Pastes the lines into the empty list box with the middle button,
        from the primary selection: the tests' pointer is there from the
        start, while a keyboard made for the occasion loses its first keys."""
        # wl-copy stays behind to serve the selection (until the compositor
        # goes), so its output goes to a log rather than a pipe.
        self.click_crosshair_until_told(window)  # the window takes clicks
        copy = self.sway.spawn("wl-copy", ["wl-copy", "--primary", "\n".join(lines)])
        self.assertEqual(0, copy.wait(timeout=15))
        self.click(window[2] + LIST_BOX_CENTRE[0], window[3] + LIST_BOX_CENTRE[1], "middle")

    def start_recorder(self):
        recorder = Recorder(self.sway.user_file("clicks.log"))
        self.sway.spawn("recorder", [tool_exe(self.sway), "record", "--log", recorder.path])
        wait_until(lambda: ["ready"] in recorder.lines(), what="the recorder on both outputs")
        return recorder


class SwayTest(SwayTestCase):
    def test_run_and_arm_click_exactly_on_both_outputs(self):
        window = self.start_program()
        self.assertEqual(TITLE, window[1])
        self.type_list(window, LIST)
        recorder = self.start_recorder()
        self.assertEqual([["output", *map(str, (x, y, w, h))] for _, w, h, x, y in OUTPUTS],
                         [l for l in recorder.lines() if l[0] == "output"])

        self.assertEqual(0, self.action("--run").returncode)
        wait_until(lambda: self.title() == DONE_TITLE, what="the completion title")
        presses = wait_until(lambda: len(recorder.presses()) >= len(STEPS) and recorder.presses(),
                             what="every click")
        self.assertEqual([(x, y) for x, y, _ in STEPS], [p[:2] for p in presses])

        # The picker still shows the moment of the start: arming fires at once.
        self.assertEqual(0, self.action("--arm").returncode)
        wait_until(lambda: len(recorder.presses()) >= 2 * len(STEPS), what="the armed run's clicks")
        self.assertEqual([(x, y) for x, y, _ in STEPS] * 2, [p[:2] for p in recorder.presses()])
        self.assertEqual(0, self.action("--disarm").returncode)
        self.assertIsNone(self.program.poll())

    def test_capture_says_the_pointer_cannot_be_read(self):
        for how in ("--capture", "crosshair"):
            with self.subTest(how):
                window = self.start_program()
                if how == "crosshair":
                    self.click_crosshair_until_told(window)
                else:
                    result = self.action(how)
                    self.assertEqual((1, ["clickreplay added no point: this desktop does not let it read the "
                                          "pointer."]), (result.returncode, result.stderr.splitlines()))
                    wait_until(lambda: self.title() == NO_POINTER_TITLE, what="the title saying why")
                self.program.kill()
                self.program.wait()
                wait_until(lambda: not self.sway.window(APP_ID), what="the window gone")

    def test_actions_without_an_instance_say_so(self):
        for name in ("--run", "--arm", "--disarm", "--capture"):
            with self.subTest(name):
                result = self.action(name)
                self.assertEqual(1, result.returncode)
                self.assertRegex(result.stderr, rf"^clickreplay is not running on this display, so {name} .*\n$")

    def test_forced_input_that_cannot_work_says_what_is_missing(self):
        cases = {
            "--input=portal": r"RemoteDesktop portal",
            "--input=x11": r"needs an X11 display",
        }
        for argument, reason in cases.items():
            with self.subTest(argument):
                result = self.sway.run([program_exe(self.sway), argument])
                self.assertEqual(1, result.returncode)
                lines = result.stderr.splitlines()
                self.assertEqual(1, len(lines), result.stderr)
                self.assertRegex(lines[0], reason)

    def test_program_ends_with_the_compositor(self):
        self.start_program()
        self.sway.sway.terminate()
        code = wait_until(lambda: self.program.poll() is not None, what="the program's end")
        self.assertTrue(code)
        self.assertGreaterEqual(self.program.returncode, 0, "killed by a signal")


if __name__ == "__main__":
    unittest.main()
