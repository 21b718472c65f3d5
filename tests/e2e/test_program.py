"""The program as a user meets it: started in a private X server, driven with
xdotool, its clicks received by the recorder window."""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from xsession import SCREEN_H, SCREEN_W, SessionTestCase, XSession, wait_until

TITLE = " Vantri  Olmsquay"
TITLE_REGEX = "^ Vantri  Olmsquay$"
DONE_TITLE = "Torvan 专用  Vantri"
F1_TITLE = "  正在执行获取坐标位置..."
F2_TITLE = "  已经开始执行脚本..."
OUTER_W, OUTER_H = 440, 287

# Client coordinates of the controls (left, top, width, height).
RUN_BUTTON = (328, 72, 88, 40)      # 执  行
CLEAR_BUTTON = (328, 160, 88, 40)   # 清  空
LIST_BOX = (15, 73, 296, 176)       # inside the group box 坐标
CROSSHAIR = (7, 10, 30, 30)
ADVANCE_BOX = (220, 265, 35, 20)    # 提前
ARM_BUTTON = (288, 264, 72, 24)     # 开启定时
POSITION_LABEL = (228, 4, 86, 24)
PICKER = (8, 264, 157, 20)
DELAY_BOX = (372, 224, 48, 24)      # 延时
LOST_SERVER = "clickreplay lost the connection to the X server."

# The recorder sits right of the centred main window (x 420..860).
RECORDER_GEOMETRY = "340x560+900+120"


def centre(rect):
    left, top, width, height = rect
    return left + width // 2, top + height // 2


def list_lines(text):
    """The lines of the list as copied out of the list box."""
    return text.replace("\r\n", "\n").split("\n")


def program_exe():
    exe = os.environ.get("CLICKREPLAY_EXE")
    if not exe:
        raise RuntimeError("CLICKREPLAY_EXE must name the program to test")
    return exe


class ProgramTestCase(SessionTestCase):
    def start_program(self, *args, env=None, wrapper=()):
        """Starts the program (behind the wrapper command, if any) and waits
        for its window."""
        self.proc = self.x.spawn("clickreplay", [*wrapper, program_exe(), *args], cwd=self.folder, env=env)

        def window():
            if self.proc.poll() is not None:
                raise AssertionError(f"the program exited with {self.proc.returncode}")
            found = self.x.find_windows(TITLE_REGEX)
            return found[0] if found else None
        self.win = wait_until(window, what="the program's window")
        return self.win

    def start_recorder(self, name="recorder", **kwargs):
        return self.x.start_recorder(name, RECORDER_GEOMETRY, **kwargs)

    def to_root(self, cx, cy):
        x, y, _, _ = self.x.client_geometry(self.win)
        return x + cx, y + cy

    def click_control(self, rect):
        self.x.click_at(*self.to_root(*centre(rect)))

    def focus_list(self):
        self.x.focus(self.win)
        self.click_control(LIST_BOX)
        self.x.key("ctrl+End")

    def type_list(self, text):
        self.focus_list()
        self.x.type_text(text)

    def read_list(self, deadline=None):
        """The whole text of the list box, copied through the clipboard (it
        must not be empty: an empty selection copies nothing)."""
        self.focus_list()
        return self.x.copy_from(["ctrl+a", "ctrl+c"], "the list on the clipboard", deadline)

    def press_hotkey(self, key, pointer=None):
        if pointer:
            self.x.move_pointer(*pointer)
        self.x.key(key)

    def assert_eventually_equal(self, expected, read, deadline=5):
        """Waits for read() to give `expected`; fails with the last reading."""
        last = []
        try:
            wait_until(lambda: last.append(read()) or last[-1] == expected, deadline=deadline)
        except AssertionError:
            pass
        self.assertEqual(expected, last[-1])

    def assert_alive(self):
        self.assertIsNone(self.proc.poll(), "the program has ended")

    def assert_clicks(self, recorder, steps):
        """The recorder got exactly one left click per step, at the step's
        point, in order, each at least delay + 100 ms after the one before."""
        try:  # the last release may still be on its way to the log
            wait_until(lambda: len(recorder.log.events("ButtonRelease")) >= len(steps), deadline=2)
        except AssertionError:
            pass
        presses = recorder.log.presses()
        releases = [(int(f[1]), int(f[2]), int(f[3])) for f in recorder.log.events("ButtonRelease")]
        self.assertEqual([(1, x, y) for x, y, _ in steps], [p[:3] for p in presses])
        self.assertEqual([(1, x, y) for x, y, _ in steps], releases, "clicks split or moved")
        for (_, _, delay), before, after in zip(steps, presses, presses[1:]):
            gap = after[3] - before[3]
            self.assertGreaterEqual(gap, max(delay, 0) + 100,
                                    f"click at {after[1:3]} came early after {before[1:3]}")

    def wait_presses(self, recorder, count):
        wait_until(lambda: len(recorder.log.presses()) >= count,
                   what=f"{count} clicks at the recorder")


