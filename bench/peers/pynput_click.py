"""A peer as a user would write it with python3-pynput: sleep until the
moment, move, click.

    /usr/bin/python3 pynput_click.py LEAD_MS X Y

Once set up, it takes the moment LEAD_MS ahead (ms since the epoch, said on
stdout as `fire MS`) and sleeps until it.
"""
import sys
import time

from pynput.mouse import Button, Controller

lead_ms, x, y = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
mouse = Controller()
fire_ms = time.time_ns() // 1_000_000 + lead_ms
print("fire", fire_ms, flush=True)
left = fire_ms / 1000 - time.time()
if left > 0:
    time.sleep(left)
mouse.position = (x, y)
mouse.click(Button.left)
