"""A peer as a user would write it with python3-xlib: sleep until the
moment, then an XTest move, press and release, and a sync.

    /usr/bin/python3 xlib_click.py FIRE_MS X Y     FIRE_MS: ms since the epoch
"""
import sys
import time

from Xlib import X, display
from Xlib.ext import xtest

fire_ms, x, y = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
d = display.Display()
print("sleeping", time.time_ns() // 1000, flush=True)
left = fire_ms / 1000 - time.time()
if left > 0:
    time.sleep(left)
xtest.fake_input(d, X.MotionNotify, x=x, y=y)
xtest.fake_input(d, X.ButtonPress, 1)
xtest.fake_input(d, X.ButtonRelease, 1)
d.sync()
