"""The benchmarks of the Linux program, run under private X servers, and of
the Windows build under Wine (wine_lane.py) and the Linux program on a
headless sway (wayland_lane.py) and a headless GNOME (gnome_lane.py).

    python3 bench/bench.py --ours EXE --variant EXE --tools DIR --out DIR [--soak-seconds 600] [--quick]
        [--only PARTS] [--wine-ours EXE --wine-variant EXE --wine-recorder EXE --wine-click EXE]
        [--wl-tool EXE] [--pw-grab EXE] [--ideal-wlroots EXE] [--ideal-portal EXE] [--ideal-libei EXE]

EXE are the two builds of clickreplay (ours, and the comparison variant: tick-only
firing, spinning waits); DIR holds bench_recorder, xdrive, list_scale and
ideal_x11. Each lane's ideal clicker (bench/ideal/, the --wine-click .exe under
Wine) fires in turn with the program into the same recorder. Raw
logs go under OUT/raw, the figures into OUT/results.json (parts run again
replace their own entries, others are kept); report.py turns that into
docs/performance.md and the plots. bench/run.sh builds everything and passes
the paths.

Every wall-clock figure compares CLOCK_REALTIME readings taken on this
machine: the moment the program should fire (computed from the picker's value
and the advance), the moment xdrive sent a key, the moment the recorder took a
click off its queue.
"""

import argparse
import calendar
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from xsession import Timeout, XSession, wait_until  # noqa: E402
from paste import measure_paste  # noqa: E402
from quiet import QUIET_MS_DIRECT, sleep_past  # noqa: E402
from realtime import raise_to_realtime  # noqa: E402
from ideal_clicker import IdealClicker  # noqa: E402

TITLE = " Vantri  Olmsquay"
TITLE_REGEX = "^ Vantri  Olmsquay$"

# Client coordinates (centres) of the controls the benchmark uses. Without a
# window manager the client area is the whole 440x287 window, so the lower
# row (advance, arm button, picker) is reachable.
ADVANCE_BOX = (237, 275)    # 提前1
PICKER = (40, 274)          # 日期框2, left part (away from its drop-down button)
LIST_BOX = (163, 161)       # 编辑框3
DELAY_BOX = (396, 236)      # 延时

RECORDER_GEOMETRY = "340x560+900+120"
CLICK_POINTS = [(1000, 300), (1100, 420), (950, 600), (1200, 200)]

CLK_TCK = os.sysconf("SC_CLK_TCK")


def now_us():
    return time.time_ns() // 1000


