"""The Linux program on a headless KDE Plasma 5.27 desktop (KWin with two
outputs side by side, pipewire, wireplumber and the real desktop portal with
KDE's backend on a private bus), as the KWin tests run it and with their
harness: a remote-desktop session of the harness's own (one stream over the
whole desktop) clicks into the program's advance box and types the advance;
each list comes from a list file (`--list`); the program is worked through its
action commands, as a user of KDE binds them to keys. KDE's portal asks a
program that is not sandboxed nothing, so there is no approval to answer.

The program's clicks go to the portal, which hands them to KDE's backend,
which hands them to KWin. The lane's recorder (the Wayland tests' client)
notes the wall-clock time at which it takes each button event off its queue;
a bus monitor stamps each step on the bus: the program's calls, the portal's
call of KDE's backend and its answer to the program (the backend's way on to
KWin is a Wayland protocol, not on the bus).

Measured: `clickreplay --arm` to the first click with the picker in the past;
firing at a moment 250-500 ms after `--arm`, with the lane's ideal clicker
(bench/ideal/portal.c over one whole-desktop stream) fired in turn with each
firing into the same recorder; and the gaps between the clicks of a run at
delays 0, 50 and 280 ms, a run spoiled by a stall of the machine that the
yardstick beside the lane saw at the same moment run again (at most twice).
"""

import json
import os
import select
import subprocess
import sys
import time

from bench import read_wake, spoiled_steps, summary_ms
from click_stamps import add_click_stamps, read_log
from ideal_clicker import IdealClicker
from portal_turns import arm_to_click, find_t0, fire_in_turns
from lanes import bus_rows, whole_bus_ways
from realtime import described, raise_to_realtime

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "wayland"))

from gnome_lane import BUS_RULES, KEY_PRESSED, POINTER_PRESSED, WINDOW_MADE, BusLog, press_chain  # noqa: E402
from kwinsession import OUTPUTS, KWinSession  # noqa: E402
from test_kwin import ADVANCE_BOX, KEYSYMS  # noqa: E402
from swaysession import wait_until  # noqa: E402
from test_gnome import KEYBOARD  # noqa: E402
from test_sway import DONE_TITLE, Recorder, program_exe, tool_exe  # noqa: E402

# On the second output, away from the program's window, which KWin places on
# the first; the step runs go round points there.
TARGET = (1500, 300)
STEP_POINTS = [(1500, 300), (1700, 420), (1400, 600), (2000, 200)]
# Where the pointer waits before each firing, ours and the ideal's alike: a
# motion over a surface and the same distance to go (the program's own
# pointer would otherwise come from the advance box, across the outputs,
# and the ideal's from the target itself).
PARK = (1300, 500)
# The harness types the advance: the caret to the end, the old text rubbed
# out, the new typed. Keysyms, as the portal takes them.
RUB_OUT = 12  # more characters than any advance the lane types


# KWin's calls that ask the program whether its pointer script is to follow
# the pointer, saying whether it does: the program holds the reports around a
# scheduled click, seen as a call saying false before the moment and one
# saying true after its click.
FOLLOW_RULE = "type='method_call',member='Follow'"


def hold_around(messages, fire_us):
    """How long before a moment KWin's script had stopped following the
    pointer, and how long after it the script followed again (us); None where
    not seen."""
    follows = [(m.us, m.args[:1] == ["boolean true"]) for m in messages if m.call and m.member == "Follow"]
    before = [f for f in follows if f[0] <= fire_us]
    held = before[-1][0] if before and not before[-1][1] else None
    again = next((us for us, following in follows if us > fire_us and following), None)
    return {"held_before_us": fire_us - held if held is not None else None,
            "followed_after_us": again - fire_us if again is not None else None}


def list_text(points, delay):
    return "".join(f"[{x},{y},{delay},]\r\n" for x, y in points)


def versions():
    found = {}
    for package in ("kwin-wayland", "xdg-desktop-portal", "xdg-desktop-portal-kde", "pipewire"):
        query = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True, text=True)
        found[package] = query.stdout if query.returncode == 0 else None
    return found


