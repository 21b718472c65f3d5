"""The program on a headless GNOME desktop: mutter with two monitors, the
media server and the real desktop portal, whose dialog the harness answers
the way a user would."""

import json
import os
import re
import select
import unittest

from gnomesession import HERE, PYTHON, GnomeSession, GnomeShellSession, gnome_binds_keys
from swaysession import LaneTestCase, fail_if_ended, wait_until
from test_sway import DONE_TITLE, TITLE, WINDOW_H, WINDOW_W, Recorder, program_exe, tool_exe

ERROR_TITLE = "错误"
CAPTURE_TITLE = "  正在执行获取坐标位置..."
LIST_BOX_INSIDE = (294, 174)  # the list box's white inside, in pixels
CROSSHAIR_FROM_LIST_BOX = (6, -49)  # the crosshair's middle, from the inside's corner
# A window's title as the program sets it, seen in its protocol log. Objects
# are named xdg_toplevel@38 up to libwayland 1.22 and xdg_toplevel#38 from
# 1.23, which also puts the queue's name ({Default Queue}) after the time.
SET_TITLE = re.compile(r'(xdg_toplevel[@#]\d+)\.set_title\("(.*)"\)$')
DESTROYED = re.compile(r'-> (xdg_toplevel[@#]\d+)\.destroy\(\)$')
# Where the label showing the pointer's place lies in the window's inside:
# x, y, width, height. The inside lies where the frame Qt draws puts it in the
# buffer, seen as the one damaged area of the inside's size.
POSITION_LABEL = (228, 4, 86, 24)
DAMAGE = re.compile(r'damage_buffer\((\d+), (\d+), (\d+), (\d+)\)')
KEYBOARD = re.compile(r'^\[ *[\d.]+\] (?:\{[^}]*\} )?wl_keyboard[@#]\d+\.(enter|leave|key)\((.*)\)$', re.M)


class GnomeTestCase(LaneTestCase):
    session_class = GnomeSession

    def setUp(self):
        super().setUp()
        self.gnome = self.session

    def read_line(self, proc, timeout=30):
        ready, _, _ = select.select([proc.stdout], [], [], timeout)
        line = proc.stdout.readline() if ready else ""
        if not line:
            raise AssertionError(f"no answer from {proc.args}; see {self.folder}")
        return line


class LaneTest(GnomeTestCase):
    def test_the_harness_answers_the_portal_dialog(self):
        """A client of the tests' own asks for the remote desktop the way the
        program does: approved, it gets both monitors at their places and
        keyboard and pointer; cancelled, it is told so."""
        monitors = self.gnome.monitors()
        self.assertEqual(2, len(monitors))
        for answer, expected in (("approve", 0), ("refuse", 1)):
            with self.subTest(answer):
                script = self.gnome.runnable(os.path.join(HERE, "portal_check.py"))
                check = self.gnome.spawn_piped("check", [PYTHON, "-B", script])
                self.gnome.approver.ask(answer, timeout=60)
                outcome = json.loads(self.read_line(check))
                self.assertEqual(expected, outcome["response"])
                if expected == 0:
                    self.assertEqual(3, outcome["devices"])  # keyboard and pointer
                    self.assertEqual(sorted(monitors), sorted(s[1:] for s in outcome["streams"]))
                check.stdin.close()
                check.wait(timeout=15)


class CountedRecorder(Recorder):
    """The recorder's presses from a given one on, and its process."""

    def __init__(self, path, skipped, proc):
        super().__init__(path)
        self.skipped = skipped
        self.proc = proc

    def presses(self):
        return super().presses()[self.skipped:]


