"""What the end-to-end harnesses of both programs (X11 and Wine) share:
waiting on conditions, children that die with the test run, and reading
titles and geometry from the X tools' output."""

import ctypes
import os
import re
import signal
import subprocess
import time

# Deadline for any condition that is expected to become true soon; it only
# bounds how long a failing test hangs and never turns into a timing claim.
DEFAULT_DEADLINE = float(os.environ.get("E2E_DEADLINE", "15"))

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def die_with_parent():
    """Runs in each child before exec: a killed test run leaves no X server
    or client behind."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class Timeout(AssertionError):
    pass


def wait_until(predicate, deadline=DEFAULT_DEADLINE, what="condition", interval=0.01):
    """Polls predicate until it returns a true value and returns that value;
    fails the test with `what` when the deadline passes first."""
    end = time.monotonic() + deadline
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Timeout(f"timed out after {deadline:.0f} s waiting for {what}")
        time.sleep(interval)


def xprop_text(line):
    """The text of one `xprop -notype PROP` line, or None when it has none."""
    m = re.match(r'^\S+ = "(.*)"$', line.strip(), re.S)
    return re.sub(r'\\(.)', r'\1', m.group(1)) if m else None


def spy_titles(path, window, env, procs):
    """Starts recording every change of the window's title into path; returns
    a function giving the titles seen so far, in order (the current one
    first). The spy process is added to procs for the caller to end."""
    out = open(path, "wb")
    proc = subprocess.Popen(["xprop", "-id", str(window), "-notype", "-spy", "_NET_WM_NAME"],
                            stdout=out, stderr=subprocess.DEVNULL, env=env,
                            preexec_fn=die_with_parent)
    out.close()
    procs.append(("xprop-spy", proc))

    def titles():
        with open(path, encoding="utf-8", errors="replace") as f:
            found = [xprop_text(line) for line in f.read().splitlines()]
        return [title for title in found if title is not None]
    # The first line is the current title: wait for it so that no change can
    # fall before the spy listens.
    wait_until(titles, what="xprop -spy to start")
    return titles


def xwininfo_geometry(out):
    """(x, y, width, height) from `xwininfo -id W` output, root coordinates."""
    def field(label):
        return int(re.search(rf"^\s*{label}:\s*(-?\d+)", out, re.M).group(1))
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
            field("Width"), field("Height"))


def pointer_position(xdotool):
    """(x, y) of the pointer; xdotool runs the tool and returns its output."""
    values = dict(line.split("=", 1) for line in xdotool("getmouselocation", "--shell").split())
    return int(values["X"]), int(values["Y"])


def move_pointer_steadily(xdotool, x, y, steady=0.06, deadline=DEFAULT_DEADLINE, interval=0.01):
    """Moves the pointer to (x, y) and returns once it has stayed there for
    `steady` seconds, moving it again if it did not get there."""
    def arrived():
        xdotool("mousemove", x, y)
        since = time.monotonic()
        while pointer_position(xdotool) == (x, y):
            if time.monotonic() - since >= steady:
                return True
            time.sleep(0.005)
        return False
    wait_until(arrived, deadline=deadline, what=f"the pointer to stay at ({x}, {y})", interval=interval)