class Lane:
    """The session with the harness's hands, one program at a time with its
    list file, and the recorder of the moment."""

    def __init__(self, folder, exe, wl_tool):
        # Where the harness finds the program and its helpers.
        os.environ.update(CLICKREPLAY_EXE=exe, WL_TOOL=wl_tool)
        self.folder = folder
        self.kwin = KWinSession(folder)
        self.program = None
        self.recorder = self.recorder_proc = self.recorder_priority = None
        self.log_start = 0

    def start(self):
        self.kwin.start()
        self.hands = self.kwin.hands()
        outcome = json.loads(self.read_line(self.hands))
        if outcome["response"] != 0:
            raise RuntimeError(f"the harness's remote session was refused: {outcome}")
        [[self.node, _, _, width, height]] = outcome["streams"]
        self.desktop = (width, height)
        self.bus_log = os.path.join(self.folder, "bus.log")
        monitor = self.kwin.spawn("bus", ["dbus-monitor", "--session", *BUS_RULES, FOLLOW_RULE])
        # It says it has its name, and gives it up to listen.
        wait_until(lambda: os.path.exists(self.bus_log) and "NameLost" in open(self.bus_log, errors="replace").read(),
                   what="the bus monitor")
        self.bus_priority = raise_to_realtime(monitor.pid)
        self.bus = BusLog(self.bus_log)

    def chain(self, after_us):
        """The first press's way over the bus after a moment (wall-clock us):
        motion and press calls, the portal's call of the backend, its answer;
        None where a step is not on the bus (yet)."""
        def seen():
            found = press_chain(self.bus.read(), after_us)
            if found:
                found.pop("to_mutter")
            return found
        try:
            return wait_until(lambda: (lambda c: c if c and None not in c.values() else None)(seen()), deadline=2,
                              what="the press on the bus", interval=0.005)
        except AssertionError:
            return seen()

    def hold(self, fire_us):
        """The hold of KWin's reports around ours' moment (hold_around), once
        the script follows again or a second has passed."""
        try:
            return wait_until(lambda: (lambda h: h if h["followed_after_us"] is not None else None)(
                hold_around(self.bus.read(), fire_us)), deadline=1, what="KWin following again", interval=0.005)
        except AssertionError:
            return hold_around(self.bus.read(), fire_us)

    def read_line(self, proc, timeout=30):
        ready, _, _ = select.select([proc.stdout], [], [], timeout)
        line = proc.stdout.readline() if ready else ""
        if not line:
            raise RuntimeError(f"no answer from {proc.args}; see {self.folder}")
        return line.strip()

    def tell_hands(self, line, answer):
        self.hands.stdin.write(line + "\n")
        self.hands.stdin.flush()
        said = self.read_line(self.hands)
        if said != answer:
            raise RuntimeError(f"the harness's hands said {said!r} to {line!r}")

    def key(self, name):
        self.tell_hands(f"key {KEYSYMS[name]}", "pressed")

    def click_line(self, x, y):
        return f"click {self.node} {x} {y}"

    def park(self):
        self.tell_hands(f"move {self.node} {PARK[0]} {PARK[1]}", "moved")

    # ---- the program ----

    def start_program(self, points, delay):
        """Starts the program with the list in its list file; returns the
        wall-clock times just before the start and when its window was made
        (its toplevel asked for)."""
        path = self.kwin.user_file("list.txt")
        with open(path, "w", newline="") as f:
            f.write(list_text(points, delay))
        os.chown(path, *(os.stat(self.kwin.runtime)[4:6]))
        log = os.path.join(self.folder, "program.log")
        self.log_start = os.path.getsize(log) if os.path.exists(log) else 0
        spawned = time.time()
        self.program = self.kwin.spawn("program", [program_exe(self.kwin), "--list", path],
                                       env=dict(self.kwin.env, WAYLAND_DEBUG="client"))
        wait_until(lambda: self._ended() or WINDOW_MADE.search(self.program_log()), interval=0.005,
                   what="the program's window")
        seen = time.time()
        self.window = wait_until(lambda: self._ended() or self.kwin.program_window(), what="the window in KWin")
        return spawned, seen

    def _ended(self):
        if self.program.poll() is not None:
            raise RuntimeError(f"the program ended with {self.program.returncode}; see {self.folder}/program.log")
        return None

    def stop_program(self):
        self.program.kill()
        self.program.wait()
        wait_until(lambda: self.kwin.program_window() is None, what="the program's window to go")

    def program_log(self):
        """The program's protocol log since it last started."""
        with open(os.path.join(self.folder, "program.log"), "rb") as f:
            f.seek(self.log_start)
            return f.read().decode(errors="replace")

    def runs_done(self):
        return self.program_log().count(f'set_title("{DONE_TITLE}")')

    def action(self, name):
        started = time.time_ns() // 1000
        done = self.kwin.run([program_exe(self.kwin), name])
        ended = time.time_ns() // 1000
        if done.returncode != 0:
            raise RuntimeError(f"clickreplay {name} failed ({done.returncode}): {done.stderr.strip()}")
        return started, ended

    def arm(self):
        return self.action("--arm")

    def disarm(self):
        self.action("--disarm")

    def finish_run(self, done_before):
        wait_until(lambda: self.runs_done() > done_before, what="the run's end")

    def holds_keyboard(self):
        events = [m.group(1) for m in KEYBOARD.finditer(self.program_log())]
        return [e for e in events if e in ("enter", "leave")][-1:] == ["enter"]

    def set_advance(self, advance):
        """Types the advance over the advance box's text; returns once every
        key has reached the program. A click that comes while KWin still
        shows a recorder that has gone is not the program's: clicked again."""
        point = (self.window[0] + ADVANCE_BOX[0], self.window[1] + ADVANCE_BOX[1])

        def clicked():
            before = len(POINTER_PRESSED.findall(self.program_log()))
            self.tell_hands(self.click_line(*point), "clicked")
            try:
                return wait_until(lambda: len(POINTER_PRESSED.findall(self.program_log())) > before and
                                  self.holds_keyboard(), deadline=1, what="the program taking the click")
            except AssertionError:
                return False
        wait_until(clicked, what=f"the program taking a click at {point}")
        keys = ["End"] + ["BackSpace"] * RUB_OUT + list(str(advance))
        before = len(KEY_PRESSED.findall(self.program_log()))
        for key in keys:
            self.key(key)
        wait_until(lambda: len(KEY_PRESSED.findall(self.program_log())) >= before + len(keys),
                   what=f"{len(keys)} keys at the program")

    # ---- the recorder ----

    def record(self, name):
        """The recorder's surfaces cover both outputs, above the program's
        window: it comes once the program is set up."""
        self.recorder = Recorder(self.kwin.user_file(name + ".log"))
        self.recorder_proc = self.kwin.spawn("recorder", [tool_exe(self.kwin), "record", "--log",
                                                          self.recorder.path])
        self.recorder_priority = raise_to_realtime(self.recorder_proc.pid)
        wait_until(lambda: ["ready"] in self.recorder.lines(), what="the recorder on both outputs")
        outputs = [l[1:] for l in self.recorder.lines() if l[0] == "output"]
        if outputs != [list(map(str, (x, y, w, h))) for _, w, h, x, y in OUTPUTS]:
            raise RuntimeError(f"the recorder's outputs {outputs} are not KWin's")

    def stop_recorder(self):
        self.recorder_proc.kill()
        self.recorder_proc.wait()
        self.recorder = None

    def presses(self):
        return self.recorder.presses()

    def wait_press(self, before, at=TARGET, deadline=15):
        press = wait_until(lambda: (lambda p: p if len(p) > before else None)(self.presses()),
                           deadline=deadline, what="the click", interval=0.002)[before]
        if press[:2] != at:
            raise RuntimeError(f"the click landed at {press[:2]}, not at {at}")
        return press[2]

    def stop(self):
        self.kwin.stop()


