"""The program on a headless KDE Plasma 5.27 desktop (KWin with two outputs,
the real desktop portal with KDE's backend): its points taken from the
pointer as KWin reports it (else as the screen cast does), its clicks
through the portal, F1 and F2 through the desktop's global shortcuts, also
after a restart, and a session KDE refuses. The harness moves the pointer
and presses keys through a remote-desktop session of its own, and asks KWin
where the program's window is through KWin scripts of its own."""

import json
import os
import re
import select
import unittest

from kwinsession import OUTPUTS, KWinSession
from swaysession import LaneTestCase, fail_if_ended, wait_until
from test_gnome import DAMAGE
from test_sway import CROSSHAIR_CENTRE, Recorder, program_exe, tool_exe

F1, F2 = 0xFFBE, 0xFFBF  # keysyms
# Corners of both outputs but the desktop's top-left one: KWin keeps a
# screen edge in that corner and pushes the pointer that reaches (0, 0) back
# by a pixel (its ElectricBorderPushbackPixels): a click there lands at
# (1, 1), or nowhere when it is the run's first.
POINTS = [(1279, 0), (0, 719), (1280, 719), (2559, 0), (1279, 719), (1280, 0)]
# Where the label showing the pointer's place lies in the window's buffer
# (KWin draws the frame): x, y, width, height.
POSITION_LABEL = (228, 4, 86, 24)
# The media server's node of the program's own that follows a screen cast
# for the pointer's place.
POINTER_STREAM = "clickreplay pointer"
# The advance box's middle in the window's buffer (KWin draws the frame), and
# the keys that type an advance over its text, as keysyms, as the portal
# takes them.
ADVANCE_BOX = (237, 275)
KEYSYMS = {"End": 0xFF57, "BackSpace": 0xFF08, "-": 0x2D, **{str(d): 0x30 + d for d in range(10)}}
KEY_PRESSED = re.compile(r"wl_keyboard[@#]\d+\.key\(\d+, \d+, \d+, 1\)")
# KWin's script's calls of the program, as a bus monitor logs them: a header
# with the wall-clock time and the member, then one line per argument.
SCRIPT_CALL = re.compile(r"^method call time=(\d+)\.(\d{6}) .*member=(Moved|Follow)\n((?:\s+\S+ \S+\n?)*)", re.M)


def bus_text(log):
    with open(log, errors="replace") as f:
        return f.read()


def script_calls(log):
    """(wall us, member, arguments) of each call of the script's, in order:
    Moved with its two coordinates as integers, Follow with its boolean."""
    calls = []
    for seconds, us, member, body in SCRIPT_CALL.findall(bus_text(log)):
        values = [line.split()[-1] for line in body.splitlines() if line.strip()]
        arguments = [int(float(v)) for v in values] if member == "Moved" else [v == "true" for v in values]
        calls.append((int(seconds) * 1_000_000 + int(us), member, arguments))
    return calls


