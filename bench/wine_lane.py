"""The Windows build under Wine, on the private Xvfb of the Wine end-to-end
tests' setup (scripts/wine-env.sh, in a state folder of the benchmark's own).

Wine delivers the program's synthetic clicks only to Wine windows, so they are
caught by the Wine tests' recorder, which notes the system time
(GetSystemTimePreciseAsFileTime, i.e. CLOCK_REALTIME under Wine) at which it
takes each button-down. F2 is sent by xdrive through XTest with the program's
window active (Wine's RegisterHotKey fires only then). Wine's waits are
Linux's, so these figures are a proxy for Windows, not Windows itself.
"""

import datetime
import os
import random
import subprocess
import sys
import time

from click_stamps import add_click_stamps, read_log
from ideal_clicker import GAP_US, too_late_to_tell
from quiet import QUIET_MS_DIRECT, sleep_past

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "wine_e2e"))

RECORDER_GEOMETRY = "300x200+40+40"
TARGET = (140, 120)                   # inside the recorder
# Where the pointer waits before each firing, ours and the ideals' alike, also
# inside the recorder: the same move to make. Otherwise ours' would start at
# the program's window (where the harness clicked to give it the focus for
# F2) and the ideals' at the target, where Wine sends no motion at all.
PARK = (300, 200)
# The turns' gap here: before ours' moment there is also the focusing click
# and F2, 250-500 ms ahead, after the last ideal before it.
TURN_GAP_US = GAP_US + 400_000
ADVANCE_BOX = (220 + 17, 265 + 10)    # 提前1, client coordinates in schedule mode


def _downs(log):
    """(x, y, wall us, tick ms) of every button-down the recorder logged: the
    wall clock when the recorder took it, the tick count when it was made."""
    return [(int(f[1]), int(f[2]), int(f[5]), int(f[3])) for f in log.lines() if f[0] == "down"]


def _wait_downs(log, count, wait_until):
    return wait_until(lambda: (lambda d: d if len(d) >= count else None)(_downs(log)), deadline=15,
                      what=f"{count} clicks at the recorder", interval=0.002)


def _advance_shown(program, advance):
    # A query that fails (the Wine process that reads the window's controls
    # ended in error) is asked again until the wait's deadline.
    try:
        return str(advance) in [text for _, _, text in program.texts()]
    except subprocess.CalledProcessError:
        return False


