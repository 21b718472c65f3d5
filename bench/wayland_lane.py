"""The Linux program on a headless sway (wlroots virtual pointer), as the
Wayland tests run it: the list is pasted from the primary selection with the
lane's own pointer, and the program is worked through its action commands,
as a user of such a desktop binds them to keys. The lane's recorder (the
Wayland tests' client) notes the wall-clock time at which it takes each
button event off its queue.

The headless lane has no keyboard the program could read: neither the
advance nor the picker can be typed, so the picker keeps the window's
creation time and the advance its 100 ms, and `--arm` fires at once. Measured
is therefore `clickreplay --arm` (the action command started, as a key
binding would) to the first click, not firing at a moment ahead.
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "wayland"))

APP_ID = "org.clickreplay.ClickReplay"
WINDOW_W, WINDOW_H = 440, 287
LIST_BOX_CENTRE = (15 + 148, 73 + 88)
CROSSHAIR_CENTRE = (7 + 15, 10 + 15)
NO_POINTER_TITLE = "This desktop does not let clickreplay read the pointer"
BTN_LEFT = 272
TARGET = (200, 150)  # on the first output, beside the program's window


def bench_wayland(exe, wl_tool, folder, arms):
    from swaysession import OUTPUTS, SwaySession, wait_until

    os.makedirs(folder, exist_ok=True)
    sway = SwaySession(folder)
    try:
        sway.start()
        pointer = sway.spawn_piped("pointer", [wl_tool, "pointer"])
        if pointer.stdout.readline() != "ready\n":
            raise RuntimeError("the lane's pointer did not start")

        def click(x, y, button="left"):
            pointer.stdin.write(f"click {x} {y} {button}\n")
            pointer.stdin.flush()
            if pointer.stdout.readline() != "clicked\n":
                raise RuntimeError("the lane's pointer did not click")

        program = sway.spawn("program", [exe])
        _, width, height, _, _ = OUTPUTS[0]
        settled = ((width - WINDOW_W) // 2, (height - WINDOW_H) // 2, WINDOW_W, WINDOW_H)

        def window():
            if program.poll() is not None:
                raise RuntimeError(f"the program ended with {program.returncode}")
            found = sway.window(APP_ID)
            return found if found and tuple(found[2:]) == settled else None
        win = wait_until(window, what="the program's window in place")

        # The window takes clicks once a click on the crosshair sets its title.
        def crosshair_answers():
            click(win[2] + CROSSHAIR_CENTRE[0], win[3] + CROSSHAIR_CENTRE[1])
            try:
                return wait_until(lambda: (sway.window(APP_ID) or [None, None])[1] == NO_POINTER_TITLE,
                                  deadline=1)
            except AssertionError:
                return None
        wait_until(crosshair_answers, what="the window to take clicks")
        copy = sway.spawn("wl-copy", ["wl-copy", "--primary", f"[{TARGET[0]},{TARGET[1]},0,]"])
        if copy.wait(timeout=15) != 0:
            raise RuntimeError("wl-copy failed")
        click(win[2] + LIST_BOX_CENTRE[0], win[3] + LIST_BOX_CENTRE[1], "middle")

        log = os.path.join(folder, "clicks.log")
        sway.spawn("recorder", [wl_tool, "record", "--log", log])

        def lines():
            try:
                with open(log) as f:
                    return [line.split() for line in f.read().splitlines()]
            except FileNotFoundError:
                return []

        def presses():
            return [(int(l[2]), int(l[3]), int(l[4])) for l in lines()
                    if l[0] == "ButtonPress" and int(l[1]) == BTN_LEFT]
        wait_until(lambda: ["ready"] in lines(), what="the recorder on every output")

        arm_us, client_us = [], []
        for _ in range(arms):
            before = len(presses())
            started = time.time_ns() // 1000
            done = sway.run([exe, "--arm"])
            client_us.append(time.time_ns() // 1000 - started)
            if done.returncode != 0:
                raise RuntimeError(f"clickreplay --arm failed ({done.returncode}): {done.stderr.strip()}")
            press = wait_until(lambda: (lambda p: p if len(p) > before else None)(presses()),
                               what="the armed run's click", interval=0.002)[before]
            if press[:2] != TARGET:
                raise RuntimeError(f"the program clicked at {press[:2]}")
            arm_us.append(press[2] - started)
            time.sleep(0.2)  # the run's closing pause
        return {"arm_us": arm_us, "client_us": client_us, "loadavg": os.getloadavg(),
                "not_measured": "firing at a moment ahead: the headless lane has no keyboard to type the advance"}
    finally:
        sway.stop()