class StartupTest(ProgramTestCase):
    def test_window_is_titled_sized_and_centred(self):
        self.start_program()
        self.assertEqual(TITLE, self.x.title(self.win))
        left, top = (SCREEN_W - OUTER_W) // 2, (SCREEN_H - OUTER_H) // 2
        # A window manager may frame and place the window a moment after it
        # was mapped.
        self.assert_eventually_equal((left, top, OUTER_W, OUTER_H),
                                     lambda: self.x.outer_geometry(self.win))

    def test_position_label_follows_the_pointer(self):
        self.start_program()
        label = (*self.to_root(*POSITION_LABEL[:2]), *POSITION_LABEL[2:])

        def settled_label(point):
            """The label's pixels once the pointer has stayed at `point`."""
            self.x.move_pointer(*point)
            return wait_until(lambda: (lambda a, b: a if a == b else None)(
                self.x.pixels(*label), self.x.pixels(*label)), what="the label to settle")

        first = settled_label((1000, 300))
        pixels = [first[i:i + 3] for i in range(0, len(first), 3)]
        self.assertTrue(any(r > 200 and g < 80 and b < 80 for r, g, b in pixels),
                        "no red text in the position label")
        wait_until(lambda: settled_label((1100, 555)) != first, what="the label to change")
        wait_until(lambda: settled_label((1000, 300)) == first, what="the label to show the first place again")


class SlowWindowManagerTest(ProgramTestCase):
    def test_window_is_centred_when_the_frame_is_known_late(self):
        self.x.pause_wm()
        self.addCleanup(self.x.pause_wm, False)
        self.proc = self.x.spawn("clickreplay", [program_exe()], cwd=self.folder)
        # The program places its window without the manager's answer about
        # the frame, which comes only once the manager goes on.
        wait_until(lambda: any("user specified location" in self.x.run(
            ["xprop", "-id", str(w), "WM_NORMAL_HINTS"]).stdout
            for w in self.x.run(["xdotool", "search", "--name", TITLE_REGEX]).stdout.split()),
            what="the program to place its window")
        self.x.pause_wm(False)
        self.win = self.x.wait_window(TITLE_REGEX, what="the program's window")
        left, top = (SCREEN_W - OUTER_W) // 2, (SCREEN_H - OUTER_H) // 2
        self.assert_eventually_equal((left, top, OUTER_W, OUTER_H),
                                     lambda: self.x.outer_geometry(self.win))


class TrackerTest(ProgramTestCase):
    def test_tracker_follows_the_pointer_through_the_origin(self):
        self.start_program()
        self.x.start_recorder("recorder", RECORDER_GEOMETRY, focus=True)
        for point in [(5, 0), (0, 0), (1000, 300)]:
            self.press_hotkey("F1", pointer=point)
        self.assertEqual(["[5,0,280,]", "[0,0,280,]", "[1000,300,280,]", ""], list_lines(self.read_list()))

    def test_pointer_moves_from_outside_are_never_undone(self):
        # A thousand one-pixel moves in quick succession, as a hand makes
        # them: the pointer ends exactly a thousand pixels on.
        self.start_program()
        self.x.move_pointer(100, 400)
        self.x.xdotool(*["mousemove_relative", "1", "0"] * 1000)
        self.assertEqual((1100, 400), self.x.pointer())


class RunTest(ProgramTestCase):
    # x, y, delay: no delay, a long one, the default, a negative one; one
    # line without the trailing comma.
    STEPS = [(950, 200, 0), (1100, 420, 350), (1000, 600, 280), (960, 650, -5)]
    LIST = "[950,200,0,]\n[1100,420,350,]\n[1000,600,280]\n[960,650,-5,]"

    def run_list(self, trigger):
        self.start_program()
        recorder = self.start_recorder()
        self.type_list(self.LIST)
        titles = self.x.spy_titles(self.win, "main")
        if trigger == "button":
            self.click_control(RUN_BUTTON)
        else:
            # The hotkey is global: another application has the focus.
            self.x.focus(recorder.window, managed=False)
            self.press_hotkey(trigger, pointer=(1200, 150))
        wait_until(lambda: titles()[-1] == DONE_TITLE, what="the completion title")
        self.assert_clicks(recorder, self.STEPS)
        return titles()

    def test_run_button_clicks_each_line(self):
        titles = self.run_list("button")
        self.assertEqual([TITLE, DONE_TITLE], titles)
        self.assertEqual([], self.x.find_windows("^错误$"))

    def test_f2_arms_and_runs_at_once(self):
        titles = self.run_list("F2")
        self.assertEqual([TITLE, F2_TITLE, DONE_TITLE], titles)

    def test_second_press_during_a_run_starts_a_second_run(self):
        self.start_program()
        recorder = self.start_recorder()
        self.type_list("[950,200,2000,]\n[1000,300,0,]")
        self.click_control(RUN_BUTTON)
        self.wait_presses(recorder, 1)
        self.click_control(RUN_BUTTON)  # while the first run waits
        self.wait_presses(recorder, 4)
        presses = recorder.log.presses()
        self.assertEqual([(950, 200), (950, 200), (1000, 300), (1000, 300)],
                         [p[1:3] for p in presses], "the runs did not interleave")
        for first, second in ((presses[0], presses[2]), (presses[1], presses[3])):
            self.assertGreaterEqual(second[3] - first[3], 2100)

    def test_list_typed_while_another_run_goes_on_is_not_clicked_by_it(self):
        self.start_program()
        recorder = self.start_recorder()
        self.type_list("[950,200,3000,]\n[1000,300,0,]")
        self.click_control(RUN_BUTTON)
        self.wait_presses(recorder, 1)
        self.click_control(CLEAR_BUTTON)
        self.type_list("[1200,650,0,]")
        wait_until(lambda: self.x.title(self.win) == DONE_TITLE, what="the completion title")
        self.assert_clicks(recorder, [(950, 200, 3000), (1000, 300, 0)])


