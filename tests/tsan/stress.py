"""Keeps every thread of the program busy at once for a while, for a run under
ThreadSanitizer (see run.sh): the cursor tracker, overlapping runs of a list
aimed at the recorder, F1 captures, arming by F2 and by "开启定时" with the
picker in the past (each arming fires a run) and in the future (the timer
ticks and writes the countdown), disarming by "停   止", and a run that ends
in the error box. It checks only that the program is still up at the end
and that its clicks reached the recorder; what ThreadSanitizer saw is in its
logs.

    stress.py PROGRAM RECORDER FOLDER SECONDS
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from xsession import XSession, wait_until  # noqa: E402
from test_program import LIST_BOX, RUN_BUTTON, TITLE_REGEX, RECORDER_GEOMETRY, centre  # noqa: E402

# Client coordinates of the controls below the list; without a window manager
# the client is the whole 440 x 287 window, so their upper strips show.
ARM_BUTTON = (288, 264, 72, 23)     # 开启定时
PICKER_YEAR = (20, 274)             # the year field of 日期框2
ADVANCE_BOX = (237, 275)            # 提前1; "停   止" is two Shift+Tab before it

LIST = "".join(f"[{950 + 12 * n},{150 + 20 * n},0,]\n" for n in range(20))


def main(program, recorder_exe, folder, seconds):
    os.environ["E2E_RECORDER"] = recorder_exe
    x = XSession(folder)
    x.start()
    try:
        return drive(x, program, folder, seconds)
    except Exception:
        x.screenshot("failure.png")
        raise
    finally:
        x.stop()


def drive(x, program, folder, seconds):
    env = dict(x.env)
    env["TSAN_OPTIONS"] = os.environ.get("TSAN_OPTIONS", "")
    proc = x.spawn("clickreplay", [program], env=env, cwd=folder)
    win = wait_until(lambda: proc.poll() is None and (x.find_windows(TITLE_REGEX) or [None])[0],
                     deadline=60, what="the program's window")
    recorder = x.start_recorder("recorder", RECORDER_GEOMETRY)
    ox, oy, _, _ = x.client_geometry(win)

    def click(cx, cy):
        x.click_at(ox + cx, oy + cy)

    def paste_list(text):
        x.clipboard_set(text)
        x.focus(win)
        click(*centre(LIST_BOX))
        x.key("ctrl+a", "ctrl+v")

    def disarm():
        click(*ADVANCE_BOX)
        x.key("shift+Tab", "shift+Tab", "space")

    def runs_over():
        def quiet():
            count = len(recorder.log.presses())
            time.sleep(1)
            return len(recorder.log.presses()) == count
        wait_until(quiet, deadline=120, what="the runs to end")

    def close_error_boxes():
        for box in x.find_windows("^错误$"):
            x.focus(box)
            x.key("Return")

    paste_list(LIST)
    on_recorder = (1000, 400)
    end = time.monotonic() + seconds
    round_no = 0
    while time.monotonic() < end:
        round_no += 1
        for _ in range(3):
            click(*centre(RUN_BUTTON))          # overlapping runs
        x.move_pointer(*on_recorder)
        x.key("F1", "F1", "F2")                 # captures, and an arming that fires
        click(*centre(ARM_BUTTON))              # another one
        if round_no % 2 == 0:
            click(*PICKER_YEAR)                 # the moment a year ahead: ticks, countdown
            x.key("Up")
            click(*centre(ARM_BUTTON))
            disarm()
            click(*PICKER_YEAR)
            x.key("Down")
        if round_no % 3 == 0:                   # a run that ends in the error box
            # Clicks on controls miss while runs move the pointer: let them end.
            runs_over()
            paste_list(LIST + "[1000]\n")
            click(*centre(RUN_BUTTON))
            wait_until(lambda: x.find_windows("^错误$"), deadline=60, what="the error box")
            close_error_boxes()
            paste_list(LIST)
        x.move_pointer(*on_recorder)
    # Let the runs still going finish.
    wait_until(lambda: not x.find_windows("^错误$") and len(recorder.log.presses()) > 0,
               deadline=60, what="the runs to click")
    close_error_boxes()
    alive = proc.poll() is None
    print(f"{round_no} rounds, {len(recorder.log.presses())} clicks at the recorder, "
          f"program {'still up' if alive else f'ended with {proc.returncode}'}")
    if alive:  # Esc ends it as a user would
        x.focus(win)
        x.key("Escape")
        wait_until(lambda: proc.poll() is not None, deadline=60, what="the program to end")
    return 0 if alive else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])))