def start_ideal(session, click_exe, mode="serve"):
    """bench/wine_click.c in a serving mode ("serve", or "serve-checked" with
    the program's checks at the moment): an ideal clicker of the Win32 path, a
    console program whose input and output are the benchmark's pipes."""
    from ideal_clicker import IdealClicker
    proc = subprocess.Popen(["wine", os.path.abspath(click_exe), mode], env=session.env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    session.procs.append(("ideal", proc))
    return IdealClicker(proc, deadline=60)


def bench_wine(exe, recorder_exe, tools, folder, firings, f2_presses, ideal=None):
    root = os.path.abspath(os.path.join(HERE, ".."))
    os.environ.update(WINE_ENV_SCRIPT=os.path.join(root, "scripts", "wine-env.sh"),
                      WINE_ENV_DIR=os.path.join(root, "build", "bench-wine"),
                      CLICKREPLAY_EXE=os.path.abspath(exe), E2E_RECORDER=os.path.abspath(recorder_exe))
    import winesession  # the environment above is read when a session starts
    from bench import Driver

    os.makedirs(folder, exist_ok=True)
    s = winesession.WineSession(folder)
    try:
        log = s.start_recorder("recorder", RECORDER_GEOMETRY)
        program = s.start_program("--schedule")
        program.type_list([f"[{TARGET[0]},{TARGET[1]},0,]"])
        picker = [t for cls, _, t in program.texts() if cls == "SysDateTimePick32"]
        created = datetime.datetime.strptime(picker[0], "%Y-%m-%d %H:%M:%S").timestamp()
        driver = Driver(s, tools)

        def fire_once(park=False):
            """F2 to the program, which is given the focus first (hotkeys
            reach a Wine program only while it is active); with park, the
            pointer is then put where it waits before a firing. Returns the
            recorder's count of clicks before F2 and when F2 went (us)."""
            program.activate()
            if park:
                s.move_pointer(*PARK)
            before = len(_downs(log))
            return before, driver.key("F2")

        # F2 with the picker in the past (advance as at start, 100): the run
        # starts at once.
        f2 = []
        for _ in range(f2_presses):
            before, sent = fire_once()
            down = _wait_downs(log, before + 1, winesession.wait_until)[before]
            if down[:2] != TARGET:
                raise RuntimeError(f"the program clicked at {down[:2]}")
            f2.append(down[2] - sent)
            time.sleep(0.2 + random.random() * 0.05)  # the run's closing pause

        # Firing at a moment 250-500 ms after F2: the advance is typed first,
        # so the moment is put that far beyond the time the typing took last.
        # The ideal clicker and the ideal with the program's checks take
        # their turns with it, into the same recorder, in a random order,
        # TURN_GAP_US apart (see ideal_clicker.GAP_US): those before ours fire
        # before F2, those after once ours' click is in.
        clicker = start_ideal(s, ideal) if ideal else None
        checked = start_ideal(s, ideal, "serve-checked") if ideal else None
        ideal_rng, ideal_fire, checked_fire = random.Random(9), [], []
        order = random.Random(14)

        def fire_ideal(clicker, moment, first):
            s.move_pointer(*PARK)
            before = len(_downs(log))
            stamps = clicker.fire_in_turn(moment, *TARGET, QUIET_MS_DIRECT, ideal_rng)
            down = _wait_downs(log, before + 1, winesession.wait_until)[before]
            if down[:2] != TARGET:
                raise RuntimeError(f"the ideal clicker clicked at {down[:2]}")
            return {"fire_us": moment, "late_us": down[2] - moment, **stamps, "tick_ms": down[3], "first": first}

        rng = random.Random(3)
        fire, skipped, prep_ms, focus_ms = [], 0, 600, 200
        while len(fire) < firings:
            turn = ["ours"] + (["ideal", "checked"] if clicker else [])
            order.shuffle(turn)
            ahead = turn.index("ours")  # ideals before ours
            began = time.time()
            armed_ahead_ms = 250 + rng.randrange(250)
            fire_ms = int(began * 1000) + prep_ms + armed_ahead_ms + ahead * (TURN_GAP_US // 1000 + 400)
            advance = int(created * 1000) - fire_ms
            program.click(ADVANCE_BOX)
            s.key("ctrl+a", "BackSpace")
            s.xdotool("type", "--delay", 15, "--", str(advance))
            winesession.wait_until(lambda: _advance_shown(program, advance), what="the advance in its box")
            typed = time.time()

            def next_prep_ms():
                """The set-up time the next turn allows: this turn's typing,
                the latest focusing, and a margin."""
                return int((typed - began) * 1000) + focus_ms + 50

            if ahead and too_late_to_tell(fire_ms * 1000 - ahead * TURN_GAP_US):
                skipped += 1  # the typing took the time to tell the first ideal its moment
                prep_ms = next_prep_ms()
                continue

            def ideals(places):
                for place in places:
                    who = turn[place]
                    moment = fire_ms * 1000 + (place - ahead) * TURN_GAP_US
                    (ideal_fire if who == "ideal" else checked_fire).append(
                        fire_ideal(clicker if who == "ideal" else checked, moment, place == 0))

            ideals(range(ahead))
            # F2 goes armed_ahead_ms before the moment, after the program is
            # given the focus and the pointer put where it waits.
            time.sleep(max(0.0, (fire_ms - armed_ahead_ms - focus_ms) / 1000 - time.time()))
            focusing = time.time()
            before, sent = fire_once(park=True)
            focus_ms = int((sent / 1e6 - focusing) * 1000) + 20
            prep_ms = next_prep_ms()
            sleep_past(fire_ms * 1000, QUIET_MS_DIRECT)
            down = _wait_downs(log, before + 1, winesession.wait_until)[before]
            if down[:2] != TARGET:
                raise RuntimeError(f"the program clicked at {down[:2]}")
            if fire_ms * 1000 - sent < 40_000:  # too little time to arm: not a fair sample
                skipped += 1
            else:
                fire.append({"fire_ms": fire_ms, "fire_us": fire_ms * 1000, "late_us": down[2] - fire_ms * 1000,
                             "armed_before_us": fire_ms * 1000 - sent, "tick_ms": down[3],
                             "first": ahead == 0 if clicker else None})
            time.sleep(0.2)
            ideals(range(ahead + 1, len(turn)))
        if clicker:
            clicker.stop()
            checked.stop()
        # The benchmark's build of ours writes its click stamps to the
        # standard error, which the session keeps with its output.
        add_click_stamps(fire, read_log(os.path.join(folder, "clickreplay.out")))
        return {"f2_us": f2, "fire": fire, "fire_skipped": skipped, "loadavg": os.getloadavg(),
                "ideal": {"priority": clicker.priority, "fire": ideal_fire} if clicker else None,
                "ideal_checked": {"priority": checked.priority, "fire": checked_fire} if clicker else None}
    finally:
        s.stop()


def bench_wine_floor(click_exe, recorder_exe, folder, clicks):
    """Wine's own cost of the program's click path: bench/wine_click fires
    SetCursorPos + SendInput at moments it waits for the program's way, into
    the same recorder."""
    root = os.path.abspath(os.path.join(HERE, ".."))
    os.environ.update(WINE_ENV_SCRIPT=os.path.join(root, "scripts", "wine-env.sh"),
                      WINE_ENV_DIR=os.path.join(root, "build", "bench-wine"),
                      CLICKREPLAY_EXE=os.path.abspath(click_exe), E2E_RECORDER=os.path.abspath(recorder_exe))
    import winesession

    os.makedirs(folder, exist_ok=True)
    s = winesession.WineSession(folder)
    try:
        log = s.start_recorder("recorder", RECORDER_GEOMETRY)
        done = subprocess.run(["wine", os.path.abspath(click_exe), str(TARGET[0]), str(TARGET[1]), str(clicks)],
                              env=s.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60 + clicks)
        sent = [int(line.split()[1]) for line in done.stdout.splitlines() if line.startswith("sent ")]
        if done.returncode != 0 or len(sent) != clicks:
            raise RuntimeError(f"wine_click failed ({done.returncode}): {done.stdout.strip()[-300:]}")
        downs = _wait_downs(log, clicks, winesession.wait_until)
        late = []
        for moment, down in zip(sent, downs):
            if down[:2] != TARGET:
                raise RuntimeError(f"wine_click's click landed at {down[:2]}")
            late.append(down[2] - moment)
        return {"late_us": late, "loadavg": os.getloadavg()}
    finally:
        s.stop()
