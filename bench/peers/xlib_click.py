"""A peer as a user would write it with python3-xlib: sleep until the
moment, then an XTest move, press and release, and a sync.

    /usr/bin/python3 xlib_click.py LEAD_MS X Y

Once set up, it takes the moment LEAD_MS ahead (ms since the epoch, said on
stdout as `fire MS`) and sleeps until it.
"""
import sys
import time

from Xlib import X, display
from Xlib.ext import xtest

lead_ms, x, y = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
d = display.Display()
fire_ms = time.time_ns() // 1_000_000 + lead_ms
print("fire", fire_ms, flush=True)
left = fire_ms / 1000 - time.time()
if left > 0:
    time.sleep(left)
xtest.fake_input(d, X.MotionNotify, x=x, y=y)
xtest.fake_input(d, X.ButtonPress, 1)
xtest.fake_input(d, X.ButtonRelease, 1)
d.sync()
