"""The program's own wake-up at each firing, from its benchmark build: it
writes "click-stamp BEGAN ENDED" (microseconds of CLOCK_REALTIME) to its
standard error when a click is done, so the lanes find the stamps in the
program's log. With them, ours' lateness splits like the ideal's: how late it
took up the click, and how long the desktop's path took from there."""

import bisect
import re

CLICK_STAMP = re.compile(r"^click-stamp (\d+) (\d+)$", re.M)


def add_click_stamps(fire, log_text):
    """Gives each firing of ours "woke_us" and "done_us", as the ideal's
    have: when the program began the click and when its calls had returned,
    us after the moment. A firing's click is the first begun from 50 ms
    before its moment to a second after it; one without any is left as it
    was."""
    stamps = sorted((int(m.group(1)), int(m.group(2))) for m in CLICK_STAMP.finditer(log_text))
    began = [b for b, _ in stamps]
    for f in fire:
        i = bisect.bisect_left(began, f["fire_us"] - 50_000)
        if i < len(began) and began[i] < f["fire_us"] + 1_000_000:
            f["woke_us"] = began[i] - f["fire_us"]
            f["done_us"] = stamps[i][1] - f["fire_us"]
    return fire


def read_log(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""