class GnomeProgram:
    """Working the program on the lane and watching it, for the tests and
    for the benchmark's GNOME lane alike: needs self.gnome (a started
    GnomeSession) and self.folder (where its logs go)."""

    program_log = "program"

    def start_program(self, approve=True, log="program", keys=False):
        """Starts the program (its output in LOG.log) and answers the
        portal's dialog, or none where approve is None, then with keys the
        dialog that binds its keys; unless refused, returns once its window
        is shown."""
        # The program's protocol traffic tells its windows' titles (a
        # compositor without a shell tells no one).
        self.program_log = log
        self.program = self.gnome.spawn(log, [program_exe(self.gnome)],
                                        env=dict(self.gnome.env, WAYLAND_DEBUG="client"))
        if approve is not None:
            self.gnome.approver.ask("approve" if approve else "refuse", timeout=60)
        if keys:
            self.gnome.approver.ask("accept_keys", timeout=60)
        if approve is not False:
            wait_until(lambda: fail_if_ended(self.program) or TITLE in self.titles().values(),
                       what="the program's window", deadline=30)


    def titles(self):
        """{toplevel: its last title} of the program's windows still open."""
        titles = {}
        with open(os.path.join(self.folder, self.program_log + ".log"), errors="replace") as f:
            for line in f:
                if "xdg_toplevel" not in line:
                    continue
                named, gone = SET_TITLE.search(line), DESTROYED.search(line)
                if named:
                    titles[named.group(1)] = named.group(2)
                elif gone:
                    titles.pop(gone.group(1), None)
        return titles

    def list_box(self):
        """A point inside the list box, found on the monitors' pictures."""
        left, top = self._list_box_corner()
        return left + LIST_BOX_INSIDE[0] // 2, top + LIST_BOX_INSIDE[1] // 2

    def crosshair(self):
        left, top = self._list_box_corner()
        return left + CROSSHAIR_FROM_LIST_BOX[0], top + CROSSHAIR_FROM_LIST_BOX[1]

    def _list_box_corner(self):
        width = LIST_BOX_INSIDE[0]
        return wait_until(lambda: self.gnome.approver.ask("white_run", width - 4, width + 4),
                          what="the list box on the monitors")

    def keyboard_events(self):
        """The program's keyboard events so far: enter, leave and key lines."""
        with open(os.path.join(self.folder, self.program_log + ".log"), errors="replace") as f:
            return [m.group(1, 2) for m in KEYBOARD.finditer(f.read())]

    def focus_list_box(self):
        """Clicks into the list box and waits until the program has the
        keyboard: keys sent before that go elsewhere."""
        point = self.list_box()

        def focused():
            return [e for e, _ in self.keyboard_events() if e in ("enter", "leave")][-1:] == ["enter"]

        def attempt():
            # A window that has just appeared may not take the first click.
            self.gnome.approver.ask("click", *point)
            try:
                return wait_until(focused, deadline=1, what="the focus")
            except AssertionError:
                return False
        wait_until(attempt, what="the keyboard's focus on the program")

    def type_list(self, lines):
        text = "\n".join(lines)
        self.focus_list_box()
        before = len([e for e, args in self.keyboard_events() if e == "key" and args.endswith(", 1")])
        self.gnome.approver.ask("type", text)
        # Every key reached the program (none needs a modifier).
        wait_until(lambda: len([e for e, args in self.keyboard_events() if e == "key" and args.endswith(", 1")])
                   >= before + len(text), what=f"{len(text)} keys at the program")

    def start_recorder(self, name="clicks"):
        """The recorder (logging to NAME.log), once its surfaces cover the
        monitors exactly: mutter shows a fullscreen surface where it was
        placed first and moves it a moment later, and grows a new window
        from half its size about its middle for a quarter of a second. So
        the harness clicks a point well away from each monitor's middle
        (which that growing leaves in place) until the recorder logs that
        very point. Its presses() leave those out."""
        recorder = Recorder(self.gnome.user_file(name + ".log"))
        proc = self.gnome.spawn("recorder", [tool_exe(self.gnome), "record", "--log", recorder.path])
        wait_until(lambda: ["ready"] in recorder.lines(), what="the recorder on both monitors")
        monitors = self.gnome.monitors()
        outputs = [[int(v) for v in l[1:]] for l in recorder.lines() if l[0] == "output"]
        if sorted(monitors) != sorted(outputs):
            raise AssertionError(f"the recorder's outputs {outputs} are not mutter's monitors {monitors}")
        for x, y, w, h in monitors:
            # Toward the far corner: mutter puts the program's window near
            # the first monitor's top left.
            point = (x + w * 4 // 5, y + h * 4 // 5)

            def landed():
                self.gnome.approver.ask("click", *point)
                return wait_until(lambda: recorder.presses() and recorder.presses()[-1][:2] == point,
                                  deadline=1, what="the click")
            wait_until(lambda: self._retrying(landed), what=f"the recorder taking a click at {point}")
        return CountedRecorder(recorder.path, len(recorder.presses()), proc)

    @staticmethod
    def _retrying(attempt):
        try:
            return attempt()
        except AssertionError:
            return None

    def action(self, name):
        return self.gnome.run([program_exe(self.gnome), name])

    BUS_LOG = "buttons.log"
    PRESSES = "type='method_call',interface='org.freedesktop.portal.RemoteDesktop',member='NotifyPointerButton'"

    def watch_the_bus(self, rules=(PRESSES,), name="buttons"):
        """Logs what the match rules pick (by default the presses the
        program asks the portal for) into NAME.log, stamped as the bus
        passes them on; returns the monitor's process."""
        monitor = self.gnome.spawn(name, ["dbus-monitor", "--session", *rules])
        path = os.path.join(self.folder, name + ".log")

        def listening():
            # It says it has its name, and gives it up to listen.
            if not os.path.exists(path):
                return False
            with open(path, errors="replace") as f:
                return "NameLost" in f.read()
        wait_until(listening, what="the bus monitor")
        return monitor

    def pressed_on_the_bus(self):
        """The moments (s) of the program's press calls so far."""
        with open(os.path.join(self.folder, self.BUS_LOG), errors="replace") as f:
            calls = re.findall(r"^method call time=([\d.]+) .*member=NotifyPointerButton\n(?:   .*\n)*?"
                               r"   int32 272\n   uint32 (\d)", f.read(), re.M)
        return [float(moment) for moment, pressed in calls if pressed == "1"]

    def position_label_updates(self):
        """How often the program has redrawn the label that shows the
        pointer's place (it redraws only when the text changes), alone or
        with more of the window (a busy machine may paint a new reading with
        the window's first picture)."""
        with open(os.path.join(self.folder, self.program_log + ".log"), errors="replace") as f:
            damaged = [tuple(map(int, m.groups())) for m in DAMAGE.finditer(f.read())]
        inside = next(((x, y) for x, y, w, h in damaged if (w, h) == (WINDOW_W, WINDOW_H)), None)
        if not inside:
            return 0
        lx, ly, lw, lh = POSITION_LABEL
        lx, ly = lx + inside[0], ly + inside[1]

        def covers(x, y, w, h):
            return x <= lx and y <= ly and x + w >= lx + lw and y + h >= ly + lh

        return sum(1 for rect in damaged if covers(*rect))

    def move_and_wait_until_read(self, x, y):
        """Puts the pointer at (x, y) and waits until the program has read a
        new place: the screen cast reports it tens of ms later."""
        before = self.position_label_updates()
        self.gnome.approver.ask("move", x, y)
        wait_until(lambda: self.position_label_updates() > before, what=f"the program reading ({x}, {y})")


class GnomeProgramTestCase(GnomeProgram, GnomeTestCase):
    pass


class ProgramTest(GnomeProgramTestCase):
    # x, y, delay: both monitors, their corners where they meet, a gap.
    STEPS = [(200, 150, 0), (1600, 400, 300), (1280, 0, 0), (1279, 719, 0)]

    def test_run_and_arm_click_exactly_on_both_monitors(self):
        # The gaps are read from the bus: the portal's D-Bus calls, also
        # where libei could be had (test_gnome_libei shows libei's clicks).
        self.gnome.env["CLICKREPLAY_INPUT_PATH"] = "dbus"
        self.start_program()
        self.type_list([f"[{x},{y},{delay},]" for x, y, delay in self.STEPS])
        recorder = self.start_recorder()
        self.watch_the_bus()

        self.assertEqual(0, self.action("--run").returncode)
        wait_until(lambda: DONE_TITLE in self.titles().values(), what="the completion title")
        presses = wait_until(lambda: len(recorder.presses()) >= len(self.STEPS) and recorder.presses(),
                             what="every click")
        self.assertEqual([(x, y) for x, y, _ in self.STEPS], [p[:2] for p in presses])
        # Each click is followed by its delay and a further 100 ms (a lower
        # bound only, less what the bus's wakeups may shift), as the
        # program sent them: the portal answers a call before mutter has
        # the event, and mutter, busy drawing (the program takes its window
        # away after the first click), takes clicks over up to 150 ms late.
        # On a loaded machine the bus daemon itself may stamp one call some
        # tens of ms late (a 400 ms gap came out as 377 ms).
        stamps = self.pressed_on_the_bus()
        self.assertEqual(len(self.STEPS), len(stamps))
        for (_, _, delay), before, after in zip(self.STEPS, stamps, stamps[1:]):
            self.assertGreaterEqual(after - before, (delay + 100 - 50) / 1000)

        # The picker still shows the moment of the start: arming fires at once.
        self.assertEqual(0, self.action("--arm").returncode)
        wait_until(lambda: len(recorder.presses()) >= 2 * len(self.STEPS), what="the armed run's clicks")
        self.assertEqual([(x, y) for x, y, _ in self.STEPS] * 2, [p[:2] for p in recorder.presses()])
        self.assertEqual(0, self.action("--disarm").returncode)
        self.assertIsNone(self.program.poll())

    def test_capture_takes_the_pointers_place(self):
        self.start_program()
        target = (1700, 500)
        # Over the desktop, not over the recorder: mutter can stop sending the
        # pointer's place while a full-screen surface covers the monitor.
        self.move_and_wait_until_read(1500, 200)
        self.move_and_wait_until_read(*target)
        self.assertEqual(0, self.action("--capture").returncode)
        # The capture waits for the screen cast's readings to settle: the
        # pointer stays until it is taken.
        wait_until(lambda: CAPTURE_TITLE in self.titles().values(), what="the capture title")
        recorder = self.start_recorder()
        # Away, so that the run has to put the pointer back there.
        self.gnome.approver.ask("move", 100, 100)
        self.assertEqual(0, self.action("--run").returncode)
        wait_until(lambda: DONE_TITLE in self.titles().values(), what="the completion title")
        self.assertEqual([target], [p[:2] for p in recorder.presses()])

    def test_crosshair_drag_takes_the_release_point(self):
        self.start_program()
        self.focus_list_box()  # the window takes clicks
        target = (1700, 500)
        self.move_and_wait_until_read(*self.crosshair())
        self.gnome.approver.ask("button", True)
        self.move_and_wait_until_read(*target)
        self.gnome.approver.ask("button", False)
        recorder = self.start_recorder()
        self.assertEqual(0, self.action("--run").returncode)
        wait_until(lambda: DONE_TITLE in self.titles().values(), what="the completion title")
        self.assertEqual([target], [p[:2] for p in recorder.presses()])

    def test_a_bad_line_shows_the_error_box_and_the_program_lives_on(self):
        self.start_program()
        self.type_list(["[950,200,50,]", "[1000]", "[1100,500,0,]"])
        recorder = self.start_recorder()
        self.assertEqual(0, self.action("--run").returncode)
        wait_until(lambda: ERROR_TITLE in self.titles().values(), what="the error box")
        # The first line clicked, the third never (where the click lands is
        # the run test's business).
        wait_until(lambda: recorder.presses(), what="the first line's click")
        self.assertEqual(1, len(recorder.presses()))
        # Still there, and still answering its action commands.
        self.assertIsNone(self.program.poll())
        self.assertEqual(0, self.action("--disarm").returncode)

    def test_escape_ends_the_program(self):
        self.start_program()
        self.focus_list_box()
        self.gnome.approver.ask("keys", "Escape")
        self.assertEqual(0, wait_until(lambda: self.program.poll() is not None and [self.program.returncode],
                                       what="the program's end")[0])

    def test_a_refused_portal_ends_the_program_with_the_sentence(self):
        self.start_program(approve=False)
        wait_until(lambda: self.program.poll() is not None, what="the program's end")
        self.assertEqual(1, self.program.returncode)
        with open(os.path.join(self.folder, self.program_log + ".log"), errors="replace") as f:
            said = [line for line in f.read().splitlines() if not line.startswith("[")]
        self.assertEqual(1, len(said), said)
        self.assertRegex(said[0], r"^The remote control of this desktop was cancelled.*\.$")

    def test_program_ends_with_the_compositor(self):
        self.start_program()
        # Gone at once (mutter asked to end lingers on its D-Bus clients).
        self.gnome.mutter.kill()
        wait_until(lambda: self.program.poll() is not None, what="the program's end")
        self.assertGreaterEqual(self.program.returncode, 0, "killed by a signal")


class KeptApprovalTest(GnomeProgramTestCase):
    def test_a_kept_approval_starts_the_program_again_without_asking(self):
        if self.gnome.approver.ask("portal_version") < 2:
            self.skipTest("this desktop portal (RemoteDesktop version 1) keeps no approval")
        self.start_program()
        self.program.kill()
        self.program.wait()
        # The window comes with no answer from the harness: the dialog never
        # showed, or the program would wait for it still.
        self.start_program(approve=None, log="program-again")
        self.assertIsNone(self.gnome.approver.ask("dialog"))


@unittest.skipUnless(gnome_binds_keys(), "GNOME's portal here binds no keys (it does from GNOME 48 on)")
class ShellKeysTest(GnomeProgramTestCase):
    session_class = GnomeShellSession

    def test_f1_captures_and_f2_arms_once_the_keys_are_accepted(self):
        self.start_program(keys=True)
        target = (1700, 500)
        self.move_and_wait_until_read(1500, 200)
        self.move_and_wait_until_read(*target)
        self.gnome.approver.ask("keys", "F1")
        wait_until(lambda: CAPTURE_TITLE in self.titles().values(), what="the capture F1 took")
        recorder = self.start_recorder()
        self.gnome.approver.ask("move", 100, 100)
        # The picker still shows the moment of the start: arming fires at once.
        self.gnome.approver.ask("keys", "F2")
        wait_until(lambda: recorder.presses(), what="the run F2 armed")
        self.assertEqual([target], [p[:2] for p in recorder.presses()])

if __name__ == "__main__":
    unittest.main()
