"""The harness keeps still across a firing. It reads the recorder's log (or
the bus monitor's) only once the moment is some way past, for ours' firings
and the ideal's alike: a poll every 2 ms from the arming on takes a
processor now and then just as the program clicks, on a 2-core machine,
while during an ideal clicker's firing the harness was blocked on its
answer. What is read is the recorder's own stamps, so a later first reading
changes no figure, only the load around the moment."""

import time

# How long after the moment the harness starts reading: past the click's
# median at the recorder on the lane (X11, sway, Wine about 1-2 ms; the
# portal lanes 5-12 ms, their tails up to tens of ms).
QUIET_MS_DIRECT = 12
QUIET_MS_PORTAL = 40


def sleep_past(moment_us, quiet_ms):
    """Sleeps until quiet_ms after the moment (wall clock, microseconds)."""
    left = (moment_us + quiet_ms * 1000) / 1e6 - time.time()
    if left > 0:
        time.sleep(left)