def label_redraws(log):
    """How often the program, its protocol traffic logged in LOG, has
    redrawn the label that shows the pointer's place (it redraws only when
    the text changes, after its reading has changed): pictures whose damage
    covers the label, alone, with more of the window, or in pieces (as
    beside the crosshair when that changes too)."""
    lx, ly, lw, lh = POSITION_LABEL
    updates = covered = 0
    with open(log, errors="replace") as f:
        for line in f:
            damage = DAMAGE.search(line)
            if damage:
                x, y, w, h = map(int, damage.groups())
                covered += (max(0, min(x + w, lx + lw) - max(x, lx)) *
                            max(0, min(y + h, ly + lh) - max(y, ly)))
            elif ".commit()" in line:
                updates += covered >= lw * lh
                covered = 0
    return updates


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

    def start_program(self, env=None):
        """The program, its protocol traffic in its log: the label that
        shows the pointer's place is seen redrawn there."""
        self.program = self.kwin.spawn("program", [program_exe(self.kwin)],
                                       env=dict(env or self.kwin.env, WAYLAND_DEBUG="client"))


    def capture_at(self, x, y):
        """Moves the pointer there and adds it with --capture once the
        program has read it: a capture takes the program's last reading,
        which follows a move by some ms. By way of a neighbour, so that
        the label changes at each step, even where the pointer was there
        already."""
        wait_until(lambda: fail_if_ended(self.program, self.folder) or self.position_label_updates() > 0,
                   what="the program's window")
        self.move_and_wait_until_read(x + 1 if x < 2559 else x - 1, y)
        self.move_and_wait_until_read(x, y)
        self.assertEqual(0, self.action("--capture").returncode)

    def start_recorder(self):
        recorder = Recorder(self.kwin.user_file("clicks.log"))
        self.kwin.spawn("recorder", [tool_exe(self.kwin), "record", "--log", recorder.path])
        wait_until(lambda: ["ready"] in recorder.lines(), what="the recorder on both outputs")
        return recorder


    def said(self):
        """What the program said on its error output (its protocol log
        aside)."""
        with open(os.path.join(self.folder, "program.log"), errors="replace") as f:
            return [line for line in f.read().splitlines() if not line.startswith("[")]

    def program_script_names(self):
        """The names a pointer script of the program's would have in KWin:
        one for each of the program's connections to the session bus."""
        names = self.kwin.run(["busctl", "--user", "--json=short", "list"])
        if names.returncode != 0:
            raise AssertionError(f"busctl failed: {names.stderr}")
        return ["clickreplay-pointer-" + n["name"][1:].replace(".", "_") for n in json.loads(names.stdout)
                if n.get("pid") == self.program.pid and n["name"].startswith(":")]

    def loaded_scripts(self, names):
        return [n for n in names if self.kwin.kwin_call("/Scripting", "org.kde.kwin.Scripting.isScriptLoaded", n)]

    def position_label_updates(self):
        return label_redraws(os.path.join(self.folder, "program.log"))

    def move_and_wait_until_read(self, x, y):
        """Puts the pointer there and waits until the program has read a new
        place (its label shows it)."""
        before = self.position_label_updates()
        self.move(x, y)
        wait_until(lambda: fail_if_ended(self.program, self.folder) or self.position_label_updates() > before,
                   what=f"the program reading ({x}, {y})")

    def type_advance(self, advance):
        """Clicks into the advance box and types the advance over its text,
        once every key has reached the program."""
        window = wait_until(self.kwin.program_window, what="the program's window")
        self.move(window[0] + ADVANCE_BOX[0], window[1] + ADVANCE_BOX[1])
        self.tell_hands("button 1", "pressed")
        self.tell_hands("button 0", "released")
        keys = ["End"] + ["BackSpace"] * 12 + list(str(advance))

        def pressed():
            with open(os.path.join(self.folder, "program.log"), errors="replace") as f:
                return len(KEY_PRESSED.findall(f.read()))
        before = pressed()
        for key in keys:
            self.key(KEYSYMS[key])
        wait_until(lambda: pressed() >= before + len(keys), what="the advance's keys at the program")

    def drag_crosshair_to(self, x, y):
        """Presses the left button on the crosshair, moves to the point and
        lets go there, once the program has read the point."""
        window = wait_until(self.kwin.program_window, what="the program's window")
        self.move_and_wait_until_read(window[0] + CROSSHAIR_CENTRE[0], window[1] + CROSSHAIR_CENTRE[1])
        self.tell_hands("button 1", "pressed")
        self.move_and_wait_until_read(x, y)
        self.tell_hands("button 0", "released")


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

    def test_a_refused_session_ends_the_program_with_the_sentence(self):
        # KDE Plasma 5.27's portal asks a program that is not sandboxed
        # nothing, so nothing a user answers refuses it; it refuses the
        # session where KWin cannot screen-cast, as when the media server has
        # gone.
        self.kwin.stop_media_server()
        self.start_program()
        wait_until(lambda: self.program.poll() is not None, what="the program's end")
        self.assertEqual(1, self.program.returncode)
        said = self.said()
        self.assertEqual(1, len(said), said)
        self.assertRegex(said[0], r"^The desktop refused clickreplay the remote control it asked for \(Start\), so it "
                                  r"cannot click\.$")

    def test_program_ends_with_kwin(self):
        self.start_program()
        self.capture_at(10, 10)
        self.kwin.kwin.terminate()
        wait_until(lambda: self.program.poll() is not None, what="the program's end")
        self.assertGreater(self.program.returncode, 0)