class ScheduleTest(ProgramTestCase):
    def test_arming_again_just_before_the_moment_runs_once(self):
        self.start_program()
        recorder = self.start_recorder()
        self.type_list("[950,200,0,]")
        # The moment is the picker's value (the start, in whole seconds) and
        # a negative advance puts the run 3 s after it.
        self.click_control(PICKER)
        picked = self.x.copy_from(["ctrl+a", "ctrl+c"], "the picker's text")
        moment = time.mktime(time.strptime(picked, "%Y-%m-%d %H:%M:%S")) + 3
        self.click_control(ADVANCE_BOX)
        self.x.key("ctrl+a")
        self.x.type_text("-3000")
        titles = self.x.spy_titles(self.win, "main")
        # One xdotool reading commands as they come: no process start
        # between the chosen moment and the key.
        keys = subprocess.Popen(["xdotool", "-"], stdin=subprocess.PIPE, env=self.x.env, text=True)
        self.addCleanup(keys.kill)
        keys.stdin.write("key F2\n")
        keys.stdin.flush()
        wait_until(lambda: titles()[-1] == F2_TITLE, what="the arming title")
        # F2 again 35 ms before the moment, once the last stretch (the last
        # 50 ms) has been handed to the precise wait. The test chooses when
        # to press, so it sleeps to that moment; it waits for no condition
        # this way. A press that reaches the program after the moment arms
        # anew, and rightly runs the list again: on a machine too loaded to
        # press in time the test says so instead of judging the program.
        lead = moment - 0.035 - time.time()
        self.assertGreater(lead, 0.2, "the arming came too late for the test")
        time.sleep(lead)
        keys.stdin.write("key F2\n")
        keys.stdin.flush()
        if time.time() > moment - 0.015:
            self.skipTest("the test woke too late to press F2 before the moment")
        wait_until(lambda: titles()[-1] == DONE_TITLE, what="the completion title")
        self.assert_clicks(recorder, [(950, 200, 0)])
        self.assertGreaterEqual(time.time(), moment)


class HeldHotkeyTest(ProgramTestCase):
    def hold(self, key, then=None):
        """Holds the key about twenty repeats long (the test chooses how long
        a hand keeps it down), after `then` has come true."""
        self.x.xdotool("keydown", key)
        if then:
            then()
        time.sleep(0.5)
        self.x.xdotool("keyup", key)

    def test_a_held_key_acts_once(self):
        self.start_program()
        recorder = self.start_recorder()
        self.type_list("[950,200,0,]")
        # Repeats from 100 ms on, 50 a second.
        self.x.set_key_repeat(100, 20)
        self.hold("F2", then=lambda: self.wait_presses(recorder, 1))
        self.click_control(CLEAR_BUTTON)
        self.x.move_pointer(1100, 500)
        self.hold("F1")
        self.x.key("F1")  # a new press counts again
        self.assert_eventually_equal(["[1100,500,280,]", "[1100,500,280,]", ""],
                                     lambda: list_lines(self.read_list()))
        self.assert_clicks(recorder, [(950, 200, 0)])


class CaptureTest(ProgramTestCase):
    def test_f1_appends_the_pointer_position_from_another_application(self):
        self.start_program()
        recorder = self.start_recorder(focus=True)
        titles = self.x.spy_titles(self.win, "main")
        points = [(1000, 300), (1101, 555)]
        for point in points:
            self.press_hotkey("F1", pointer=point)
        self.x.key("a")
        wait_until(lambda: "a" in [k for k, _ in recorder.log.key_presses()],
                   what="the recorder to get the key after F1")
        self.assertEqual(["a"], [k for k, _ in recorder.log.key_presses()],
                         "F1 reached the focused application")
        wait_until(lambda: titles()[-1] == F1_TITLE, what="the capture title")
        self.assertEqual(["[1000,300,280,]", "[1101,555,280,]", ""], list_lines(self.read_list()))

    def test_f1_works_with_num_lock_and_caps_lock_on(self):
        self.start_program()
        recorder = self.start_recorder(focus=True)

        def press_b(state):
            """Presses b at the recorder and checks the lock state it shows."""
            count = len(recorder.log.key_presses()) + 1
            self.x.key("b")
            wait_until(lambda: len(recorder.log.key_presses()) >= count, what="b at the recorder")
            self.assertEqual(state, recorder.log.key_presses()[-1][1] & 0x12, "lock state")

        cases = [(["Num_Lock"], 0x10), (["Caps_Lock"], 0x02), (["Num_Lock", "Caps_Lock"], 0x12)]
        expected = []
        for n, (locks, state) in enumerate(cases):
            with self.subTest(locks=locks):
                self.x.key(*locks)
                press_b(state)
                point = (1000 + n, 300 + n)
                self.press_hotkey("F1", pointer=point)
                expected.append(f"[{point[0]},{point[1]},280,]")
                self.x.key(*locks)
                press_b(0)
        self.assertEqual(expected + [""], list_lines(self.read_list()))

    def test_crosshair_drag_appends_the_release_point(self):
        self.start_program()
        recorder = self.start_recorder()
        titles = self.x.spy_titles(self.win, "main")
        cross = self.to_root(*centre(CROSSHAIR))
        for target in [(1050, 400), cross]:
            self.x.move_pointer(*cross)
            self.x.xdotool("mousedown", 1)
            self.x.move_pointer(*target)
            self.x.xdotool("mouseup", 1)
        self.assertEqual(["[1050,400,280,]", f"[{cross[0]},{cross[1]},280,]", ""],
                         list_lines(self.read_list()))
        self.assertEqual([], recorder.log.events("ButtonPress") + recorder.log.events("ButtonRelease"),
                         "the drag's release went to the window under the pointer")
        self.assertEqual([TITLE], titles())

        # Emptied, the list starts again with the next capture.
        self.click_control(CLEAR_BUTTON)
        self.press_hotkey("F1", pointer=(1200, 700))
        self.assertEqual(["[1200,700,280,]", ""], list_lines(self.read_list()))


