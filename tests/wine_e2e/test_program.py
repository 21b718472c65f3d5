"""clickreplay.exe under Wine, driven from outside like a user would.

Wine limits that shape these tests:
- RegisterHotKey fires only while a Wine window has the keyboard focus, so
  F1 and F2 are pressed with the program's own window active (on Windows they
  work whichever application is active).
- Synthetic clicks reach only Wine windows, so the clicks are caught by the
  recorder, a Windows program of these tests.
"""

import os
import re
import subprocess
import unittest

from winesession import (ARMED_TITLE, CAPTURE_TITLE, CLEAR_BUTTON, DELAY_BOX, DONE_TITLE, ERROR_TITLE,
                         MAIN_TITLE, OUTER_H, OUTER_W, RUN_BUTTON, WineTestCase, wait_until)

# The recorder's place: clear of the program's window, which is centred.
RECORDER = (40, 40, 300, 200)
RECORDER_GEOMETRY = "{2}x{3}+{0}+{1}".format(*RECORDER)
RECORDER_LAST = (RECORDER[0] + RECORDER[2] - 1, RECORDER[1] + RECORDER[3] - 1)


def list_line(x, y, delay):
    return f"[{x},{y},{delay},]"


class StartupTest(WineTestCase):
    def test_window_title_size_place_and_first_texts(self):
        program = self.s.start_program()
        self.assertEqual(program.title(), MAIN_TITLE)
        # xdotool reads the same name (WM_NAME or _NET_WM_NAME).
        self.assertEqual(self.s.xdotool("getwindowname", program.window).rstrip("\n"), MAIN_TITLE)
        # Wine draws the frame itself: the X window is the outer frame.
        screen_w, screen_h = self.s.screen_size()
        self.assertEqual(self.s.geometry(program.window),
                         ((screen_w - OUTER_W) // 2, (screen_h - OUTER_H) // 2, OUTER_W, OUTER_H))

        texts = {text for _, _, text in program.texts()}
        for shown in ("执  行", "清  空", "停   止", "延时：", "拖动准星获取坐标",
                      "按下F1 获取坐标    按下F2  执行脚本", "280", "100"):
            self.assertIn(shown, texts)
        self.assertEqual(program.list_text(), "")

        # Kept for a look: the Chinese texts must be glyphs, not boxes.
        self.s.screenshot("screen.png")
        self.s.screenshot("window.png", crop=self.s.geometry(program.window))


class RunTest(WineTestCase):
    def assert_clicks(self, log, steps):
        """One press and one release per step, at its point, in order; each
        press at least the step's delay plus 100 ms after the one before."""
        points = [(x, y) for x, y, _ in steps]
        downs = wait_until(lambda: (lambda d: d if len(d) >= len(steps) else None)(log.clicks("down")),
                           what=f"{len(steps)} clicks at the recorder")
        wait_until(lambda: len(log.clicks("up")) >= len(steps), what="the releases")
        self.assertEqual([(x, y) for x, y, _ in downs], points)
        self.assertEqual([(x, y) for x, y, _ in log.clicks("up")], points)
        for n in range(1, len(steps)):
            gap = downs[n][2] - downs[n - 1][2]
            self.assertGreaterEqual(gap, max(steps[n - 1][2], 0) + 100,
                                    f"gap before click {n + 1} of {steps}")

    STEPS = [(60, 70, 250), (RECORDER[0], RECORDER[1], 0), (RECORDER_LAST[0], RECORDER_LAST[1], -5),
             (150, 130, 120)]

    def test_run_button_clicks_every_line_then_sets_the_title(self):
        log = self.s.start_recorder("recorder", RECORDER_GEOMETRY)
        program = self.s.start_program()
        titles = self.s.spy_titles(program.window)
        program.type_list([list_line(*step) for step in self.STEPS])

        program.click(RUN_BUTTON)
        wait_until(lambda: titles()[-1] == DONE_TITLE, what="the completion title")
        self.assert_clicks(log, self.STEPS)
        self.assertEqual(titles(), [MAIN_TITLE, DONE_TITLE])
        # The run leaves the list as it was.
        self.assertEqual(program.list_text(), "".join(list_line(*s) + "\r\n" for s in self.STEPS))

    def test_f2_arms_the_schedule_and_the_list_runs_at_once(self):
        # The picker still holds the moment the window was made, which is past
        # by now: the first tick of the schedule runs the list.
        steps = [(90, 100, 150), (200, 180, 0)]
        log = self.s.start_recorder("recorder", RECORDER_GEOMETRY)
        program = self.s.start_program()
        program.type_list([list_line(*step) for step in steps])
        titles = self.s.spy_titles(program.window)
        program.activate()  # Wine: hotkeys only while a Wine window has the focus

        self.s.key("F2")
        wait_until(lambda: titles()[-1] == DONE_TITLE, what="the completion title")
        self.assertEqual(titles(), [MAIN_TITLE, ARMED_TITLE, DONE_TITLE])
        self.assert_clicks(log, steps)


class HotkeyTest(WineTestCase):
    def test_f1_appends_the_pointer_position_with_the_delay_box_text(self):
        # Wine: the program reads the pointer only over Wine windows (over the
        # bare root it keeps the last position it saw), so the points lie on
        # the recorder's window.
        self.s.start_recorder("recorder", RECORDER_GEOMETRY)
        program = self.s.start_program()
        # Wine: hotkeys fire only while a Wine window has the focus.
        program.activate()
        self.s.move_pointer(123, 145)
        self.s.key("F1")
        wait_until(lambda: program.list_text() == "[123,145,280,]\r\n", what="the first captured line")
        # The title is set after the line is added: under load it can follow a moment later.
        wait_until(lambda: program.title() == CAPTURE_TITLE, what="the capture title")

        # A new delay text goes into the lines captured from then on.
        program.click(DELAY_BOX)
        self.s.key("ctrl+a", "BackSpace")
        self.s.xdotool("type", "--delay", 15, "50")
        self.s.move_pointer(*RECORDER_LAST)
        self.s.key("F1")
        wait_until(lambda: program.list_text() == "[123,145,280,]\r\n[339,239,50,]\r\n",
                   what="the second captured line")


class MalformedLineTest(WineTestCase):
    # list lines, position shown in the box, points clicked before it.
    CASES = [
        ("two fields: the line's own click happens first",
         ["[60,70,50,]", "[150,130,]", "[200,160,50,]"], 594, [(60, 70), (150, 130)]),
        ("one field: no click for it", ["[80,90,0,]", "[512]"], 534, [(80, 90)]),
        ("an empty line", ["[100,110,0,]", ""], 502, [(100, 110)]),
    ]

    def test_error_box_ends_only_the_run(self):
        log = self.s.start_recorder("recorder", RECORDER_GEOMETRY)
        program = self.s.start_program()
        titles = self.s.spy_titles(program.window)
        clicked = []
        for name, lines, position, points in self.CASES:
            with self.subTest(name):
                program.click(CLEAR_BUTTON)
                wait_until(lambda: program.list_text() == "", what="the list to be cleared")
                program.type_list(lines)
                listed = program.list_text()

                program.click(RUN_BUTTON)
                box = self.s.wait_window(f"^{ERROR_TITLE}$", what="the error box")
                box_texts = [text for cls, _, text in self.s.control_texts(ERROR_TITLE) if cls == "Static"]
                self.assertIn("运行时出错!\r\n\r\n错误代码：1\r\n\r\n错误信息：数组成员引用下标超出定义范围\r\n"
                              f"\r\n67186677, {position}\r\n", box_texts)
                if position == 594:
                    self.s.screenshot("error-box.png")
                clicked += points
                wait_until(lambda: len(log.clicks()) >= len(clicked), what="the clicks before the bad line")

                # The box must have the focus: Return in the list box would
                # add a line.
                self.s.focus(box)
                self.s.key("Return")
                wait_until(lambda: not self.s.find_windows(f"^{ERROR_TITLE}$"), what="the box to close")
                self.assertIsNone(program.proc.poll(), "the program ended")
                self.assertEqual(program.list_text(), listed)
                self.assertEqual(self.s.geometry(program.window)[2:], (440, 287))

        # Still at work: a capture goes through the window's thread, after any
        # click a run could still have made.
        program.activate()
        self.s.move_pointer(300, 90)
        self.s.key("F1")
        # The list is found under the window's title, which the capture
        # changes: read it once the title has changed.
        wait_until(lambda: program.title() == CAPTURE_TITLE, what="the capture title")
        wait_until(lambda: program.list_text().endswith("[300,90,280,]\r\n"), what="a capture")
        self.assertEqual([(x, y) for x, y, _ in log.clicks()], clicked)
        self.assertNotIn(DONE_TITLE, titles())


class CloseTest(WineTestCase):
    def test_escape_ends_the_program_with_exit_code_0(self):
        for busy in (False, True):
            with self.subTest("in the middle of a run" if busy else "idle"):
                program = self.s.start_program()
                if busy:
                    log = self.s.start_recorder(f"recorder-{busy}", RECORDER_GEOMETRY)
                    program.type_list(["[60,70,60000,]", "[150,130,0,]"])
                    program.click(RUN_BUTTON)
                    wait_until(lambda: log.clicks(), what="the first click of the run")
                program.activate()
                self.s.key("Escape")
                self.assertEqual(program.proc.wait(timeout=30), 0)
                self.assertFalse(self.s.find_windows(f"^{MAIN_TITLE}$"))
                if busy:
                    self.assertEqual(len(log.clicks()), 1)


class CommandLineTest(WineTestCase):
    """Started from a console with options, the program answers on the
    handles it was given and exits, without a window."""

    def run_exe(self, *args):
        return subprocess.run(["wine", self.s.exe, *args], env=self.s.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)

    def test_version_help_and_unknown_option(self):
        version = self.run_exe("--version")
        self.assertEqual((version.returncode, version.stdout, version.stderr),
                         (0, f"clickreplay {os.environ['CLICKREPLAY_VERSION']}\r\n".encode(), b""))

        help_ = self.run_exe("--help")
        self.assertEqual(help_.returncode, 0)
        self.assertTrue(help_.stdout.startswith(b"Usage: clickreplay"), help_.stdout)
        for option in (b"--help", b"--version"):
            self.assertIn(option, help_.stdout)

        rejected = self.run_exe("--no-such-option")
        self.assertEqual(rejected.returncode, 2)
        self.assertEqual(rejected.stdout, b"")
        self.assertTrue(rejected.stderr.startswith(b"clickreplay: unknown option '--no-such-option'\r\n"
                                                   b"Usage: clickreplay"), rejected.stderr)
        self.assertEqual(self.s.find_windows(f"^{re.escape(MAIN_TITLE)}$"), [])


if __name__ == "__main__":
    unittest.main()
