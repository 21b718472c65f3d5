"""The Linux program on a headless GNOME desktop (mutter with two virtual
monitors, pipewire, wireplumber and the real desktop portal with GNOME's
backend on a private bus), as the Wayland tests run it and with their
harness: the portal's dialog approved by clicking it, the list and the
advance typed through mutter's own remote-desktop keyboard, the program
worked through its action commands, as a user of GNOME binds them to keys.

The program's clicks go to the portal, which hands them to GNOME's backend,
which hands them to mutter; or, where the portal offers libei (GNOME 46 on)
and the lane asks for it, straight to mutter over the EIS socket the portal
hands out. The lane's recorder (the Wayland tests' client) notes the
wall-clock time at which it takes each button event off its queue; a bus
monitor stamps each step on the bus: the program's calls, the portal's
answers to them and the backend's calls of mutter (a click through libei
has none).

Measured: `clickreplay --arm` to the first click with the picker in the past,
and firing at a moment 250-500 ms after `--arm`.
"""

import os
import re
import subprocess
import sys
import time

from click_stamps import add_click_stamps
from ideal_clicker import IdealClicker
from portal_turns import arm_to_click, find_t0, fire_in_turns
from realtime import raise_to_realtime

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "wayland"))

from gnomesession import GnomeSession  # noqa: E402
from swaysession import wait_until  # noqa: E402
from test_gnome import GnomeProgram  # noqa: E402
from test_sway import DONE_TITLE, program_exe  # noqa: E402

# On the second monitor: away from the program's window, which mutter puts
# near the first monitor's top left, and from the recorder's readiness clicks.
TARGET = (1500, 300)
# Where the pointer waits before each firing, ours and the ideal's alike, on
# the recorder's surface: the same distance to go. Otherwise ours' motion
# would come from the advance box and the ideal's from the target itself,
# where a motion moves nothing and mutter has no cursor to redraw.
PARK = (1300, 500)
# The advance box's middle, from the list box's inside corner.
ADVANCE_FROM_LIST_BOX = (221, 201)
PORTAL = "org.freedesktop.portal.RemoteDesktop"
BACKEND = "org.freedesktop.impl.portal.RemoteDesktop"
MUTTER = "org.gnome.Mutter.RemoteDesktop.Session"
BUS_RULES = ["type='method_call',member='NotifyPointerButton'",
             "type='method_call',member='NotifyPointerMotionAbsolute'",
             # The portal's answers only: the harness's own calls of mutter
             # have answers many times their size.
             "type='method_return',sender='org.freedesktop.portal.Desktop'"]
HEADER = re.compile(r"^(method call|method return) time=(\d+)\.(\d{6}) sender=(\S+) -> destination=(\S+) "
                    r"serial=(\d+)(?: reply_serial=(\d+))?(?: path=[^;]*; interface=([^;]*); member=(\S+))?")
# Newer libwayland writes "#" for "@" and names the queue before each line.
POINTER_PRESSED = re.compile(r"^\[ *[\d.]+\] (?:\{[^}]*\} )?wl_pointer[@#]\d+\.button\(\d+, \d+, 272, 1\)$", re.M)
KEY_PRESSED = re.compile(r"^\[ *[\d.]+\] (?:\{[^}]*\} )?wl_keyboard[@#]\d+\.key\(\d+, \d+, \d+, 1\)$", re.M)
# The protocol log's stamps are the wall clock's microseconds modulo 2**32,
# printed as milliseconds.
TITLE_SET = re.compile(r"^\[ *(\d+)\.(\d{3})\] (?:\{[^}]*\} )? -> xdg_toplevel[@#]\d+\.set_title\(", re.M)
WINDOW_MADE = re.compile(r"\.get_toplevel\(new id xdg_toplevel[@#]\d+\)$", re.M)


class BusMessage:
    def __init__(self, header, args):
        kind, sec, usec, self.sender, self.destination, serial, reply_serial, self.interface, self.member = header
        self.call = kind == "method call"
        self.us = int(sec) * 1_000_000 + int(usec)
        self.serial = int(serial)
        self.reply_serial = int(reply_serial) if reply_serial else None
        self.args = args


class BusLog:
    """A dbus-monitor's log, read on from where the last reading ended: the
    lanes look for each click's way in a log that grows by the firing."""

    def __init__(self, path):
        self.path, self.offset, self.messages, self.header, self.args = path, 0, [], None, []

    def read(self):
        """The calls and answers logged so far, in order."""
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        whole = data[:data.rfind(b"\n") + 1]  # a line being written waits for the next reading
        self.offset += len(whole)
        for line in whole.decode(errors="replace").splitlines():
            if line.startswith(" "):
                self.args.append(line.strip())
                continue
            if self.header:
                self.messages.append(BusMessage(self.header, self.args))
            match = HEADER.match(line)
            self.header, self.args = (match.groups() if match else None), []
        # The last message's arguments may still be coming.
        return self.messages + ([BusMessage(self.header, list(self.args))] if self.header else [])