def percentile(values, q):
    """Nearest-rank percentile (q in 0..100) of a non-empty list."""
    ordered = sorted(values)
    rank = max(1, -(-len(ordered) * q // 100))
    return ordered[int(rank) - 1]


def summary_ms(values_us):
    ms = [v / 1000.0 for v in values_us]
    return {"n": len(ms), "p50": statistics.median(ms), "p90": percentile(ms, 90),
            "p95": percentile(ms, 95), "p99": percentile(ms, 99),
            "max": max(ms), "min": min(ms), "mean": statistics.fmean(ms)}


def proc_status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return None


def proc_cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime (fields 14, 15)


class Driver:
    """xdrive in its `keys` mode: sends a key and says when it did."""

    def __init__(self, session, tools):
        self.proc = subprocess.Popen([os.path.join(tools, "xdrive"), "keys"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, env=session.env)
        session.procs.append(("xdrive", self.proc))

    def key(self, name):
        self.proc.stdin.write(name + "\n")
        self.proc.stdin.flush()
        reply = self.proc.stdout.readline().split()
        if len(reply) != 2 or reply[0] != "sent":
            raise RuntimeError(f"xdrive: {reply}")
        return int(reply[1])


class Program:
    """One running clickreplay with a recorder beside it."""

    def __init__(self, session, exe, tools, name="clickreplay", recorder=True):
        self.x = session
        env = dict(session.env, TZ="UTC")
        self.proc = session.spawn(name, [exe], env=env, cwd=session.folder)
        self.pid = self.proc.pid

        def window():
            if self.proc.poll() is not None:
                raise RuntimeError(f"the program exited with {self.proc.returncode}")
            found = session.find_windows(TITLE_REGEX)
            return found[0] if found else None
        self.win = wait_until(window, what="the program's window")
        self.origin = session.client_geometry(self.win)[:2]
        self.driver = Driver(session, tools)
        self.recorder = None
        if recorder:
            os.environ["E2E_RECORDER"] = os.path.join(tools, "bench_recorder")
            self.recorder = session.start_recorder("recorder", RECORDER_GEOMETRY)

    def root(self, point):
        return self.origin[0] + point[0], self.origin[1] + point[1]

    def click(self, point):
        self.x.focus(self.win)
        self.x.click_at(*self.root(point))

    def set_text(self, point, text):
        """Clicks into an edit box and replaces its text by typing."""
        self.click(point)
        self.type_over(text)

    def type_over(self, text):
        keys = ["minus" if c == "-" else c for c in text]
        self.x.xdotool("key", "--delay", 3, "ctrl+a", *keys)

    def copy_text(self):
        """The text of the focused box, through the clipboard."""
        return self.x.copy_from(["ctrl+a", "ctrl+c"], "the text on the clipboard")

    def picker_seconds(self):
        """The picker's moment as Unix seconds (the program runs with TZ=UTC)."""
        self.click(PICKER)
        text = self.copy_text()
        m = re.search(r"(\d+)[/-](\d+)[/-](\d+)\s+(\d+):(\d+):(\d+)", text)
        if not m:
            raise RuntimeError(f"cannot read the picker's text {text!r}")
        y, mo, d, h, mi, s = map(int, m.groups())
        return calendar.timegm((y, mo, d, h, mi, s, 0, 0, 0))

    def set_list(self, text):
        self.x.clipboard_set(text)
        wait_until(lambda: self.x.clipboard_get() == text, what="the list on the clipboard")
        self.click(LIST_BOX)
        self.x.xdotool("key", "ctrl+a", "ctrl+v")

    def list_shows(self, text, deadline=15):
        """Whether the list box (which must hold the focus) comes to show
        `text` line for line within the deadline; read through the clipboard,
        so the pointer stays where it is."""
        want = text.splitlines()
        try:
            return wait_until(lambda: self.copy_text().splitlines() == want, deadline=deadline,
                              what="the list in the list box", interval=0.02)
        except Timeout:
            return False

    def presses(self):
        """(x, y, wall us, server ms) of every left press the recorder logged."""
        return [(int(f[2]), int(f[3]), int(f[6]), int(f[4]))
                for f in self.recorder.log.events("ButtonPress") if f[1] == "1"]

    def wait_presses(self, count, deadline=15):
        return wait_until(lambda: (lambda p: p if len(p) >= count else None)(self.presses()),
                          deadline=deadline, what=f"{count} clicks at the recorder", interval=0.002)


def list_text(points, delay):
    return "".join(f"[{x},{y},{delay},]\r\n" for x, y in points)


def session(out, name):
    folder = os.path.join(out, "raw", name)
    os.makedirs(folder, exist_ok=True)
    s = XSession(folder, "none")
    s.start()
    return s


# ---- peers: the same firing done by a script ------------------------------

PEERS_DIR = os.path.join(HERE, "peers")
# What a user would reach for instead of the program; each sleeps until the
# moment it is given and clicks once at the point.
PEERS = {
    "xdotool": ["bash", os.path.join(PEERS_DIR, "shell.sh")],
    "python3-xlib": ["/usr/bin/python3", os.path.join(PEERS_DIR, "xlib_click.py")],
    "python3-pynput": ["/usr/bin/python3", os.path.join(PEERS_DIR, "pynput_click.py")],
}


def fire_peer(prog, command, rng):
    """One firing of a peer script into the program's recorder: once set up,
    the script takes a moment 300-600 ms ahead, sleeps until it and clicks."""
    before = len(prog.presses())
    x, y = CLICK_POINTS[0]
    # Blocks until the script has clicked and ended: no polling meanwhile.
    done = subprocess.run(command + [str(300 + rng.randrange(300)), str(x), str(y)], env=prog.x.env,
                          capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError(f"peer {command[-1]} failed ({done.returncode}): {done.stderr.strip()[-300:]}")
    m = re.search(r"fire (\d+)", done.stdout)
    if not m:
        raise RuntimeError(f"peer {command[-1]} said {done.stdout!r}")
    fire_ms = int(m.group(1))
    press = prog.wait_presses(before + 1, deadline=5)[before]
    if press[:2] != (x, y):
        raise RuntimeError(f"peer {command[-1]} clicked at {press[:2]}")
    return {"fire_ms": fire_ms, "late_us": press[2] - fire_ms * 1000, "server_ms": press[3]}


def fire_ideal(prog, clicker, rng):
    """One firing of the ideal clicker into the program's recorder, at a
    moment 150-300 ms ahead at a random microsecond."""
    before = len(prog.presses())
    x, y = CLICK_POINTS[0]
    moment = now_us() + 150_000 + rng.randrange(150_000)
    stamps = clicker.fire(moment, x, y, QUIET_MS_DIRECT)
    press = prog.wait_presses(before + 1, deadline=5)[before]
    if press[:2] != (x, y):
        raise RuntimeError(f"the ideal clicker clicked at {press[:2]}")
    return {"fire_us": moment, "late_us": press[2] - moment, **stamps, "server_ms": press[3]}


def start_ideal_x11(session, tools):
    proc = subprocess.Popen([os.path.join(tools, "ideal_x11")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True, env=session.env)
    session.procs.append(("ideal", proc))
    return IdealClicker(proc, deadline=15)


# ---- stalls of the machine, as the yardstick beside a session saw them -----

STALL_US = 1000  # a wake-up later than this is a stall of the machine


def read_wake(path):
    """`xdrive wake-at`'s lines: (every lateness, [(moment, lateness)] of
    the stalls). The last line may be cut."""
    late, stalls = [], []
    with open(path) as f:
        lines = f.read().split("\n")
    for line in lines[:-1]:
        fields = line.split()
        if len(fields) != 2:
            continue
        moment, lateness = int(fields[0]), int(fields[1])
        late.append(lateness)
        if lateness > STALL_US:
            stalls.append((moment, lateness))
    return late, stalls


def stall_in(stalls, start_us, end_us):
    """The first stall whose late wake-up overlaps [start, end], or None."""
    return next(((m, l) for m, l in stalls if m <= end_us and m + l >= start_us), None)


def spoiled_steps(walls, delay, stalls, limit_us=1000):
    """The gaps of a step run that exceed (delay + 100 ms) by more than the
    limit, each with the stall of the machine seen in the same stretch (the
    wait that ended in the late click), or None where the yardstick saw none
    there: [(index, excess us, stall or None)]."""
    spoiled = []
    for i, (a, b) in enumerate(zip(walls, walls[1:])):
        excess = b - a - (delay + 100) * 1000
        if excess > limit_us:
            spoiled.append((i, excess, stall_in(stalls, b - excess - 2000, b)))
    return spoiled


# ---- 1, 2, 3: firing precision, F2 latency, step timing ------------------


def bench_timing(exe, tools, out, label, firings, f2_presses, step_runs, peers=(), ideal=False):
    x = session(out, f"timing-{label}")
    try:
        prog = Program(x, exe, tools)
        # The recorder's own wake-up is not the contestants'.
        recorder_priority = raise_to_realtime(prog.recorder.proc.pid)
        x.move_pointer(*CLICK_POINTS[0])
        prog.set_list(list_text(CLICK_POINTS[:1], 0))
        t0 = prog.picker_seconds()
        created = time.time()
        if not (0 <= created - t0 < 30):
            raise RuntimeError(f"picker moment {t0} is not the window's creation ({created:.3f})")

        # The yardstick runs beside the measurements, under the same load.
        wake_path = os.path.join(x.folder, "wake.txt")
        with open(wake_path, "w") as wake_out:
            wake = subprocess.Popen([os.path.join(tools, "xdrive"), "wake-at", "100000000"], stdout=wake_out)
        x.procs.append(("wake", wake))
        clicker = start_ideal_x11(x, tools) if ideal else None
        ideal_rng = random.Random(6)
        ideal_fire = []

        # 2. F2 with the picker in the past (advance as at start, 100).
        f2 = []
        for _ in range(f2_presses):
            before = len(prog.presses())
            sent = prog.driver.key("F2")
            time.sleep(0.012)  # no polling while the program works
            press = prog.wait_presses(before + 1)[before]
            f2.append(press[2] - sent)
            time.sleep(0.15 + random.random() * 0.05)  # the run's closing pause

        # 1. Firing at a moment: fireAt = picker - advance, advance negative.
        prog.click(ADVANCE_BOX)
        fire, skipped, early = [], 0, []
        rng = random.Random(1)
        peer_rng = random.Random(2)
        peer_runs = {name: {"fire": []} for name in peers}
        while len(fire) < firings:
            # One firing of each peer in turn with each of the program's, so
            # that all share the machine's load of the moment.
            # Each waits for its click at the recorder, and a script takes
            # longer than the program's closing pause: no pause between them.
            for name in peers:
                peer_runs[name]["fire"].append(fire_peer(prog, PEERS[name], peer_rng))
            if clicker:
                ideal_fire.append(fire_ideal(prog, clicker, ideal_rng))
            if peers or clicker:
                prog.click(ADVANCE_BOX)
            fire_ms = time.time_ns() // 1_000_000 + 250 + rng.randrange(250)
            advance = t0 * 1000 - fire_ms
            prog.type_over(str(advance))
            # F2 reaches the program on another X connection than the typed
            # keys and can overtake them: arm only once the box shows it all.
            wait_until(lambda: prog.copy_text().strip() == str(advance), what="the advance in its box")
            before = len(prog.presses())
            sent = prog.driver.key("F2")
            if fire_ms * 1000 - sent < 40_000:  # too little time to arm: not a fair sample
                skipped += 1
                prog.wait_presses(before + 1, deadline=5)
                time.sleep(0.15)
                continue
            sleep_past(fire_ms * 1000, QUIET_MS_DIRECT)
            press = prog.wait_presses(before + 1, deadline=5)[before]
            late_us = press[2] - fire_ms * 1000
            if late_us < 0:
                typed = prog.copy_text()
                early.append({"fire_ms": fire_ms, "late_us": late_us, "advance": advance, "box": typed})
                if typed.strip() != str(advance):
                    continue  # the advance was mistyped: the harness's fault, not a firing
            fire.append({"fire_ms": fire_ms, "late_us": late_us, "armed_before_us": fire_ms * 1000 - sent,
                         "server_ms": press[3]})
            if not peers and not clicker:
                time.sleep(0.12)  # the run's closing pause

        # 3. Step timing: gap between clicks minus (delay + 100 ms). A run
        # with a gap over 1 ms too long is run again only where the
        # yardstick beside it was stalled at the same moment (at most twice);
        # the spoiled runs are kept in the results.
        steps, steps_server, repeated = {}, {}, []
        for delay, lines in step_runs:
            points = [CLICK_POINTS[i % len(CLICK_POINTS)] for i in range(lines)]
            for attempt in range(3):
                prog.set_list(list_text(points, delay))
                prog.recorder.log.clear()
                prog.driver.key("F2")
                time.sleep(lines * (delay + 100) / 1000 - 0.2)  # no polling while it clicks
                presses = prog.wait_presses(lines, deadline=15)
                got = [p[:2] for p in presses[:lines]]
                if got != points:
                    raise RuntimeError(f"step run with delay {delay} clicked {got[:5]}...")
                walls = [p[2] for p in presses[:lines]]
                servers = [p[3] for p in presses[:lines]]
                time.sleep(0.3)
                spoiled = spoiled_steps(walls, delay, read_wake(wake_path)[1])
                if attempt == 2 or not spoiled or not all(stall for _, _, stall in spoiled):
                    break
                repeated.append({"delay": delay, "attempt": attempt + 1,
                                 "gaps": [{"index": i, "excess_us": e, "stall_at_us": st[0], "stall_us": st[1]}
                                          for i, e, st in spoiled]})
            steps[str(delay)] = [b - a - (delay + 100) * 1000 for a, b in zip(walls, walls[1:])]
            steps_server[str(delay)] = [b - a - (delay + 100) for a, b in zip(servers, servers[1:])]
        wake.kill()
        wake.wait()
        wake_us, stalls = read_wake(wake_path)
        if clicker:
            clicker.stop()
        return {"wake_us": wake_us, "wake_stalls": stalls, "f2_us": f2, "fire": fire, "fire_skipped": skipped,
                "peers": peer_runs, "ideal": {"priority": clicker.priority, "fire": ideal_fire} if clicker else None,
                "early_seen": early, "steps_us": steps, "steps_repeated": repeated,
                "steps_server_ms": steps_server, "recorder_priority": recorder_priority,
                "loadavg": os.getloadavg()}
    finally:
        x.stop()


# ---- the machine's own floor -----------------------------------------------


def bench_floor(tools, wakeups, margin_rounds):
    """The yardstick alone, before any X server or program runs: how late a
    plain absolute sleep wakes on this machine, at normal priority and, where
    the system allows it, at a real-time priority (SCHED_FIFO); then the
    program's kind of wait (sleep to a margin before the moment, then read the
    clock until it is there) for several margins, at both priorities."""
    def run(prefix, mode, count):
        result = subprocess.run(prefix + [os.path.join(tools, "xdrive"), mode, str(count)],
                                capture_output=True, text=True)
        return result.stdout.split("\n") if result.returncode == 0 else None

    def wake(prefix):
        lines = run(prefix, "wake", wakeups)
        return [int(v) for v in lines if v] if lines is not None else None

    def margins(prefix):
        lines = run(prefix, "margins", margin_rounds)
        if lines is None:
            return None
        by_margin = {}
        for line in lines:
            if line:
                margin, late, cpu = map(int, line.split())
                entry = by_margin.setdefault(str(margin), {"late_us": [], "cpu_us": []})
                entry["late_us"].append(late)
                entry["cpu_us"].append(cpu)
        return by_margin
    realtime = ["chrt", "-f", "10"] if shutil.which("chrt") else None
    load = os.getloadavg()
    normal = wake([])
    fifo = wake(realtime) if realtime else None
    return {"normal_us": normal, "realtime_us": fifo, "loadavg_before": load,
            "margins": {"normal": margins([]), "realtime": margins(realtime) if realtime else None}}


# ---- pointer moved ahead of the moment, or at it ---------------------------


def bench_premove(tools, out, clicks):
    """Whether moving the pointer to the point just before the moment would
    make the click at the moment arrive sooner: xdrive clicks into the
    recorder, in turn with motion, a wait for the server, press + release at
    the moment; with press + release alone, the pointer moved there 5 ms
    before; and with motion + press + release sent together, one wait."""
    x = session(out, "premove")
    try:
        os.environ["E2E_RECORDER"] = os.path.join(tools, "bench_recorder")
        recorder = x.start_recorder("recorder", RECORDER_GEOMETRY)
        point = CLICK_POINTS[0]
        done = subprocess.run([os.path.join(tools, "xdrive"), "clicks", str(point[0]), str(point[1]), str(clicks)],
                              env=x.env, capture_output=True, text=True, timeout=60 + clicks)
        if done.returncode != 0:
            raise RuntimeError(f"xdrive clicks failed ({done.returncode}): {done.stderr.strip()}")
        sent = [line.split() for line in done.stdout.splitlines() if line]
        presses = wait_until(lambda: (lambda p: p if len(p) >= len(sent) else None)(
            [f for f in recorder.log.events("ButtonPress") if f[1] == "1"]),
            deadline=15, what=f"{len(sent)} clicks at the recorder")
        late = {"move": [], "premoved": [], "batched": []}
        for (way, moment), press in zip(sent, presses):
            if (int(press[2]), int(press[3])) != point:
                raise RuntimeError(f"xdrive's {way} click landed at {press[2:4]}")
            late[way].append(int(press[6]) - int(moment))
        return {"late_us": late, "loadavg": os.getloadavg()}
    finally:
        x.stop()


# ---- 4, 5: idle CPU and memory, start-up ---------------------------------


def bench_idle(exe, tools, out, label, seconds):
    x = session(out, f"idle-{label}")
    try:
        prog = Program(x, exe, tools, recorder=False)
        x.move_pointer(1000, 300)
        time.sleep(3)
        rss_start = proc_status_kb(prog.pid, "VmRSS")
        ticks0, t0 = proc_cpu_ticks(prog.pid), time.monotonic()
        time.sleep(seconds)
        ticks1, t1 = proc_cpu_ticks(prog.pid), time.monotonic()
        if prog.proc.poll() is not None:
            raise RuntimeError("the program ended during the idle run")
        cpu = (ticks1 - ticks0) / CLK_TCK / (t1 - t0) * 100
        return {"seconds": t1 - t0, "cpu_percent": cpu, "loadavg": os.getloadavg(), "rss_kb_after_start": rss_start,
                "rss_kb_end": proc_status_kb(prog.pid, "VmRSS"),
                "hwm_kb": proc_status_kb(prog.pid, "VmHWM")}
    finally:
        x.stop()


def bench_startup(exe, tools, out, label, starts):
    x = session(out, f"startup-{label}")
    try:
        env = dict(x.env, TZ="UTC")
        times = []
        for i in range(starts):
            watch = subprocess.Popen([os.path.join(tools, "xdrive"), "wait-map", TITLE],
                                     stdout=subprocess.PIPE, text=True, env=x.env)
            if watch.stdout.readline().strip() != "ready":
                raise RuntimeError("xdrive wait-map did not start")
            began = now_us()
            prog = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    cwd=x.folder)
            try:
                line = watch.stdout.readline().split()
                watch.wait(timeout=20)
                if len(line) < 2 or line[0] != "mapped":
                    raise RuntimeError(f"no map seen: {line}")
                times.append(int(line[1]) - began)
            finally:
                prog.kill()
                prog.wait()
                if watch.poll() is None:
                    watch.kill()
            time.sleep(0.3)
        return {"startup_us": times}
    finally:
        x.stop()


# ---- 6: list scale --------------------------------------------------------


def bench_list_scale(tools, sizes):
    rows = []
    for n in sizes:
        repeats = max(3, min(200, 2_000_000 // n))
        result = subprocess.run([os.path.join(tools, "list_scale"), str(n), str(repeats)],
                                capture_output=True, text=True, check=True)
        rows.append(json.loads(result.stdout))
    return rows


# ---- 7: soak ---------------------------------------------------------------


def bench_soak(exe, tools, out, seconds):
    x = session(out, "soak")
    try:
        prog = Program(x, exe, tools)
        prog.set_text(DELAY_BOX, "0")
        base = [CLICK_POINTS[i % len(CLICK_POINTS)] for i in range(100)]
        list100 = list_text(base, 0)
        samples, stop = [], threading.Event()
        start = time.monotonic()

        def sample():
            while not stop.is_set():
                try:
                    samples.append((time.monotonic() - start, proc_status_kb(prog.pid, "VmRSS"),
                                    proc_cpu_ticks(prog.pid)))
                except OSError:
                    return
                stop.wait(1.0)
        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        cycles, bad, clicks, bad_detail = 0, 0, 0, []
        captures = [(1150, 500), (980, 250), (1210, 640)]
        while time.monotonic() - start < seconds:
            # Each step waits until the list box shows its effect: F1 reads the
            # pointer when the program handles the key, so moving on early would
            # let a stalled machine capture the next point instead.
            prog.set_list(list100)
            shown = list100
            problem = None if prog.list_shows(shown) else "the pasted list"
            for point in captures if problem is None else []:
                x.move_pointer(*point)
                prog.driver.key("F1")
                shown += list_text([point], 0)
                if not prog.list_shows(shown):
                    problem = f"the capture of {point}"
                    break
            x.move_pointer(*CLICK_POINTS[0])
            prog.recorder.log.clear()
            prog.driver.key("F2")
            expected = base + captures
            time.sleep(len(expected) * 0.1 - 0.3)  # no polling while it clicks
            presses = prog.wait_presses(len(expected), deadline=60)
            time.sleep(0.3)
            presses = prog.presses()
            clicks += len(presses)
            cycles += 1
            got = [p[:2] for p in presses]
            if problem or got != expected:
                bad += 1
                first = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
                             min(len(got), len(expected)))
                bad_detail.append({"cycle": cycles, "list_box_missed": problem,
                                   "clicks": len(got), "first_difference": first,
                                   "clicked": got[first] if first < len(got) else None,
                                   "expected": expected[first] if first < len(expected) else None})
            if prog.proc.poll() is not None:
                raise RuntimeError("the program ended during the soak")
        stop.set()
        sampler.join()
        return {"seconds": seconds, "cycles": cycles, "bad_cycles": bad, "clicks": clicks,
                "bad_detail": bad_detail, "samples": samples}
    finally:
        x.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ours", required=True)
    ap.add_argument("--variant", required=True)
    ap.add_argument("--tools", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--soak-seconds", type=float, default=600)
    ap.add_argument("--quick", action="store_true", help="small counts, to try the harness")
    ap.add_argument("--only", default="floor,premove,timing,idle,startup,list,soak,paste,wine,wayland,gnome")
    ap.add_argument("--wine-ours", help="clickreplay.exe, for the part 'wine'")
    ap.add_argument("--wine-variant", help="its tick-only variant")
    ap.add_argument("--wine-recorder", help="the Wine tests' recorder, built as an .exe")
    ap.add_argument("--wine-click", help="bench/wine_click.c, built as an .exe")
    ap.add_argument("--wl-tool", help="the Wayland tests' client, for the parts 'wayland', 'gnome', 'gnome48', "
                    "'kde' and 'kde6'")
    ap.add_argument("--pw-grab", help="the Wayland tests' screen-cast grabber, for the parts 'gnome' and 'gnome48'")
    ap.add_argument("--ideal-wlroots", help="bench/ideal/wlroots.c built, for the part 'wayland'")
    ap.add_argument("--ideal-portal", help="bench/ideal/portal.c built, for the parts 'gnome', 'gnome48' and 'kde'")
    ap.add_argument("--ideal-libei", help="bench/ideal/libei.c built, for the parts 'kde6' and 'gnome48'")
    args = ap.parse_args()
    for name in ("ours", "variant", "tools", "out", "wine_ours", "wine_variant", "wine_recorder", "wine_click",
                 "wl_tool", "pw_grab", "ideal_wlroots", "ideal_portal", "ideal_libei"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    only = set(args.only.split(","))
    os.makedirs(args.out, exist_ok=True)
    path = os.path.join(args.out, "results.json")
    results = {}
    if os.path.exists(path):
        with open(path) as f:
            results = json.load(f)

    last = [time.monotonic()]

    def save():
        with open(path, "w") as f:
            json.dump(results, f)
        now = time.monotonic()
        print(f"  ({now - last[0]:.0f} s)", flush=True)
        last[0] = now

    q = args.quick
    variants = {"ours": args.ours, "variant": args.variant}
    if "floor" in only:
        print("floor: the machine's own wake-ups", flush=True)
        results["floor"] = bench_floor(args.tools, 300 if q else 4000, 40 if q else 600)
        save()
    if "premove" in only:
        print("premove: the click with the pointer moved ahead or at the moment", flush=True)
        results["premove"] = bench_premove(args.tools, args.out, 20 if q else 300)
        save()
    if "timing" in only:
        for label, exe in variants.items():
            print(f"timing: {label}", flush=True)
            results.setdefault("timing", {})[label] = bench_timing(
                exe, args.tools, args.out, label, firings=10 if q else (400 if label == "ours" else 150),
                f2_presses=5 if q else 60,
                step_runs=[(0, 6), (50, 6), (280, 4)] if q else [(0, 61), (50, 61), (280, 41)],
                peers=PEERS if label == "ours" else (), ideal=label == "ours")
            save()
    if "idle" in only:
        for label, exe in variants.items():
            print(f"idle: {label}", flush=True)
            results.setdefault("idle", {})[label] = bench_idle(exe, args.tools, args.out, label, 5 if q else 60)
            save()
    if "startup" in only:
        for label, exe in variants.items():
            print(f"startup: {label}", flush=True)
            results.setdefault("startup", {})[label] = bench_startup(exe, args.tools, args.out, label,
                                                                     3 if q else 20)
            save()
    if "list" in only:
        print("list scale", flush=True)
        results["list_scale"] = bench_list_scale(args.tools, [1000, 10_000, 100_000] if q else
                                                 [1000, 10_000, 100_000, 1_000_000])
        save()
    if "paste" in only:
        print("paste: 10 MB into the list box, three times", flush=True)
        results["paste"] = [measure_paste(args.ours, os.path.join(args.out, "raw", f"paste-{n}"))
                            for n in range(1 if q else 3)]
        save()
    if "wine" in only:
        from wine_lane import bench_wine, bench_wine_floor
        print("wine: the click path's own cost", flush=True)
        results["wine_floor"] = bench_wine_floor(args.wine_click, args.wine_recorder,
                                                 os.path.join(args.out, "raw", "wine-floor"), 20 if q else 200)
        save()
        for label, exe in (("ours", args.wine_ours), ("variant", args.wine_variant)):
            print(f"wine: {label}", flush=True)
            results.setdefault("wine", {})[label] = bench_wine(
                exe, args.wine_recorder, args.tools, os.path.join(args.out, "raw", f"wine-{label}"),
                firings=10 if q else (400 if label == "ours" else 100), f2_presses=5 if q else 30,
                ideal=args.wine_click if label == "ours" else None)
            save()
    if "wayland" in only:
        from wayland_lane import bench_wayland
        print("wayland: headless sway", flush=True)
        results.setdefault("wayland", {})["sway"] = bench_wayland(
            args.ours, args.wl_tool, os.path.join(args.out, "raw", "sway"), arms=10 if q else 30,
            firings=5 if q else 400, ideal=args.ideal_wlroots)
        save()
    if "gnome" in only:
        from gnome_lane import bench_gnome
        print("gnome: headless mutter, the desktop portal", flush=True)
        results.setdefault("wayland", {})["gnome"] = bench_gnome(
            args.ours, args.wl_tool, args.pw_grab, os.path.join(args.out, "raw", "gnome"), arms=10 if q else 30,
            firings=5 if q else 400, ideal=[args.ideal_portal] if args.ideal_portal else None)
        save()
    # Inside the Debian 13 root (bench/run.sh goes there for it). Both of the
    # program's ways to click on GNOME 48, one after the other in the same
    # run, each beside the ideal clicker of its way; gnome48-libei or
    # gnome48-dbus for one way alone.
    for key, input_path, ideal in (("gnome48-libei", "libei", [args.ideal_libei, "--screens"]),
                                   ("gnome48-dbus", "dbus", [args.ideal_portal])):
        if "gnome48" in only or key in only:
            from gnome_lane import bench_gnome
            print(f"gnome48: headless mutter 48, {input_path}", flush=True)
            results.setdefault("wayland", {})[key] = bench_gnome(
                args.ours, args.wl_tool, args.pw_grab, os.path.join(args.out, "raw", key), arms=10 if q else 30,
                firings=5 if q else 400, ideal=ideal if ideal[0] else None, input_path=input_path)
            save()
    if "kde" in only:
        from kde_lane import bench_kde
        print("kde: headless KWin 5.27, the desktop portal", flush=True)
        results.setdefault("wayland", {})["kde527"] = bench_kde(
            args.ours, args.wl_tool, args.tools, os.path.join(args.out, "raw", "kde"), arms=10 if q else 30,
            firings=5 if q else 400, step_runs=[(0, 6), (50, 6), (280, 4)] if q else [(0, 61), (50, 61), (280, 41)],
            ideal=args.ideal_portal)
        save()
    if "kde6" in only:  # inside the Debian 13 root (bench/run.sh goes there for it)
        from kde_lane import bench_kde
        print("kde6: headless KWin 6.3, libei", flush=True)
        results.setdefault("wayland", {})["kde63-libei"] = bench_kde(
            args.ours, args.wl_tool, args.tools, os.path.join(args.out, "raw", "kde6"), arms=10 if q else 30,
            firings=5 if q else 400, step_runs=[(0, 6), (50, 6), (280, 4)] if q else [(0, 61), (50, 61), (280, 41)],
            ideal=args.ideal_libei, plasma=6)
        save()
    if "soak" in only:
        print(f"soak: {args.soak_seconds:.0f} s", flush=True)
        results["soak"] = bench_soak(args.ours, args.tools, args.out, args.soak_seconds)
        save()


if __name__ == "__main__":
    main()
