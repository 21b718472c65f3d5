"""A peer as a user would write it with python3-pynput: sleep until the
moment, move, click.

    /usr/bin/python3 pynput_click.py FIRE_MS X Y     FIRE_MS: ms since the epoch
"""
import sys
import time

from pynput.mouse import Button, Controller

fire_ms, x, y = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
mouse = Controller()
print("sleeping", time.time_ns() // 1000, flush=True)
left = fire_ms / 1000 - time.time()
if left > 0:
    time.sleep(left)
mouse.position = (x, y)
mouse.click(Button.left)