# ---- KDE Plasma 6.3, in the Debian 13 root ---------------------------------

def plasma6_missing():
    """What the lane still lacks to run on KDE Plasma 6.3 (the Debian 13
    root's KWin, which cannot screen-cast without a GPU, so neither the
    program nor an ideal clicker can click through portal streams there):
    [] once everything is in place."""
    wayland = os.path.join(HERE, "..", "tests", "wayland")
    missing = []
    if not os.path.exists(os.path.join(wayland, "kwin6session.py")):
        missing.append("tests/wayland/kwin6session.py (KWin 6.3's headless session with its EIS plugin)")
    hands = os.path.join(wayland, "ei_hands.py")
    if not os.path.exists(hands):
        missing.append("tests/wayland/ei_hands.py (the harness's keys and pointer through libei)")
    elif '"click"' not in open(hands).read():
        missing.append("a click command in tests/wayland/ei_hands.py (the lane clicks into the advance box)")
    if "windowList" not in open(os.path.join(wayland, "kwinsession.py")).read():
        missing.append("KWinSession.program_window for KWin 6's scripts (workspace.windowList(); 5.27's "
                       "clientList() is gone), by which the lane finds the advance box")
    if not os.path.isdir(os.path.join(HERE, "..", "platform", "linux", "input", "libei")):
        missing.append("the program's clicks through libei (platform/linux/input/libei/): without screen casts "
                       "KDE's portal starts no session with screens, so the portal path cannot click there")
    if not os.path.exists(os.path.join(HERE, "ideal", "libei.c")):
        missing.append("bench/ideal/libei.c, the libei ideal clicker (ConnectToEIS, the absolute device's "
                       "motion, button, frame): the portal ideal needs a screen-cast stream to move the pointer")
    return missing