def bus_messages(path):
    """The calls and answers a dbus-monitor logged, in order."""
    return BusLog(path).read()


def press_chain(messages, after_us):
    """The wall-clock moments (us) of the first press the program asked the
    portal for after a moment: its motion call just before (the click's
    start), the portal's call of its backend with that motion, the press
    call, the portal's answer to it, the portal's call of its backend and the
    backend's call of mutter; and the portal's last message before the motion
    ("portal_busy": a portal idle for long passes a call on more slowly).
    None where one is not (yet) on the bus."""
    press = next((i for i, m in enumerate(messages) if m.call and m.us >= after_us and m.interface == PORTAL
                  and m.member == "NotifyPointerButton" and m.args[-1:] == ["uint32 1"]), None)
    if press is None:
        return None
    call = messages[press]
    later = messages[press + 1:]
    at = next((i for i in range(press - 1, -1, -1) if messages[i].call and messages[i].sender == call.sender
               and messages[i].interface == PORTAL and messages[i].member == "NotifyPointerMotionAbsolute"), None)
    motion = messages[at].us if at is not None else None
    motion_forwarded = None
    if at is not None:
        motion_forwarded = next((m.us for m in messages[at + 1:press] if m.call and m.interface == BACKEND
                                 and m.member == "NotifyPointerMotionAbsolute"), None)
    answered = next((m.us for m in later if not m.call and m.destination == call.sender
                     and m.reply_serial == call.serial), None)
    forwarded = next((m for m in later if m.call and m.interface == BACKEND and m.member == "NotifyPointerButton"
                      and m.args[-1:] == ["uint32 1"]), None)
    busy = to_mutter = None
    if forwarded:
        # The portal is the one that calls its backend.
        if at is not None:
            busy = next((m.us for m in reversed(messages[:at]) if m.sender == forwarded.sender
                         or m.destination == "org.freedesktop.portal.Desktop"), None)
        to_mutter = next((m.us for m in later if m.call and m.sender == forwarded.destination
                          and m.interface == MUTTER and m.member == "NotifyPointerButton"
                          and m.args[-1:] == ["boolean true"]), None)
    return {"portal_busy": busy, "motion": motion, "motion_forwarded": motion_forwarded,
            "press": call.us, "answered": answered,
            "forwarded": forwarded.us if forwarded else None, "to_mutter": to_mutter}


def around(log, moment_us):
    """The program's title changes (a redraw of the window's frame, which
    the program draws itself) nearest a moment: the last at or before it
    and the first after it, in us from it (None where there is none)."""
    span = 2 ** 32
    changes = [(int(ms) * 1000 + int(us) - moment_us + span // 2) % span - span // 2
               for ms, us in TITLE_SET.findall(log)]
    before = [c for c in changes if c <= 0]
    after = [c for c in changes if c > 0]
    return (max(before) if before else None), (min(after) if after else None)


def versions():
    """The Debian versions of the desktop's parts (None where one is not
    installed as a package)."""
    found = {}
    for package in ("mutter", "xdg-desktop-portal", "xdg-desktop-portal-gnome", "pipewire", "libei1"):
        query = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True, text=True)
        found[package] = query.stdout if query.returncode == 0 else None
    return found


