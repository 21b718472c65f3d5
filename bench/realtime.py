"""The benchmark's own observers (the recorders, the bus monitor) at a
real-time priority where the system allows it: an observer's wake-up after
the event reaches it is measurement error that every contestant pays alike,
and at SCHED_FIFO no ordinary thread of the machine can delay it.
"""

import os

PRIORITY = 10  # as `chrt -f 10`, the floor's real-time wake-ups


def raise_to_realtime(pid):
    """Puts every thread of the process under SCHED_FIFO. Returns how it runs
    now, for results.json: {"policy": "SCHED_FIFO", "priority": 10}, or
    {"policy": "normal", "refused": why} when the system does not allow it. A
    process that is gone is an error, not a priority."""
    tasks = os.listdir(f"/proc/{pid}/task")
    try:
        for tid in tasks:
            os.sched_setscheduler(int(tid), os.SCHED_FIFO, os.sched_param(PRIORITY))
    except PermissionError as error:
        return {"policy": "normal", "refused": error.strerror}
    return {"policy": "SCHED_FIFO", "priority": PRIORITY}


def described(priority):
    """How an observer ran, in words, from what raise_to_realtime returned
    (None: a run from before observers were raised, so normal priority)."""
    if priority is None:
        return "normal priority"
    if priority["policy"] == "SCHED_FIFO":
        return f"real-time priority {priority['priority']}, SCHED_FIFO"
    return f"normal priority (SCHED_FIFO was refused: {priority['refused']})"
