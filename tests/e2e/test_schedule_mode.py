"""The schedule mode: the window grown to show its lower row, and the clock
checked against a time server of the tests' own on 127.0.0.1."""

import datetime
import os
import re
import sys
import time

from test_program import InhibitorBuses, ProgramTestCase, RECORDER_GEOMETRY, centre, program_exe
from xsession import SCREEN_H, SCREEN_W, wait_until

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from time_server import BAD_KINDS, LoopbackTimeServer, closed_port  # noqa: E402

OUTER_W = 440
# The lowest control of the lower row (停   止) ends at 296 + 24; the clock
# label's row ends at 324 + 20.
SCHEDULE_CLIENT_H, CLOCK_CLIENT_H = 320, 344

PICKER = (8, 264, 157, 20)
ADVANCE = (220, 265, 35, 20)
ARM_BUTTON = (288, 264, 72, 24)
STOP_BUTTON = (288, 296, 72, 24)
COUNTDOWN = (8, 296, 162, 21)
CLOCK_LABEL = (8, 324, 418, 20)

NO_ANSWER = "no answer from time server"


def rgb(data):
    return [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]


class ScheduleModeCase(ProgramTestCase):
    output_mark = 0

    def start_program(self, *args, env=None):
        # Every start appends to the same output file: read only its own part.
        path = os.path.join(self.folder, "clickreplay.out")
        self.output_mark = os.path.getsize(path) if os.path.exists(path) else 0
        return super().start_program(*args, env=env)

    def program_output(self):
        with open(os.path.join(self.folder, "clickreplay.out"), "rb") as f:
            f.seek(self.output_mark)
            return f.read().decode("utf-8", errors="replace")

    def wait_output(self, text):
        def seen():
            if self.proc.poll() is not None:
                raise AssertionError(f"the program exited with {self.proc.returncode}")
            return text in self.program_output()
        wait_until(seen, what=f"{text!r} in the program's output")

    def control_pixels(self, rect, margin=0):
        x, y = self.to_root(rect[0] - margin, rect[1] - margin)
        return rgb(self.x.pixels(x, y, rect[2] + 2 * margin, rect[3] + 2 * margin))

    def drawn(self, rect):
        """Something dark (text, a border) is drawn inside the rectangle."""
        return any(max(p) < 140 for p in self.control_pixels(rect))

    def assert_drawn(self, rect, what):
        wait_until(lambda: self.drawn(rect), what=f"{what} to be drawn")

    def replace_text(self, rect, text):
        self.x.focus(self.win)
        self.click_control(rect)
        self.x.key("ctrl+a")
        self.x.xdotool("type", "--delay", 20, "--", text)

    def read_text(self, rect, what):
        self.x.focus(self.win)
        self.click_control(rect)
        return self.x.copy_from(["ctrl+a", "ctrl+c"], what)

    def countdown_shown(self):
        """The countdown's magenta text is drawn (it is rewritten at every
        tick, which undoes any selection, so it is watched on the screen)."""
        return any(r > 200 and g < 100 and b > 200 for r, g, b in self.control_pixels(COUNTDOWN))

    def picker_moment(self):
        text = self.read_text(PICKER, "the picker's text")
        return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")


