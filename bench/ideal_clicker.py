"""The ideal clicker of a lane (bench/ideal/*.c, bench/wine_click.c serve):
a process that waits for a moment and clicks with the fewest calls the path
allows, at the best priority it is granted, driven line by line (see
bench/ideal/moment.h). The lanes fire it in turn with the program, into the
same recorder, so both are measured under the same load."""

import queue
import threading
import time

from quiet import sleep_past

# Ours and the ideal take turns in a random order, the second's moment GAP_US
# after the first's. The first fires after the lane's set-up, when the
# desktop's click path has carried nothing for seconds; the second soon after
# the other's click, on a path still warm. A path idle for long passes a
# click on more slowly (measured on GNOME's portal: about 0.4 ms after a few
# seconds), so each goes first as often and both pay for idleness alike.
GAP_US = 700_000
# How much further ahead a lane plans ours' moment when the ideal goes first:
# the gap, the ideal told its moment up to 300 ms before it, and a margin.
IDEAL_FIRST_LEAD_S = GAP_US / 1e6 + 0.4
# The ideal is told its moment 150-300 ms (at a random microsecond) before it.
TELL_AHEAD_US = (150_000, 300_000)


def ideal_goes_first(rng):
    return rng.random() < 0.5


def too_late_to_tell(moment_us):
    """Whether a turn whose ideal goes first has lost it: the lane's set-up
    ran past the time to tell the ideal its moment. Every lane skips such a
    turn: letting the ideal go second instead would make it first less
    often exactly when the machine is slow."""
    return time.time() > (moment_us - TELL_AHEAD_US[1]) / 1e6


def split_by_turn(fire):
    """{"first": [...], "second": [...]} of a contestant's firings by its
    place in the turn; firings from runs without turns are in neither."""
    return {place: [f for f in fire if f.get("first") is (place == "first")] for place in ("first", "second")}


class IdealClicker:
    def __init__(self, proc, deadline=120):
        """proc: the started process, its input and output text pipes.
        Waits for its "ready" line (a portal's approval comes before it);
        lines before it ("session ...") are kept in self.said."""
        self.proc = proc
        self.said = []
        # Lines are read on a thread of their own: a wait on the pipe would
        # not see a line that the reader has already taken into its buffer.
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        while True:
            line = self._line(deadline)
            if line.startswith("ready "):
                self.priority = line.split(" ", 1)[1]
                return
            if line.startswith("failed"):
                raise RuntimeError(f"the ideal clicker did not start: {line}")
            self.said.append(line)

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put("")

    def _line(self, deadline):
        try:
            line = self.lines.get(timeout=deadline)
        except queue.Empty:
            line = ""
        if not line:
            raise RuntimeError(f"the ideal clicker gave no answer (exit {self.proc.poll()})")
        return line.strip()

    def fire(self, moment_us, x, y, quiet_ms):
        """Clicks at (x, y) at the moment, then keeps still until quiet_ms
        after it (quiet.py), as the harness does for ours. Returns, in us
        after the moment, when it read the clock before its first call
        ("woke_us") and when its calls had returned ("done_us"). A moment
        that reached it too late to wait for is an error of the lane."""
        self.proc.stdin.write(f"at {moment_us} {x} {y}\n")
        self.proc.stdin.flush()
        line = self._line(max(5.0, moment_us / 1e6 - time.time() + 5))
        words = line.split()
        if words[0] == "late":
            raise RuntimeError("the ideal clicker was told its moment too late")
        if words[0] != "fired" or int(words[1]) != moment_us or len(words) != 4:
            raise RuntimeError(f"the ideal clicker said {line!r}")
        sleep_past(moment_us, quiet_ms)
        return {"woke_us": int(words[2]) - moment_us, "done_us": int(words[3]) - moment_us}

    def fire_in_turn(self, moment_us, x, y, quiet_ms, rng):
        """fire(), told its moment 150-300 ms (at a random microsecond) before
        it: waits until then."""
        low, high = TELL_AHEAD_US
        left = (moment_us - low - rng.randrange(high - low)) / 1e6 - time.time()
        if left > 0:
            time.sleep(left)
        return self.fire(moment_us, x, y, quiet_ms)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=5)
            except Exception:  # noqa: BLE001 - whatever holds it, it goes
                self.proc.kill()
                self.proc.wait()