class Lane(GnomeProgram):
    """The session with the bus monitor, the program with its list, and the
    recorder of the moment. input_path: the program's way to click
    (CLICKREPLAY_INPUT_PATH: "dbus" or "libei"), None for its own choice;
    ideal: the ideal clicker's command line."""

    def __init__(self, folder, exe, wl_tool, pw_grab, ideal=None, input_path=None):
        # Where the harness finds the program and its helpers.
        os.environ.update(CLICKREPLAY_EXE=exe, WL_TOOL=wl_tool, PW_GRAB=pw_grab)
        self.folder = folder
        self.gnome = GnomeSession(folder)
        if input_path:
            self.gnome.env["CLICKREPLAY_INPUT_PATH"] = input_path
        self.over_the_bus = input_path != "libei"
        self.bus_log = os.path.join(folder, "bus.log")
        self.recorder = None
        self.recorder_priority = None
        self.ideal = ideal
        self.clicker = None

    def start(self):
        self.gnome.start()
        self.bus_priority = raise_to_realtime(self.watch_the_bus(BUS_RULES, "bus").pid)
        self.bus = BusLog(self.bus_log)
        self.spawned = time.time()
        self.start_program()
        self.seen = time.time()
        self.type_list([f"[{TARGET[0]},{TARGET[1]},0,]"])
        if self.ideal:
            # The ideal clicker's session, approved as the program's was.
            proc = self.gnome.spawn_piped("ideal", [self.gnome.runnable(self.ideal[0]), *self.ideal[1:]])
            self.gnome.approver.ask("approve", timeout=60)
            self.clicker = IdealClicker(proc, deadline=60)

    def protocol_log(self):
        """The program's protocol log so far (GnomeProgram.program_log names
        its file)."""
        with open(os.path.join(self.folder, self.program_log + ".log"), errors="replace") as f:
            return f.read()

    def runs_done(self):
        return self.protocol_log().count(f'set_title("{DONE_TITLE}")')

    def holds_keyboard(self):
        return [e for e, _ in self.keyboard_events() if e in ("enter", "leave")][-1:] == ["enter"]

    def click_into(self, point):
        """Clicks the point until the program has taken a press and holds
        the keyboard: a click that comes while mutter still shows a
        surface that has gone is not the program's."""
        def attempt():
            before = len(POINTER_PRESSED.findall(self.protocol_log()))
            self.gnome.approver.ask("click", *point)
            try:
                return wait_until(lambda: len(POINTER_PRESSED.findall(self.protocol_log())) > before and
                                  self.holds_keyboard(), deadline=1, what="the program taking the click")
            except AssertionError:
                return False
        wait_until(attempt, what=f"the program taking a click at {point}")

    def park(self):
        self.gnome.approver.ask("move", *PARK)

    def set_advance(self, advance):
        """Types the advance over the advance box's text; returns once
        every key has reached the program."""
        left, top = self._list_box_corner()
        self.click_into((left + ADVANCE_FROM_LIST_BOX[0], top + ADVANCE_FROM_LIST_BOX[1]))
        text = str(advance)
        before = len(KEY_PRESSED.findall(self.protocol_log()))
        self.gnome.approver.ask("keys", "Control_L+a")
        self.gnome.approver.ask("type", text)
        wait_until(lambda: len(KEY_PRESSED.findall(self.protocol_log())) >= before + 2 + len(text),
                   what=f"{len(text) + 2} keys at the program")

    # ---- what portal_turns asks of a lane ----

    def record(self, name):
        self.recorder = self.start_recorder(name)
        self.recorder_priority = raise_to_realtime(self.recorder.proc.pid)

    def presses(self):
        return self.recorder.presses()

    def stop_recorder(self):
        self.recorder.proc.kill()
        self.recorder.proc.wait()
        self.recorder = None

    def action(self, name):
        """Runs one of the program's action commands; returns the wall-clock
        us when the command was started and when it ended."""
        started = time.time_ns() // 1000
        done = self.gnome.run([program_exe(self.gnome), name])
        ended = time.time_ns() // 1000
        if done.returncode != 0:
            raise RuntimeError(f"clickreplay {name} failed ({done.returncode}): {done.stderr.strip()}")
        return started, ended

    def arm(self):
        return self.action("--arm")

    def disarm(self):
        self.action("--disarm")

    def wait_press(self, before, deadline=15):
        press = wait_until(lambda: (lambda p: p if len(p) > before else None)(self.presses()),
                           deadline=deadline, what="the armed run's click", interval=0.002)[before]
        if press[:2] != TARGET:
            raise RuntimeError(f"the program clicked at {press[:2]}")
        return press[2]

    def chain(self, after_us):
        """The press's way over the bus (see press_chain), once the
        monitor has logged all of it; None for clicks through libei."""
        if not self.over_the_bus:
            return None
        try:
            return wait_until(lambda: (lambda c: c if c and None not in c.values() else None)(
                press_chain(self.bus.read(), after_us)), deadline=2, what="the press on the bus", interval=0.005)
        except AssertionError:
            return press_chain(self.bus.read(), after_us)

    def finish_run(self, done_before):
        wait_until(lambda: self.runs_done() > done_before, what="the run's end")

    def stop(self):
        self.gnome.stop()


def bench_gnome(exe, wl_tool, pw_grab, folder, arms, firings, ideal=None, input_path=None):
    """ideal: the ideal clicker's command line ([path, args...]); input_path
    as Lane takes it."""
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    lane = Lane(folder, exe, wl_tool, pw_grab, ideal, input_path)
    try:
        lane.start()
        arm_us, client_us, arm_chain = arm_to_click(lane, arms, chains=True)
        t0, seconds_off, setups = find_t0(lane, lane.spawned, lane.seen)

        def titles(fire_us):
            before, after = around(lane.protocol_log(), fire_us)
            return {"title_before_us": before, "title_after_us": after}
        fire, ideal_fire, skipped, left_out = fire_in_turns(lane, lane.clicker, TARGET, firings, t0, setups,
                                                            seeds=(5, 8, 11), describe=titles)
        if lane.clicker:
            lane.clicker.stop()
        add_click_stamps(fire, lane.protocol_log())
        return {"arm_us": arm_us, "client_us": client_us, "arm_bus_us": arm_chain, "fire": fire,
                "ideal": {"priority": lane.clicker.priority, "session": lane.clicker.said, "fire": ideal_fire}
                if lane.clicker else None,
                "fire_skipped": skipped, "fire_left_out": len(left_out), "left_out": left_out,
                "windows_made": len(WINDOW_MADE.findall(lane.protocol_log())),
                "t0_seconds_off": seconds_off, "recorder_priority": lane.recorder_priority,
                "bus_monitor_priority": lane.bus_priority, "input_path": input_path,
                "versions": versions(), "loadavg": os.getloadavg()}
    finally:
        lane.stop()