class ScheduleWindowTest(ScheduleModeCase):
    def test_lower_row_is_shown_in_a_taller_centred_window(self):
        self.start_program("--schedule")
        left, right, top, bottom = wait_until(lambda: self.x.frame_extents(self.win) if self.WM == "none" or any(
            self.x.frame_extents(self.win)) else None, what="the frame")
        outer_h = SCHEDULE_CLIENT_H + top + bottom
        self.assert_eventually_equal(((SCREEN_W - OUTER_W) // 2, (SCREEN_H - outer_h) // 2, OUTER_W, outer_h),
                                     lambda: self.x.outer_geometry(self.win))
        self.assertEqual(SCHEDULE_CLIENT_H, self.x.client_geometry(self.win)[3])
        self.x.screenshot("schedule-window.png")
        # Each control of the row is drawn at its place: its box or caption
        # inside, the window's plain background right around it.
        background = self.control_pixels((2, SCHEDULE_CLIENT_H - 2, 1, 1))[0]
        for name, rect in (("picker", PICKER), ("advance", ADVANCE), ("arm", ARM_BUTTON), ("stop", STOP_BUTTON),
                           ("countdown", COUNTDOWN)):
            with self.subTest(name):
                self.assert_drawn(rect, name)
                left, top, width, _ = rect
                above = self.control_pixels((left, top - 2, width, 1))
                self.assertEqual({background}, set(above), "the strip just above it")
        # The edit boxes are white inside.
        for rect in (COUNTDOWN, ADVANCE, PICKER):
            self.assertIn((255, 255, 255), self.control_pixels(rect))

    def test_the_row_arms_counts_down_and_stops(self):
        self.start_program("--schedule")
        start = self.picker_moment()
        # A year later: the year section, one step up.
        self.x.key("Home", "Up")
        self.assertEqual(start.year + 1, self.picker_moment().year)
        self.click_control(ARM_BUTTON)
        # The countdown is rewritten at every tick, which undoes any
        # selection, so it is watched on the screen: its magenta text.
        wait_until(lambda: self.countdown_shown(), what="the countdown")
        self.click_control(STOP_BUTTON)
        wait_until(lambda: not self.countdown_shown(), what="the countdown to be cleared")
        self.assertTrue(self.drawn(COUNTDOWN))  # the box itself is still there
        self.assert_alive()


class StayAwakeStopTest(InhibitorBuses, ScheduleModeCase):
    """A screen saver that takes its time answering holds up neither the
    arming nor the stop."""

    def test_arming_and_stopping_go_ahead_while_the_screen_saver_stalls(self):
        self.start_program("--schedule", env=self.start_buses(stall="Inhibit"))
        start = self.picker_moment()
        self.x.key("Home", "Up")  # a year later
        self.assertEqual(start.year + 1, self.picker_moment().year)
        self.click_control(ARM_BUTTON)
        wait_until(self.countdown_shown, what="the countdown")
        # logind holds the machine awake meanwhile.
        wait_until(lambda: self.holds() == (False, True), what="logind's lock")
        # The screen saver's answer is still due: a caller that had waited
        # for it until giving up would have asked again at the other path
        # before it started the countdown.
        asked = [f"asked Inhibit {self.SCREEN_SAVER_PATH}"]
        self.assertEqual(asked, self.asked())

        result = self.x.run([program_exe(), "--disarm"])
        self.assertEqual(0, result.returncode, result.stderr)
        wait_until(lambda: not self.countdown_shown(), what="the countdown to be cleared")
        wait_until(lambda: self.holds() == (False, False), what="logind's lock given back")
        self.assertEqual(asked, self.asked())
        # The answer that comes after the stop is given back at once.
        self.answer_stalled()
        wait_until(lambda: "uninhibit 42" in self.bus_events(), what="the late cookie given back")
        self.assertEqual((False, False), self.holds())
        self.assertFalse(self.countdown_shown())
        self.assert_alive()


class TimeServerTest(ScheduleModeCase):
    def start_server(self, **kwargs):
        server = LoopbackTimeServer(**kwargs)
        server.start()
        self.addCleanup(server.stop)
        return server

    def offset_found(self):
        """The offset and uncertainty the program reported, in seconds."""
        self.wait_output("clock offset ")
        found = re.search(r"clock offset ([+-]\d+\.\d{3}) s \+/-(\d+\.\d{3}) \(127\.0\.0\.1\)",
                          self.program_output())
        self.assertTrue(found, self.program_output())
        return float(found[1]), float(found[2])

    def fire_once(self, seconds_ahead, server_ahead):
        """Arms one click for the moment the server's clock (`server_ahead`
        seconds ahead of this machine's) reaches in `seconds_ahead` seconds
        from now, and returns when that is and when the press came, both by
        this machine's clock."""
        recorder = self.x.start_recorder("recorder", RECORDER_GEOMETRY)
        rx, ry, rw, rh = recorder.geometry()
        target = (rx + rw // 2, ry + rh // 2)
        self.x.focus(self.win)
        self.click_control((15, 73, 296, 176))
        self.x.type_text(f"[{target[0]},{target[1]},0,]")
        # The picker holds the moment the window was made; a negative advance
        # moves the run after it.
        created = self.picker_moment().timestamp()
        moment = int(time.time()) + seconds_ahead
        self.replace_text(ADVANCE, str(-int((moment + server_ahead - created) * 1000)))
        self.click_control(ARM_BUTTON)
        self.wait_presses(recorder, 1)
        press_wall = int(recorder.log.events("ButtonPress")[0][6]) / 1e6
        self.assertEqual([(1, *target)], [p[:3] for p in recorder.log.presses()])
        with open(os.path.join(self.folder, "firing.txt"), "a") as f:
            f.write(f"{self.id()}: moment {moment:.3f} press {press_wall:.6f} "
                    f"server-time-at-press {press_wall + server_ahead:.6f}\n")
        return moment, press_wall

    def test_server_two_seconds_ahead_moves_the_firing_forward(self):
        server = self.start_server(offset=2.0)
        self.start_program("--time-server", server.address())
        offset, uncertainty = self.offset_found()
        # 2.000 s within the uncertainty the program gives (a loaded machine
        # delays one way more than the other); the last digit is rounded.
        self.assertLessEqual(abs(offset - 2.0), uncertainty + 0.0015, (offset, uncertainty))
        self.assertEqual(CLOCK_CLIENT_H, self.x.client_geometry(self.win)[3])
        self.assert_drawn(CLOCK_LABEL, "the clock label")
        self.x.screenshot("time-server-window.png")
        moment, press_wall = self.fire_once(6.0, 2.0)
        # Never before the server's moment, and by the server's clock rather
        # than by the local one, which reads the moment two seconds later.
        self.assertGreaterEqual(press_wall, moment)
        self.assertLess(press_wall, moment + 2.0)

    def test_a_slower_way_there_never_makes_the_click_early(self):
        # The same clock as ours, each request held 0.4 s: the midpoint says
        # +0.2 s, the least the exchange allows is 0.
        server = self.start_server(delay=0.4)
        self.start_program("--time-server", server.address())
        offset, uncertainty = self.offset_found()
        self.assertGreater(offset, 0.15)
        self.assertGreaterEqual(uncertainty, 0.2)
        moment, press_wall = self.fire_once(6.0, 0.0)
        self.assertGreaterEqual(press_wall, moment)

    def test_a_server_a_day_ahead_is_not_applied(self):
        server = self.start_server(offset=86400.0)
        self.start_program("--time-server", server.address())
        self.wait_output("clock offset +86400.")
        self.assert_drawn(CLOCK_LABEL, "the clock label")
        self.x.screenshot("time-server-not-applied.png")
        # By the local clock, not a day early.
        moment, press_wall = self.fire_once(6.0, 0.0)
        self.assertGreaterEqual(press_wall, moment)
        self.assertIn("clock offset +86400.000 s (127.0.0.1) beyond 1000 s, not applied: using the local clock",
                      self.program_output())

    def test_every_bad_reply_and_no_server_give_no_answer(self):
        timings = []
        for kind in BAD_KINDS + ("no server",):
            with self.subTest(kind):
                if kind == "no server":
                    server, address = None, f"127.0.0.1:{closed_port()}"
                else:
                    server = self.start_server(kind=kind)
                    address = server.address()
                started = time.monotonic()
                self.start_program("--time-server", address)
                self.wait_output(NO_ANSWER)
                timings.append(f"{kind}: {time.monotonic() - started:.3f} s from start to the label")
                self.assert_drawn(CLOCK_LABEL, "the clock label")
                self.assert_alive()
                if kind.startswith("kiss"):
                    # Told to stop: the first refusal ended the asking, and
                    # the measurement at arming asks no more.
                    self.click_control(ARM_BUTTON)
                    wait_until(lambda: self.program_output().count(NO_ANSWER) >= 2,
                               what="the measurement at arming")
                    self.assertEqual(1, len(server.requests))
                self.proc.kill()
                self.proc.wait(timeout=10)
        with open(os.path.join(self.folder, "no-answer-timings.txt"), "w") as f:
            f.write("\n".join(timings) + "\n")


if __name__ == "__main__":
    import unittest
    unittest.main()