class Plasma6Lane(Lane):
    """The same lane on KWin 6.3: KDE's approval answered in the permission
    store beforehand, the harness's hands through libei (evdev key codes)."""

    KEYS = {"End": 107, "BackSpace": 14, "-": 12, "0": 11, **{str(d): 1 + d for d in range(1, 10)}}

    def __init__(self, folder, exe, wl_tool):
        super().__init__(folder, exe, wl_tool)
        from kwin6session import KWin6Session
        self.kwin = KWin6Session(folder)

    def start(self):
        self.kwin.start()
        self.kwin.grant("yes")
        self.hands = self.kwin.hands()
        outcome = json.loads(self.read_line(self.hands))
        if outcome["response"] != 0:
            raise RuntimeError(f"the harness's remote session was refused: {outcome}")
        self.node = None
        self.bus_log = os.path.join(self.folder, "bus.log")
        monitor = self.kwin.spawn("bus", ["dbus-monitor", "--session", *BUS_RULES, FOLLOW_RULE])
        wait_until(lambda: os.path.exists(self.bus_log) and "NameLost" in open(self.bus_log, errors="replace").read(),
                   what="the bus monitor")
        self.bus_priority = raise_to_realtime(monitor.pid)
        self.bus = BusLog(self.bus_log)

    def chain(self, after_us):
        """Nothing of a click through libei goes over the bus."""
        return None

    def key(self, name):
        self.tell_hands(f"key {self.KEYS[name]}", "pressed")

    def click_line(self, x, y):
        return f"click {x} {y}"

    def park(self):
        self.tell_hands(f"move {PARK[0]} {PARK[1]}", "moved")


def probe_dbus_path(lane):
    """Whether the program clicks on Plasma 6.3 through the portal's D-Bus
    calls (CLICKREPLAY_INPUT_PATH=dbus), which need a screen cast to place
    the pointer: {"clicked": True} once one click of --arm reached the
    recorder, else {"clicked": False, "said": the program's last words}."""
    path = lane.kwin.user_file("list-dbus.txt")
    with open(path, "w", newline="") as f:
        f.write(list_text([TARGET], 0))
    os.chown(path, *(os.stat(lane.kwin.runtime)[4:6]))
    log = os.path.join(lane.folder, "program-dbus.log")
    program = lane.kwin.spawn("program-dbus", [program_exe(lane.kwin), "--list", path],
                              env=dict(lane.kwin.env, CLICKREPLAY_INPUT_PATH="dbus"))

    def said():
        with open(log, errors="replace") as f:
            return " ".join(f.read().split()[-80:])
    try:
        wait_until(lambda: program.poll() is not None or lane.kwin.program_window(), deadline=60,
                   what="the D-Bus program's window or end")
        if program.poll() is not None:
            return {"clicked": False, "exit": program.returncode, "said": said()}
        lane.record("clicks-dbus")
        before = len(lane.presses())
        armed = lane.kwin.run([program_exe(lane.kwin), "--arm"])
        try:
            wait_until(lambda: program.poll() is not None or len(lane.presses()) > before, deadline=20,
                       what="the D-Bus program's click")
        except AssertionError:
            pass
        clicked = len(lane.presses()) > before
        lane.stop_recorder()
        return {"clicked": clicked, "exit": program.poll(), "arm": armed.returncode,
                "said": "" if clicked else said()}
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        wait_until(lambda: lane.kwin.program_window() is None, what="the D-Bus program's window to go")


