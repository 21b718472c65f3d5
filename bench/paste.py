"""A large paste into the list box: how soon the window answers again, and
what it costs in memory, before and after "清  空".

    python3 bench/paste.py --exe build/linux/platform/linux/clickreplay [--megabytes 10] [--out DIR]

Usable means: the window handles the next thing asked of it. F1 is pressed
right after the paste and the title it sets is watched, so the figure is the
time from the paste's keys to the first event the user-interface thread gets
to after the paste. Memory is the process's resident set (VmRSS) once it has
settled: idle after start, after the paste, and after "清  空". Prints one JSON
object.
"""

import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from xsession import XSession, wait_until  # noqa: E402

TITLE_REGEX = "^ Vantri  Olmsquay$"
F1_TITLE = "  正在执行获取坐标位置..."
LIST_BOX = (163, 161)
CLEAR_BUTTON = (372, 180)


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def settled_rss_kb(pid, deadline=30):
    """The resident set once two readings 200 ms apart agree within 1 MB."""
    last = rss_kb(pid)

    def steady():
        nonlocal last
        time.sleep(0.2)
        now = rss_kb(pid)
        same = abs(now - last) < 1024
        last = now
        return same
    wait_until(steady, deadline=deadline, what="memory to settle", interval=0)
    return last


def paste_list(megabytes):
    line = "[1100,400,0,]\n"
    return line * (megabytes * 1_000_000 // len(line))


def measure_paste(exe, folder, megabytes=10):
    """Starts the program in an X server of its own and measures the paste."""
    os.makedirs(folder, exist_ok=True)
    x = XSession(folder, "none")
    x.start()
    try:
        proc = x.spawn("clickreplay", [os.path.abspath(exe)], cwd=folder)
        win = wait_until(lambda: (x.find_windows(TITLE_REGEX) or [None])[0], what="the window")
        origin = x.client_geometry(win)[:2]
        at = lambda p: (origin[0] + p[0], origin[1] + p[1])  # noqa: E731
        idle = settled_rss_kb(proc.pid)

        text = paste_list(megabytes)
        x.clipboard_set(text)
        x.focus(win)
        x.click_at(*at(LIST_BOX))
        titles = x.spy_titles(win, "main")
        start = time.monotonic()
        x.key("ctrl+a", "ctrl+v")
        x.key("F1")
        wait_until(lambda: titles()[-1] == F1_TITLE, deadline=300, interval=0.01,
                   what="the window to answer after the paste")
        usable = time.monotonic() - start
        after_paste = settled_rss_kb(proc.pid)

        x.click_at(*at(CLEAR_BUTTON))
        after_clear = settled_rss_kb(proc.pid)
        return {"megabytes": megabytes, "usable_s": round(usable, 2),
                "rss_mb_idle": round(idle / 1024, 1), "rss_mb_after_paste": round(after_paste / 1024, 1),
                "rss_mb_after_clear": round(after_clear / 1024, 1)}
    finally:
        x.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--megabytes", type=int, default=10)
    ap.add_argument("--out", default=os.path.join(os.getcwd(), "build", "bench-paste"))
    args = ap.parse_args()
    print(json.dumps(measure_paste(args.exe, args.out, args.megabytes)))


if __name__ == "__main__":
    main()
