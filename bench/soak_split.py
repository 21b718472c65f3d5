"""Splits the soak's memory growth between its two activities (run by hand,
after bench/run.sh has built everything):

    python3 bench/soak_split.py edit 100    the list box's text replaced by
                                            pasting a 100-line list, again and
                                            again, for 100 s; nothing is run
    python3 bench/soak_split.py run 100     the same list run with F2 again
                                            and again for 100 s; no editing

Prints the mode, the number of cycles and VmRSS (kB) samples: the first three,
the middle one and the last, each as (seconds, kB).
"""

import os
import sys
import time

import bench as B

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
EXE = os.path.join(ROOT, "build", "bench-ours", "platform", "x11", "clickreplay")
TOOLS = os.path.join(ROOT, "build", "bench-ours", "bench")


def main():
    mode, seconds = sys.argv[1], float(sys.argv[2])
    if mode not in ("edit", "run"):
        raise SystemExit("usage: soak_split.py edit|run SECONDS")
    x = B.session(os.path.join(ROOT, "build", "bench-results"), "soak-split-" + mode)
    try:
        prog = B.Program(x, EXE, TOOLS)
        prog.set_text(B.DELAY_BOX, "0")
        points = [B.CLICK_POINTS[i % len(B.CLICK_POINTS)] for i in range(100)]
        text = B.list_text(points, 0)
        prog.set_list(text)
        start, cycles, samples = time.monotonic(), 0, []
        while time.monotonic() - start < seconds:
            if mode == "edit":
                prog.set_list(text)
                time.sleep(0.2)
            else:
                prog.recorder.log.clear()
                prog.driver.key("F2")
                time.sleep(len(points) * 0.1)
                prog.wait_presses(len(points), deadline=30)
            cycles += 1
            samples.append((round(time.monotonic() - start), B.proc_status_kb(prog.pid, "VmRSS")))
        print(mode, cycles, samples[:3], samples[len(samples) // 2], samples[-1])
    finally:
        x.stop()


if __name__ == "__main__":
    main()