class SingleLineBoxTest(ProgramTestCase):
    def test_a_pasted_line_break_ends_the_text(self):
        self.start_program()
        self.x.clipboard_set("5\r\n[1,2,3,]\r\nX")
        for box in (DELAY_BOX, ADVANCE_BOX):
            self.click_control(box)
            self.x.key("ctrl+a", "ctrl+v")
        self.press_hotkey("F1", pointer=(1000, 300))
        self.assertEqual(["[1000,300,5,]", ""], list_lines(self.read_list()))
        self.click_control(ADVANCE_BOX)
        self.assertEqual("5", self.x.copy_from(["ctrl+a", "ctrl+c"], "the advance box's text"))


class MalformedLineTest(ProgramTestCase):
    # A good line, then a malformed one, then a good line that is never
    # reached, and the clicks expected before the error. (The box's text is
    # drawn, not readable from outside, so only its title is checked.)
    CASES = [
        ("empty line", "[950,200,50,]\n\n[1100,500,0,]", [(950, 200, 50)]),
        ("one field", "[950,200,50,]\n[1000]\n[1100,500,0,]", [(950, 200, 50)]),
        ("two fields", "[950,200,50,]\n[1000,350]\n[1100,500,0,]", [(950, 200, 50), (1000, 350, 0)]),
    ]

    def test_error_box_ends_only_the_run(self):
        self.start_program()
        recorder = self.start_recorder()
        for name, text, clicks in self.CASES:
            with self.subTest(name):
                self.click_control(CLEAR_BUTTON)
                self.type_list(text)
                before = self.read_list()
                self.assertEqual(text, before.replace("\r\n", "\n"))
                recorder.log.clear()

                self.click_control(RUN_BUTTON)
                box = self.x.wait_window("^错误$", what="the error box")
                self.wait_presses(recorder, len(clicks))
                self.x.focus(box)
                self.x.key("Return")
                wait_until(lambda: not self.x.find_windows("^错误$"), what="the error box to close")

                self.assertEqual(before, self.read_list(), "the list changed")
                self.assert_alive()
                self.assert_clicks(recorder, clicks)