def start_ideal(lane, ideal):
    """The ideal clicker's own remote session: on Plasma 5.27 through the
    portal, one stream over the whole desktop as the program asks for on KDE
    (its streams carry no place)."""
    args = [] if isinstance(lane, Plasma6Lane) else ["--whole-desktop"]
    proc = lane.kwin.spawn_piped("ideal", [lane.kwin.runnable(ideal), *args])
    return IdealClicker(proc, deadline=60)


def measure_steps(lane, runs, wake_path):
    """Per delay, a program whose list steps round STEP_POINTS, run with
    --run into a recorder of its own: each gap between clicks minus
    (delay + 100 ms). A run with a gap over 1 ms too long is run again only
    where the yardstick saw a stall at the same moment (at most twice)."""
    steps, repeated = {}, []
    for delay, lines in runs:
        points = [STEP_POINTS[i % len(STEP_POINTS)] for i in range(lines)]
        for attempt in range(3):
            lane.start_program(points, delay)
            lane.record(f"steps-{delay}-{attempt}")
            done = lane.runs_done()
            lane.action("--run")
            presses = wait_until(lambda: (lambda p: p if len(p) >= lines else None)(lane.presses()),
                                 deadline=lines * (delay + 100) / 1000 + 15, what=f"{lines} clicks", interval=0.01)
            if [p[:2] for p in presses[:lines]] != points:
                raise RuntimeError(f"the step run with delay {delay} clicked {[p[:2] for p in presses[:5]]}...")
            lane.finish_run(done)
            lane.stop_recorder()
            lane.stop_program()
            walls = [p[2] for p in presses[:lines]]
            spoiled = spoiled_steps(walls, delay, read_wake(wake_path)[1])
            if attempt == 2 or not spoiled or not all(stall for _, _, stall in spoiled):
                break
            repeated.append({"delay": delay, "attempt": attempt + 1,
                             "gaps": [{"index": i, "excess_us": e, "stall_at_us": st[0], "stall_us": st[1]}
                                      for i, e, st in spoiled]})
        steps[str(delay)] = [b - a - (delay + 100) * 1000 for a, b in zip(walls, walls[1:])]
    return steps, repeated


