"""The Linux program on a headless sway (wlroots virtual pointer), as the
Wayland tests run it: the list is pasted from the primary selection with the
lane's own pointer, and the program is worked through its action commands,
as a user of such a desktop binds them to keys. The lane's recorder (the
Wayland tests' client, at a real-time priority where allowed) notes the
wall-clock time at which it takes each button event off its queue.

The headless lane has no keyboard the program could read, so the advance is
pasted into its box with the middle button. Measured: `clickreplay --arm`
(the action command started, as a key binding would) to the first click with
the picker in the past, and firing at a moment 250-500 ms after `--arm`.
"""

import os
import random
import sys
import time

from click_stamps import add_click_stamps, read_log
from ideal_clicker import GAP_US, IDEAL_FIRST_LEAD_S, IdealClicker, ideal_goes_first, too_late_to_tell
from quiet import QUIET_MS_DIRECT, sleep_past
from realtime import raise_to_realtime

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "wayland"))

APP_ID = "org.clickreplay.ClickReplay"
WINDOW_W, WINDOW_H = 440, 287
LIST_BOX_CENTRE = (15 + 148, 73 + 88)
CROSSHAIR_CENTRE = (7 + 15, 10 + 15)
NO_POINTER_TITLE = "This desktop does not let clickreplay read the pointer"
BTN_LEFT = 272
TARGET = (200, 150)  # on the first output, beside the program's window
# Where the pointer waits before each firing, ours and the ideal's alike, on
# the recorder's surface: the same distance to go. Otherwise ours' motion
# would come from the advance box and the ideal's from the target itself,
# where a motion moves nothing and sway has no cursor to redraw.
PARK = (100, 600)


ADVANCE_BOX_LEFT = (221, 275)  # 提前1 (220, 265, 35 x 20), just inside its left edge