class BadInputTest(ProgramTestCase):
    """Lists no one would type, pasted into the list box: huge ones, bytes
    that are no text, characters the program's code page cannot hold. Each
    run must end clearly (its clicks and the completion title, or the error
    box), the program must stay up, and the run must not touch the list.

    "Unchanged" is what a user can see and copy: the box's text copied out
    after the run equals the text copied out before it. A run reads the list
    in the program's code page, where a character it cannot hold becomes "?";
    that is the run's own copy, and the box keeps the character."""

    # Bounds the waits on a megabytes-long list only; no timing is claimed.
    DEADLINE = 120

    def paste_list(self, data):
        """Replaces the list with data pasted from the clipboard and returns
        the list as the box then gives it back."""
        self.x.clipboard_set(data)
        self.focus_list()
        # Keys are handled in order, so the paste is over before the copy
        # begins; the copy is done once the program owns the clipboard (an
        # empty box would copy nothing, and the wait would fail).
        self.x.key("ctrl+a", "ctrl+v", "ctrl+a", "ctrl+c")
        wait_until(self.program_owns_clipboard, deadline=self.DEADLINE, interval=0.1,
                   what="the pasted list to be copied back")
        return self.x.clipboard_get()

    def program_owns_clipboard(self):
        # The owner answers once it is done with the keys before: on a busy
        # machine a megabytes-long paste can outlast one query, and the next
        # asks again.
        try:
            targets = self.x.run(["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"]).stdout
        except subprocess.TimeoutExpired:
            return False
        return "text/plain" in targets.split()

    def check(self, data, clicks, ends_with_error, pasted=None):
        """Pastes data and runs it: the recorder must get exactly `clicks`
        (x, y), then the run ends with the error box (closed with Return) or
        the completion title. The pasted text must read back as `pasted` when
        that is given."""
        recorder = self.start_recorder()
        titles = self.x.spy_titles(self.win, "main")
        before = self.paste_list(data)
        if pasted is not None:
            self.assertEqual(pasted, before.replace("\r\n", "\n"), "the paste did not land as it was")
        self.click_control(RUN_BUTTON)
        if ends_with_error:
            box = wait_until(lambda: (self.x.find_windows("^错误$") or [None])[0],
                             deadline=self.DEADLINE, what="the error box")
            self.x.focus(box)
            self.x.key("Return")
            wait_until(lambda: not self.x.find_windows("^错误$"), what="the error box to close")
        else:
            wait_until(lambda: titles()[-1] == DONE_TITLE, deadline=self.DEADLINE,
                       what="the completion title")
        self.assert_clicks(recorder, [(x, y, 0) for x, y in clicks])
        if ends_with_error:
            self.assertEqual([TITLE], titles(), "a failed run set the completion title")
        self.assert_alive()
        self.assertEqual(before, self.read_list(deadline=self.DEADLINE), "the run changed the list")

    def test_ten_megabytes_stop_at_their_third_line(self):
        # 300,000 good lines after a malformed one: the run reads and splits
        # them all but clicks only the two before it.
        text = ("[950,200,0,]\n[1000,300,0,]\n[1050]\n" +
                "[1100,400,0,a fourth field is never read]\n" * 300_000)
        self.assertGreater(len(text), 10_000_000)
        self.start_program()
        self.check(text, [(950, 200), (1000, 300)], ends_with_error=True, pasted=text)

    def test_line_of_one_megabyte(self):
        # x behind thousands of zeros, then a megabyte without a blank in a
        # fourth field: the box must lay it out without freezing.
        line = "[" + "0" * 5000 + "950,200,0," + "loremipsum" * 100_000 + ",]"
        self.assertGreater(len(line), 1_000_000)
        self.start_program()
        self.check(line, [(950, 200)], ends_with_error=False, pasted=line)

    def test_binary_junk(self):
        # Random bytes with NULs, stray UTF-8 continuation bytes, overlong and
        # cut-off sequences, but no comma: whatever the box makes of them,
        # no line has the fields of a step, so the first one is an error.
        junk = bytearray(random.Random(7).randbytes(64 * 1024).replace(b",", b""))
        junk[100:100] = b"\0\0\x80\xbf\xc0\xaf\xed\xa0\x80\xff\xfe"
        junk += b"\xe4\xb8"
        self.start_program()
        self.check(bytes(junk), [], ends_with_error=True)

    def test_characters_outside_the_code_page(self):
        # Emoji and Thai read as "?" in the run: "?" in a fourth field is
        # ignored, and a line of "?" alone has one field.
        text = "[950,200,0,😀👍🏽]\n[1000,300,0,ภาษาไทย]\n🎉ไทย"
        self.start_program()
        self.check(text, [(950, 200), (1000, 300)], ends_with_error=True, pasted=text)


class OutOfMemoryTest(ProgramTestCase):
    """The program's address space limited from outside (prlimit) to a little
    more than it uses: an edit or a run that needs more ends with the box
    "分配 N 字节内存失败!" and exit code -1 (255), never with a crash."""

    LIST = "[1100,400,0,]\n" * 700_000  # about 10 MB

    def limit_headroom(self, megabytes):
        with open(f"/proc/{self.proc.pid}/status") as status:
            vm_kb = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
        subprocess.run(["prlimit", f"--pid={self.proc.pid}", f"--as={(vm_kb + megabytes * 1024) * 1024}"],
                       check=True)

    def assert_ends_with_the_box(self):
        box = self.x.wait_window("^错误$", what="the out-of-memory box")
        self.x.focus(box)
        self.x.key("Return")
        wait_until(lambda: self.proc.poll() is not None, what="the program to end")
        self.assertEqual(255, self.proc.returncode)

    def test_a_paste_without_room_ends_with_the_box(self):
        self.start_program()
        self.x.clipboard_set(self.LIST)
        self.focus_list()
        self.limit_headroom(48)
        self.x.key("ctrl+a", "ctrl+v")
        self.assert_ends_with_the_box()

    def test_a_run_without_room_for_the_list_ends_with_the_box(self):
        self.start_program()
        self.x.clipboard_set(self.LIST)
        self.focus_list()
        titles = self.x.spy_titles(self.win, "main")
        self.x.key("ctrl+a", "ctrl+v", "F1")
        # F1 is handled after the paste: the list is in place.
        wait_until(lambda: titles()[-1] == F1_TITLE, deadline=120, what="the paste to be over")
        # Room for the run's thread, not for a copy of the list.
        self.limit_headroom(12)
        self.click_control(RUN_BUTTON)
        self.assert_ends_with_the_box()


class CloseTest(ProgramTestCase):
    def test_escape_ends_the_program_with_code_0(self):
        for busy in (False, True):
            with self.subTest(during_a_run=busy):
                self.start_program()
                recorder = self.start_recorder(name=f"recorder-{busy}")
                if busy:
                    self.type_list("[950,200,5000,]\n[1000,300,0,]")
                    self.click_control(RUN_BUTTON)
                    self.wait_presses(recorder, 1)
                self.x.focus(self.win)
                self.x.key("Escape")
                wait_until(lambda: self.proc.poll() is not None, what="the program to end")
                self.assertEqual(0, self.proc.returncode)
                self.assertEqual(1 if busy else 0, len(recorder.log.presses()))
                recorder.proc.kill()


    def test_window_destroyed_from_outside_ends_the_program(self):
        self.start_program()
        recorder = self.start_recorder()
        self.type_list("[950,200,3000,]\n[1000,300,0,]")
        self.click_control(RUN_BUTTON)
        self.wait_presses(recorder, 1)
        self.x.xdotool("windowclose", self.win)
        wait_until(lambda: self.proc.poll() is not None, what="the program to end")
        self.assertEqual(0, self.proc.returncode)
        # Its keys are free again, and the run's second click never comes.
        holder = self.x.start_recorder("holder", "60x60+1200+20", grab_keys=["F1", "F2"])
        self.assertIn(["grab", "F1", "ok"], holder.log.lines())
        self.assertIn(["grab", "F2", "ok"], holder.log.lines())
        self.assertEqual(1, len(recorder.log.presses()))