def bench_kde(exe, wl_tool, tools, folder, arms, firings, step_runs, ideal=None, plasma=5):
    """plasma 6: the Debian 13 root's KWin 6.3 (see plasma6_missing)."""
    if plasma == 6 and plasma6_missing():
        raise RuntimeError("the KDE Plasma 6.3 lane lacks " + "; ".join(plasma6_missing()))
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    lane = (Plasma6Lane if plasma == 6 else Lane)(folder, exe, wl_tool)
    wake = None
    try:
        lane.start()
        # The yardstick beside the lane, under the same load.
        wake_path = os.path.join(folder, "wake.txt")
        with open(wake_path, "w") as wake_out:
            wake = subprocess.Popen([os.path.join(tools, "xdrive"), "wake-at", "100000000"], stdout=wake_out)
        steps, repeated = measure_steps(lane, step_runs, wake_path)

        # --arm to the first click: the advance at its initial 100 and the
        # picker at the window's making, so the moment is past.
        spawned, seen = lane.start_program([TARGET], 0)
        clicker = start_ideal(lane, ideal) if ideal else None
        arm_us, client_us, _ = arm_to_click(lane, arms)
        t0, seconds_off, setups = find_t0(lane, spawned, seen)
        fire, ideal_fire, skipped, left_out = fire_in_turns(lane, clicker, TARGET, firings, t0, setups,
                                                            seeds=(9, 10, 12), describe=lane.hold)
        if clicker:
            clicker.stop()
        lane.stop_program()
        add_click_stamps(fire, read_log(os.path.join(folder, "program.log")))
        dbus_path = probe_dbus_path(lane) if plasma == 6 else None
        wake.kill()
        wake.wait()
        wake_us, stalls = read_wake(wake_path)
        return {"arm_us": arm_us, "client_us": client_us, "fire": fire, "fire_skipped": skipped,
                "fire_left_out": len(left_out), "left_out": left_out,
                "ideal": {"priority": clicker.priority, "session": clicker.said, "fire": ideal_fire}
                if clicker else None,
                "steps_us": steps, "steps_repeated": repeated, "dbus_path": dbus_path, "wake_stalls": stalls,
                "t0_seconds_off": seconds_off, "recorder_priority": lane.recorder_priority,
                "bus_monitor_priority": lane.bus_priority,
                "versions": versions(), "loadavg": os.getloadavg()}
    finally:
        if wake and wake.poll() is None:
            wake.kill()
            wake.wait()
        lane.stop()


# ---- the report's part ------------------------------------------------------

# results.json's key under "wayland", the lane's title in lanes.LANES, its
# heading here and the way its clicks go.
PLASMA_LANES = [
    ("kde527", "KDE Plasma 5.27 (RemoteDesktop portal)", "KDE Plasma 5.27",
     "KDE's portal asks a program that is not sandboxed nothing. The program clicks through one portal stream "
     "over the whole desktop; the portal hands the calls to KDE's backend, which hands them to KWin."),
    ("kde63-libei", "KDE Plasma 6.3 (libei)", "KDE Plasma 6.3",
     "KDE's approval of remote control is answered in the permission store beforehand, as a user's earlier "
     "answer would be. KWin cannot screen-cast without a GPU, so the program clicks through libei (the portal's "
     "ConnectToEIS), straight to KWin."),
]


def fmt(v, digits=2):
    return f"{v:.{digits}f}"


def section(results):
    """The KDE lanes' own sections (set-up, --arm, the firings' counts, the
    step gaps, the bus) and their step-gap Goals rows; the firing CDF against
    the ideal clicker is in the section of every lane (lanes.py)."""
    text, goals = "", []
    for key, title, heading, way in PLASMA_LANES:
        run = (results.get("wayland") or {}).get(key)
        if run:
            more, rows = plasma_section(run, title, heading, way)
            text, goals = text + more, goals + rows
    return text, goals