class Lane:
    """A headless sway with the lane's pointer and recorder."""

    def __init__(self, folder, exe, wl_tool):
        from swaysession import SwaySession, wait_until
        self.wait_until = wait_until
        self.sway = SwaySession(folder)
        self.exe, self.wl_tool = self.sway.runnable(exe), self.sway.runnable(wl_tool)
        self.sway.start()
        self.pointer = self.sway.spawn_piped("pointer", [self.wl_tool, "pointer"])
        if self.pointer.stdout.readline() != "ready\n":
            raise RuntimeError("the lane's pointer did not start")
        self.folder = folder
        self.log = None
        self.recorder = None
        self.recorder_priority = None
        self.program = None

    def click(self, x, y, button="left"):
        self.pointer.stdin.write(f"click {x} {y} {button}\n")
        self.pointer.stdin.flush()
        if self.pointer.stdout.readline() != "clicked\n":
            raise RuntimeError("the lane's pointer did not click")

    def move(self, x, y):
        self.pointer.stdin.write(f"move {x} {y}\n")
        self.pointer.stdin.flush()
        if self.pointer.stdout.readline() != "moved\n":
            raise RuntimeError("the lane's pointer did not move")

    def paste(self, text, x, y):
        """Pastes the text at (x, y) with the middle button, from the primary
        selection (the lane has no keyboard)."""
        copy = self.sway.spawn("wl-copy", ["wl-copy", "--primary", "--", text])
        if copy.wait(timeout=15) != 0:
            raise RuntimeError("wl-copy failed")
        self.click(x, y, "middle")

    def start_program(self):
        """Starts the program with the list in its box; returns its window
        and the wall-clock times just before the start and when the window
        was seen in place."""
        from swaysession import OUTPUTS
        began = time.time()
        self.program = self.sway.spawn("program", [self.exe])
        _, width, height, _, _ = OUTPUTS[0]
        settled = ((width - WINDOW_W) // 2, (height - WINDOW_H) // 2, WINDOW_W, WINDOW_H)

        def window():
            if self.program.poll() is not None:
                raise RuntimeError(f"the program ended with {self.program.returncode}")
            found = self.sway.window(APP_ID)
            return found if found and tuple(found[2:]) == settled else None
        win = self.wait_until(window, what="the program's window in place", interval=0.005)
        seen = time.time()

        # The window takes clicks once a click on the crosshair sets its title.
        def crosshair_answers():
            self.click(win[2] + CROSSHAIR_CENTRE[0], win[3] + CROSSHAIR_CENTRE[1])
            try:
                return self.wait_until(lambda: (self.sway.window(APP_ID) or [None, None])[1] == NO_POINTER_TITLE,
                                       deadline=1)
            except AssertionError:
                return None
        self.wait_until(crosshair_answers, what="the window to take clicks")
        self.paste(f"[{TARGET[0]},{TARGET[1]},0,]", win[2] + LIST_BOX_CENTRE[0], win[3] + LIST_BOX_CENTRE[1])
        return win, began, seen

    def stop_program(self):
        self.program.kill()
        self.program.wait()
        self.wait_until(lambda: self.sway.window(APP_ID) is None, what="the program's window to go")

    def start_recorder(self, name):
        """The recorder's surfaces are fullscreen, above the program's
        window: it comes once the program is set up and goes before the
        next one starts."""
        self.log = self.sway.user_file(name + ".log")
        self.recorder = self.sway.spawn("recorder", [self.wl_tool, "record", "--log", self.log])
        self.recorder_priority = raise_to_realtime(self.recorder.pid)
        self.wait_until(lambda: ["ready"] in self.lines(), what="the recorder on every output")

    def stop_recorder(self):
        self.recorder.kill()
        self.recorder.wait()

    def lines(self):
        try:
            with open(self.log) as f:
                return [line.split() for line in f.read().splitlines()]
        except FileNotFoundError:
            return []

    def presses(self):
        return [(int(l[2]), int(l[3]), int(l[4])) for l in self.lines()
                if l[0] == "ButtonPress" and int(l[1]) == BTN_LEFT]

    def wait_press(self, before):
        press = self.wait_until(lambda: (lambda p: p if len(p) > before else None)(self.presses()),
                                what="the armed run's click", interval=0.002)[before]
        if press[:2] != TARGET:
            raise RuntimeError(f"the program clicked at {press[:2]}")
        return press

    def arm(self):
        done = self.sway.run([self.exe, "--arm"])
        if done.returncode != 0:
            raise RuntimeError(f"clickreplay --arm failed ({done.returncode}): {done.stderr.strip()}")

    def stop(self):
        self.sway.stop()


def start_ideal(lane, ideal):
    """The lane's ideal clicker (bench/ideal/wlroots.c) over the outputs'
    extent, as the lane's user."""
    from swaysession import OUTPUTS
    width = max(x + w for _, w, _, x, _ in OUTPUTS)
    height = max(y + h for _, _, h, _, y in OUTPUTS)
    proc = lane.sway.spawn_piped("ideal", [lane.sway.runnable(ideal), str(width), str(height)])
    return IdealClicker(proc, deadline=15)


def fire_ideal(lane, clicker, rng, moment):
    """One firing of the ideal clicker into the lane's recorder at a moment
    (us), told 150-300 ms ahead."""
    lane.move(*PARK)
    before = len(lane.presses())
    stamps = clicker.fire_in_turn(moment, *TARGET, QUIET_MS_DIRECT, rng)
    return {"fire_us": moment, "late_us": lane.wait_press(before)[2] - moment, **stamps}


def bench_wayland(exe, wl_tool, folder, arms, firings, ideal=None):
    os.makedirs(folder, exist_ok=True)
    lane = Lane(folder, exe, wl_tool)
    try:
        # Made at once: the compositor drops what a new pointer sends at first.
        clicker = start_ideal(lane, ideal) if ideal else None
        ideal_rng, ideal_fire = random.Random(7), []
        # --arm to the first click: one program, the picker in the past.
        lane.start_program()
        lane.start_recorder("clicks-arm")
        arm_us, client_us = [], []
        for _ in range(arms):
            before = len(lane.presses())
            started = time.time_ns() // 1000
            lane.arm()
            client_us.append(time.time_ns() // 1000 - started)
            arm_us.append(lane.wait_press(before)[2] - started)
            time.sleep(0.2)  # the run's closing pause
        lane.stop_recorder()
        lane.stop_program()

        # Firing at a moment: a program per firing. The advance box can only
        # be pasted into, so "-K" goes before its "100": fireAt = T0 + K s +
        # 100 ms, T0 the picker's whole second (the window's making). Armed
        # 250-500 ms before fireAt. A window made across a second boundary
        # leaves T0 one second earlier than assumed: that firing then comes at
        # the arming, hundreds of ms before the assumed moment, and is left out.
        # The ideal clicker takes its turn before or after, into the same
        # recorder, the program still running (see ideal_clicker.GAP_US).
        rng, order = random.Random(4), random.Random(13)
        fire, ambiguous, skipped = [], 0, 0
        while len(fire) < firings:
            ideal_first = clicker is not None and ideal_goes_first(order)
            win, began, seen = lane.start_program()
            t0 = int(seen)
            k = int(time.time() + 1.5 + (IDEAL_FIRST_LEAD_S if ideal_first else 0) - t0) + 1
            lane.paste(f"-{k}", win[2] + ADVANCE_BOX_LEFT[0], win[3] + ADVANCE_BOX_LEFT[1])
            lane.start_recorder(f"clicks-{len(fire) + ambiguous + skipped}")
            lane.move(*PARK)
            fire_us = (t0 + k) * 1_000_000 + 100_000
            arm_at = fire_us / 1e6 - (0.25 + rng.random() * 0.25)
            ideal_at = fire_us + (-GAP_US if ideal_first else GAP_US)
            if ideal_first and too_late_to_tell(ideal_at):
                skipped += 1  # the set-up took the ideal's time
                lane.stop_recorder()
                lane.stop_program()
                continue
            if ideal_first:
                ideal_fire.append({**fire_ideal(lane, clicker, ideal_rng, ideal_at), "first": True})
                lane.move(*PARK)  # ours' motion comes from the same place
            time.sleep(max(0.0, arm_at - time.time()))
            before = len(lane.presses())
            armed = time.time_ns() // 1000
            lane.arm()
            sleep_past(fire_us, QUIET_MS_DIRECT)
            press = lane.wait_press(before)
            late = press[2] - fire_us
            # Only a window made within one second tells T0 for sure; with
            # the other second the click comes at the arming, which on a busy
            # machine reaches the program less than 100 ms before the
            # assumed moment.
            if late < -100_000 or int(began) != t0:
                ambiguous += 1
            else:
                fire.append({"fire_us": fire_us, "late_us": late, "armed_before_us": fire_us - armed,
                             "window_second_known": True, "first": not ideal_first if clicker else None})
            if clicker and not ideal_first:
                ideal_fire.append({**fire_ideal(lane, clicker, ideal_rng, ideal_at), "first": False})
            lane.stop_recorder()
            lane.stop_program()
        if clicker:
            clicker.stop()
        add_click_stamps(fire, read_log(os.path.join(lane.sway.folder, "program.log")))
        return {"arm_us": arm_us, "client_us": client_us, "fire": fire, "fire_left_out": ambiguous, "fire_skipped": skipped,
                "ideal": {"priority": clicker.priority, "fire": ideal_fire} if clicker else None,
                "recorder_priority": lane.recorder_priority, "loadavg": os.getloadavg()}
    finally:
        lane.stop()