class HotkeyConflictTest(ProgramTestCase):
    def hold_key_then_start(self, key):
        holder = self.x.start_recorder("holder", "60x60+1200+20", grab_keys=[key])
        self.assertIn(["grab", key, "ok"], holder.log.lines())
        self.start_program()
        return holder

    def test_f1_held_elsewhere_leaves_f2_working(self):
        holder = self.hold_key_then_start("F1")
        recorder = self.start_recorder()
        self.type_list("[950,200,0,]\n[1000,300,0,]")
        before = self.read_list()
        titles = self.x.spy_titles(self.win, "main")
        self.press_hotkey("F1", pointer=(1100, 500))
        wait_until(lambda: ("F1", 0) in holder.log.key_presses(), what="F1 at its holder")
        self.press_hotkey("F2")
        wait_until(lambda: titles()[-1] == DONE_TITLE, what="the completion title")
        self.assertEqual([TITLE, F2_TITLE, DONE_TITLE], titles())
        self.assert_clicks(recorder, [(950, 200, 0), (1000, 300, 0)])
        self.assertEqual(before, self.read_list())

    def test_f2_held_elsewhere_leaves_f1_working(self):
        holder = self.hold_key_then_start("F2")
        recorder = self.start_recorder()
        self.type_list("[950,200,0,]\n")
        titles = self.x.spy_titles(self.win, "main")
        self.press_hotkey("F2")
        wait_until(lambda: ("F2", 0) in holder.log.key_presses(), what="F2 at its holder")
        self.press_hotkey("F1", pointer=(1100, 500))
        wait_until(lambda: titles()[-1] == F1_TITLE, what="the capture title")
        self.assertEqual([TITLE, F1_TITLE], titles())
        self.assertEqual(["[950,200,0,]", "[1100,500,280,]", ""], list_lines(self.read_list()))
        self.assertEqual([], recorder.log.presses())


class LeftHandedTest(ProgramTestCase):
    def test_clicks_are_primary_clicks_with_swapped_buttons(self):
        self.start_program()
        recorder = self.start_recorder()
        self.type_list("[950,200,0,]")
        titles = self.x.spy_titles(self.win, "main")
        # Left-handed: the physical right button is the primary one, and the
        # run button is pressed with it.
        self.x.set_pointer_mapping([3, 2, 1])
        self.addCleanup(self.x.set_pointer_mapping, [1, 2, 3])
        self.x.click_at(*self.to_root(*centre(RUN_BUTTON)), button=3)
        wait_until(lambda: titles()[-1] == DONE_TITLE, what="the completion title")
        self.wait_presses(recorder, 1)
        # Back to right-handed while the program runs: the next click follows.
        self.x.set_pointer_mapping([1, 2, 3])
        self.click_control(RUN_BUTTON)
        self.wait_presses(recorder, 2)
        self.assertEqual([(1, 950, 200), (1, 950, 200)], [p[:3] for p in recorder.log.presses()])


class InhibitorBuses:
    """Private session and system buses with stand-ins for the screen saver
    and logind (idle_inhibitors.py), for a test case that starts the program
    with start_program(..., env=...)."""
    SCREEN_SAVER_PATH = "/org/freedesktop/ScreenSaver"

    def start_buses(self, stall=None):
        """The environment for the program; stall names a method of the
        screen saver that answers only once answer_stalled() was called."""
        for tool in ("dbus-daemon",):
            if not shutil.which(tool):
                raise RuntimeError(f"'{tool}' is not installed; this test needs it")
        # Socket paths must be short: a folder in /tmp, not the artifacts.
        sockets = tempfile.mkdtemp(prefix="clickreplay-bus-")
        self.addCleanup(shutil.rmtree, sockets, True)
        addresses = []
        for name in ("session-bus", "system-bus"):
            read_fd, write_fd = os.pipe()
            try:
                self.x.spawn(name, ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                    f"--print-address={write_fd}", f"--address=unix:dir={sockets}"],
                             pass_fds=(write_fd,))
            finally:
                os.close(write_fd)
            with os.fdopen(read_fd) as pipe:
                address = pipe.readline().strip()
            if not address:
                raise AssertionError(f"{name} did not start")
            addresses.append(address)
        self.bus_log = os.path.join(self.folder, "inhibitors.log")
        open(self.bus_log, "w").close()
        here = os.path.dirname(os.path.abspath(__file__))
        self.x.spawn("inhibitors", [sys.executable, os.path.join(here, "idle_inhibitors.py"),
                                    self.bus_log, *addresses, *(["--stall", stall] if stall else [])])
        wait_until(lambda: "ready" in self.bus_events(), what="the stand-in services")
        return dict(self.x.env, DBUS_SESSION_BUS_ADDRESS=addresses[0], DBUS_SYSTEM_BUS_ADDRESS=addresses[1])

    def bus_events(self):
        with open(self.bus_log) as f:
            return f.read().split("\n")[:-1]

    def asked(self):
        """The stalled calls that came in, answered or not."""
        return [line for line in self.bus_events() if line.startswith("asked ")]

    def answer_stalled(self):
        open(self.bus_log + ".answer", "w").close()

    def holds(self):
        """(screen saver, logind): whether each is held now. Fails when a
        release gives back anything but the one take before it, or when one
        is taken twice."""
        cookie, locked = None, False
        for line in self.bus_events():
            kind, *args = line.split()
            if kind == "inhibit":
                self.assertIsNone(cookie, f"inhibited twice: {self.bus_events()}")
                cookie = args[0]
            elif kind == "uninhibit":
                self.assertEqual(cookie, args[0], f"released what was not held: {self.bus_events()}")
                cookie = None
            elif kind in ("lock", "unlock"):
                self.assertEqual(kind == "unlock", locked, f"lock out of turn: {self.bus_events()}")
                locked = kind == "lock"
        return cookie is not None, locked