class KWinPointerTest(KWinTestCase):
    """The pointer's place from KWin itself, through a KWin script of the
    program's, with no screen cast followed; from the screen cast where
    KWin's report cannot be had."""

    def test_captures_come_from_kwin_with_no_screen_cast_followed(self):
        recorder = self.start_recorder()
        self.start_program()
        self.capture_at(1500, 400)
        self.drag_crosshair_to(1700, 500)
        self.assertEqual([], self.kwin.media_nodes(POINTER_STREAM))
        scripts = self.program_script_names()
        self.assertEqual(1, len(self.loaded_scripts(scripts)), scripts)
        self.assertEqual(0, self.action("--run").returncode)
        wait_until(lambda: len(recorder.presses()) >= 2, what="both clicks")
        self.assertEqual([(1500, 400), (1700, 500)], [p[:2] for p in recorder.presses()])
        self.assertEqual([], self.said())
        # Closed, the program takes its script out of KWin.
        self.kwin.close_program_window()
        wait_until(lambda: self.program.poll() is not None, what="the program's end")
        self.assertEqual(0, self.program.returncode)
        self.assertEqual([], self.loaded_scripts(scripts))

    def test_a_killed_programs_script_unloads_itself(self):
        self.start_program()
        self.capture_at(300, 300)
        scripts = self.program_script_names()
        self.assertEqual(1, len(self.loaded_scripts(scripts)), scripts)
        self.program.kill()
        self.program.wait()

        # Once its reports have gone unanswered for 10 s, at a move.
        def unloaded():
            self.move(400, 400)
            self.move(401, 400)
            return not self.loaded_scripts(scripts)
        wait_until(unloaded, deadline=40, interval=1, what="the script's end")

    def test_a_scheduled_click_goes_with_kwins_reports_held(self):
        # KWin runs the script's report in the same turn as a move, the
        # click's own included: from before the wait for the moment until the
        # click has gone, the script does not follow the pointer. Its report
        # of the click's place then comes only when it follows again, just
        # before it asks anew.
        self.start_program()
        self.capture_at(1500, 400)
        # The picker shows the start's second: the moment falls 7-8 s after
        # the start, well after the arming below.
        self.type_advance(-8000)
        log = os.path.join(self.folder, "script-calls.log")
        self.kwin.spawn("script-calls", ["dbus-monitor", "--session", "type='method_call',member='Follow'",
                                         "type='method_call',member='Moved'"])
        wait_until(lambda: os.path.exists(log) and "NameLost" in bus_text(log), what="the bus monitor")
        recorder = self.start_recorder()
        self.assertEqual(0, self.action("--arm").returncode)
        [(x, y, click_us)] = wait_until(recorder.presses, deadline=20, what="the scheduled click")
        self.assertEqual((1500, 400), (x, y))

        def held_then_two_more():
            calls = script_calls(log)
            held = [i for i, (us, member, args) in enumerate(calls) if member == "Follow" and args == [False]
                    and us < click_us]
            return (calls, held[-1]) if held and len(calls) >= held[-1] + 3 else None
        calls, held = wait_until(held_then_two_more, what="the script held before the click, then following again")
        self.assertEqual([("Moved", [1500, 400]), ("Follow", [True])],
                         [(member, args) for _, member, args in calls[held + 1:held + 3]])

    def test_without_kwins_report_the_screen_cast_gives_the_pointer(self):
        # Where the program's script would go, a file: KWin gets no script.
        blocked = os.path.join(self.kwin.runtime, "clickreplay-kwin")
        with open(blocked, "w"):
            pass
        os.chown(blocked, *(os.stat(self.kwin.runtime)[4:6]))
        recorder = self.start_recorder()
        self.start_program()
        self.capture_at(1500, 400)
        self.assertEqual(1, len(self.kwin.media_nodes(POINTER_STREAM)))
        self.assertEqual([], self.loaded_scripts(self.program_script_names()))
        said = self.said()
        self.assertEqual(1, len(said), said)
        self.assertRegex(said[0], r"^clickreplay reads the pointer from the screen cast, as KWin does not report "
                                  r"it: .*clickreplay-kwin is not a folder\.$")
        self.assertEqual(0, self.action("--run").returncode)
        wait_until(lambda: recorder.presses(), what="the click")
        self.assertEqual([(1500, 400)], [p[:2] for p in recorder.presses()])


if __name__ == "__main__":
    unittest.main()