def plasma_section(run, title, heading, way):
    v = run.get("versions", {})
    lines = [f"## {heading}\n",
             f"A headless KWin {v.get('kwin-wayland', '?')} in this virtual machine with two outputs side by side "
             f"(1280×720 each), pipewire, wireplumber and the real desktop portal (xdg-desktop-portal "
             f"{v.get('xdg-desktop-portal', '?')} with KDE's backend {v.get('xdg-desktop-portal-kde', '?')}) on a "
             "private session bus, all as an unprivileged user, so neither the program nor the ideal clicker gets "
             "a real-time priority there. " + way + " Each list comes from a list file; the harness types the "
             "advance through a remote-desktop session of its own. The recorder is the Wayland tests' client; it ran at "
             f"{described(run.get('recorder_priority'))}. `--arm` to the click: one program, picker in the past. "
             "Firing: one program for all firings, the advance typed so that fireAt falls a few seconds ahead, a "
             "new recorder, then `--arm` 250–500 ms before fireAt; T0 (the picker's whole second) told by a first "
             "firing armed before every second it could be. Steps: a program per delay whose list goes round four "
             "points on the second output, started with `--run`.\n",
             "| firings | skipped | left out | arms | --arm to click p50 ms | p99 ms | action command p50 ms |",
             "|---|---|---|---|---|---|---|"]
    a, c = summary_ms(run["arm_us"]), summary_ms(run["client_us"])
    lines.append(f"| {len(run['fire'])} | {run.get('fire_skipped', 0)} | {run.get('fire_left_out', 0)} | {a['n']} | "
                 f"{fmt(a['p50'])} | {fmt(a['p99'])} | {fmt(c['p50'])} |")
    lines += hold_lines(run["fire"])
    lines += ["\nStep gaps at the recorder minus (delay + 100 ms):\n",
              "| delay ms | gaps | p50 ms | p99 ms | max ms | min ms |", "|---|---|---|---|---|---|"]
    goals = []
    repeated = run.get("steps_repeated") or []
    for delay, gaps in run.get("steps_us", {}).items():
        s = summary_ms(gaps)
        lines.append(f"| {delay} | {s['n']} | {fmt(s['p50'])} | {fmt(s['p99'])} | {fmt(s['max'])} | {fmt(s['min'])} |")
        again = [r for r in repeated if str(r["delay"]) == delay]
        note = (f"; run again {len(again)}× after a stall of the machine that the yardstick beside it saw at "
                "the same moment" if again else "")
        goals.append((f"{title}: Step gap: excess p99 ≤ 1 ms, delay {delay} (ours)", s["p99"] <= 1.0,
                      f"p99 {fmt(s['p99'])} ms of {s['n']} gaps{note}"))
    dbus = run.get("dbus_path")
    if dbus and not dbus.get("clicked"):
        lines.append("\nThe program through the portal's D-Bus calls (`CLICKREPLAY_INPUT_PATH=dbus`) could not click "
                     "here, so it is not measured beside libei: that path places the pointer on a screen cast's "
                     f"stream, and KWin without a GPU makes none. The program said: “{dbus.get('said', '')[-400:]}”\n")
    elif dbus:
        lines.append("\nThe program through the portal's D-Bus calls (`CLICKREPLAY_INPUT_PATH=dbus`) clicked here "
                     "too; its firings are not measured in this lane yet.\n")
    lines.append("\nThe clicks go to KWin over libei's socket, not over the bus, so there is no split of their way "
                 "here.\n" if "libei" in title else "\n" + bus_split(run))
    return "\n".join(lines) + "\n", goals


def hold_lines(fire):
    """The hold of KWin's reports around ours' moments, where the run saw it
    (runs before the hold have no such stamps)."""
    seen = [f for f in fire if "held_before_us" in f]
    if not seen:
        return []
    held = [f["held_before_us"] for f in seen if f["held_before_us"] is not None]
    again = [f["followed_after_us"] for f in seen if f["followed_after_us"] is not None]
    text = (f"\nKWin's script stopped following the pointer before the moment at {len(held)} of {len(seen)} firings")
    if held:
        h = summary_ms(held)
        text += f" ({fmt(h['p50'])} ms before it at p50, {fmt(h['min'])} at the least)"
    if again:
        a = summary_ms(again)
        text += f", and followed again {fmt(a['p50'])} ms after it at p50 ({fmt(a['max'])} at the most)"
    return [text + ".\n"]


def bus_split(run):
    """The program's and the ideal's way over the bus side by side (the bus
    monitor's stamps, ms after the moment): where the program's time goes."""
    ours, ideal = whole_bus_ways(run["fire"]), whole_bus_ways((run.get("ideal") or {}).get("fire", []))
    if not ours or not ideal:
        return "The bus monitor did not see both ways whole, so they are not compared here.\n"
    lines = [f"Each step of the click's way over the bus, as a bus monitor at "
             f"{described(run.get('bus_monitor_priority'))} stamped it, ms after the moment (p50 / p99; "
             f"{len(ours)} firings of ours, {len(ideal)} of the ideal, with every step seen); from the backend "
             "on, the click goes to KWin over a Wayland protocol:\n"]
    lines += bus_rows(ours, ideal, (("motion call", "motion"), ("press call", "press"),
                                    ("portal calls KDE's backend", "forwarded"), ("press answered", "answered")))
    return "\n".join(lines) + "\n"