class StayAwakeTest(InhibitorBuses, ProgramTestCase):
    """The program asks the screen saver and logind to keep the machine
    awake while a schedule is armed; stand-ins of these tests answer on
    private buses."""

    def action(self, name):
        result = self.x.run([program_exe(), name])
        self.assertEqual(0, result.returncode, result.stderr)

    def set_advance(self, text):
        self.click_control(ADVANCE_BOX)
        self.x.key("ctrl+a", "BackSpace")
        # "--" ends xdotool's options: the text may start with a minus.
        self.x.xdotool("type", "--delay", 20, "--", text)

    def test_arming_holds_both_inhibitors_until_firing_or_exit(self):
        self.start_program(env=self.start_buses())
        titles = self.x.spy_titles(self.win, "main")
        # The picker holds the moment the window was made, which has
        # passed: the first tick fires, and gives back whatever the arming
        # took (holds() checks that each take is given back before the next).
        self.click_control(ARM_BUTTON)
        wait_until(lambda: titles()[-1] == DONE_TITLE, what="the completion title")

        # An advance of minus ten minutes keeps the schedule armed (the
        # window shows no stop button: its place lies below the client area).
        self.set_advance("-600000")
        self.click_control(ARM_BUTTON)
        wait_until(lambda: self.holds() == (True, True), what="both inhibitors held")
        # Closed while armed.
        self.x.focus(self.win)
        self.x.key("Escape")
        self.assertEqual(0, self.proc.wait(timeout=20))
        wait_until(lambda: self.holds() == (False, False), what="both inhibitors given back")

    def test_a_stalled_inhibit_holds_up_no_run(self):
        self.start_program(env=self.start_buses(stall="Inhibit"))
        recorder = self.start_recorder()
        self.type_list("[950,200,0,]")
        titles = self.x.spy_titles(self.win, "main")
        # The moment has passed: the first tick runs the list.
        self.action("--arm")
        self.wait_presses(recorder, 1)
        wait_until(lambda: titles()[-1] == DONE_TITLE, what="the completion title")
        # The screen saver's answer is still due (none, when the firing
        # withdrew the request before it went out): a caller that had waited
        # for it until giving up would have asked again at the other path
        # before the run.
        asked = self.asked()
        self.assertIn(asked, ([], [f"asked Inhibit {self.SCREEN_SAVER_PATH}"]))
        # The late answer is given back at once: the schedule has fired.
        self.answer_stalled()
        if asked:
            wait_until(lambda: "uninhibit 42" in self.bus_events(), what="the late cookie given back")
        wait_until(lambda: self.holds() == (False, False), what="both inhibitors given back")

    def test_a_stalled_uninhibit_holds_up_no_run(self):
        self.start_program(env=self.start_buses(stall="UnInhibit"))
        recorder = self.start_recorder()
        self.type_list("[950,200,0,]")
        titles = self.x.spy_titles(self.win, "main")
        # Armed an hour ahead until both are held, then again for the
        # moment that has passed: the first tick fires and gives them back.
        self.set_advance("-3600000")
        self.action("--arm")
        wait_until(lambda: self.holds() == (True, True), what="both inhibitors held")
        self.set_advance("0")
        self.action("--arm")
        wait_until(lambda: self.asked() == [f"asked UnInhibit {self.SCREEN_SAVER_PATH}"],
                   what="the stalled release")
        # The release is never answered while the test waits for the click,
        # so a run that waited for it would click only once the program gave
        # up on the call (3 s on, when it waited on the window's thread).
        wait_until(lambda: recorder.log.presses(), deadline=2, what="the click while the release stalls")
        wait_until(lambda: titles()[-1] == DONE_TITLE, deadline=2, what="the completion title")
        # logind's lock goes back without waiting for the screen saver.
        wait_until(lambda: self.holds() == (True, False), what="the lock given back")
        # Nor does the end of the program wait for it (a screen saver drops
        # what it held for a client whose connection closes).
        self.x.focus(self.win)
        self.x.key("Escape")
        self.assertEqual(0, self.proc.wait(timeout=10))

    def test_without_buses_the_schedule_runs_as_ever(self):
        nowhere = "unix:path=/nonexistent/clickreplay-bus"
        self.start_program(env=dict(self.x.env, DBUS_SESSION_BUS_ADDRESS=nowhere,
                                    DBUS_SYSTEM_BUS_ADDRESS=nowhere))
        titles = self.x.spy_titles(self.win, "main")
        self.click_control(ARM_BUTTON)
        wait_until(lambda: titles()[-1] == DONE_TITLE, what="the completion title")
        self.assertEqual([], self.x.find_windows("^错误$"))
        self.assert_alive()


class NoXTestTest(ProgramTestCase):
    SERVER_ARGS = ("-extension", "XTEST")

    def test_without_xtest_it_says_so_and_fails(self):
        result = self.x.run([program_exe()], timeout=30)
        self.assertEqual(1, result.returncode, result.stderr)
        lines = [line for line in result.stderr.splitlines() if line.strip()]
        self.assertEqual(1, len(lines), result.stderr)
        self.assertIn("XTEST", lines[0])
        self.assertEqual([], self.x.find_windows(TITLE_REGEX))


class LostServerTest(ProgramTestCase):
    """The X server killed under the program, in each state it can be in:
    it ends with one sentence and exit code 1, never by a signal."""
    TRIES = 10

    def idle(self):
        pass

    def running(self):
        # The run clicks at (9,9) and then waits 10 s.
        self.type_list("[9,9,10000,]")
        self.click_control(RUN_BUTTON)
        wait_until(lambda: self.x.pointer() == (9, 9), what="the run's first click")

    def armed(self):
        self.click_control(ADVANCE_BOX)
        self.x.key("ctrl+a")
        self.x.type_text("-600000")
        titles = self.x.spy_titles(self.win, "main")
        self.x.key("F2")
        wait_until(lambda: titles()[-1] == F2_TITLE, what="the arming title")

    def error_box(self):
        self.type_list("\n")
        self.click_control(RUN_BUTTON)
        self.x.wait_window("^错误$", what="the error box")

    def test_killed_server_ends_the_program_once_in_every_state(self):
        for state in (self.idle, self.running, self.armed, self.error_box):
            for n in range(self.TRIES):
                with self.subTest(state=state.__name__, n=n):
                    if n or state != self.idle:
                        self.x = XSession(os.path.join(self.folder, f"{state.__name__}-{n}"), self.WM)
                        os.makedirs(self.x.folder, exist_ok=True)
                        self.addCleanup(self.x.stop)
                        self.x.start()
                    self.start_program()
                    state()
                    self.x.kill_server()
                    wait_until(lambda: self.proc.poll() is not None, what="the program to end")
                    with open(os.path.join(self.x.folder, "clickreplay.out")) as out:
                        lines = out.read().splitlines()
                    self.assertEqual(1, self.proc.returncode, lines)
                    self.assertEqual(1, lines.count(LOST_SERVER), lines)
                    self.x.stop()


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_it_says_so_and_fails(self):
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        cases = {
            "no DISPLAY": {},
            "only WAYLAND_DISPLAY": {"WAYLAND_DISPLAY": "wayland-0"},
            "unreachable DISPLAY": {"DISPLAY": ":65000"},
        }
        for name, extra in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as cwd:
                result = subprocess.run([program_exe()], env={**base, **extra}, cwd=cwd,
                                        capture_output=True, text=True, timeout=30)
                self.assertGreater(result.returncode, 0, f"exit {result.returncode}: {result.stderr}")
                lines = [line for line in result.stderr.splitlines() if line.strip()]
                self.assertEqual(1, len(lines), result.stderr)
                self.assertEqual([], [f for f in os.listdir(cwd) if f.startswith("core")])


class CommandLineTest(SessionTestCase):
    """--version, --help and a wrong option are answered on the terminal and
    end the program before a window opens, though a display is there."""

    def test_answers_and_exits_without_a_window(self):
        cases = [
            # arguments, exit code, start of stdout, start of stderr
            (["--version"], 0, f"clickreplay {os.environ['CLICKREPLAY_VERSION']}\n", ""),
            (["--help"], 0, "Usage: clickreplay [OPTION]...\n", ""),
            (["-h"], 0, "Usage: clickreplay [OPTION]...\n", ""),
            (["--frobnicate"], 2, "", "clickreplay: unknown option '--frobnicate'\nUsage: clickreplay"),
            (["--version=2"], 2, "", "clickreplay: option '--version' takes no value\nUsage:"),
            (["--schedule", "list.txt"], 2, "", "clickreplay: unexpected argument 'list.txt'\nUsage:"),
        ]
        for arguments, code, out, err in cases:
            with self.subTest(arguments):
                result = self.x.run([program_exe(), *arguments], timeout=30)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertTrue(result.stdout.startswith(out) and (out or not result.stdout), result.stdout)
                self.assertTrue(result.stderr.startswith(err) and (err or not result.stderr), result.stderr)
                if out.startswith("clickreplay "):
                    self.assertEqual(result.stdout, out)
                if "Usage" in out + err:
                    for option in ("--help", "--version"):
                        self.assertIn(option, result.stdout + result.stderr)
        self.assertEqual(self.x.find_windows(TITLE_REGEX), [])


if __name__ == "__main__":
    unittest.main()
