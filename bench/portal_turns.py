"""Firing at a moment on the lanes whose program is worked through its action
commands (GNOME, KDE Plasma): the program's moment found, then turns of ours
and the lane's ideal clicker into the same recorder.

A lane gives:
  record(name)           starts a recorder (its own log) over the desktop
  stop_recorder()
  presses()              the recorder's presses so far, (x, y, wall us)
  wait_press(before, deadline=15)
                         the wall us of press number `before`, which must be
                         at the target
  park()                 puts the pointer where it waits before a firing
  set_advance(ms)        types the advance into the program
  arm()                  `clickreplay --arm`: wall us it began and ended
  disarm()               `clickreplay --disarm`
  runs_done()            how many runs the program has finished
  finish_run(done)       waits until more than `done` runs are finished
  chain(after_us)        a press's way over the bus after a moment (None
                         where clicks do not go over the bus)
"""

import random
import time

from ideal_clicker import GAP_US, IDEAL_FIRST_LEAD_S, ideal_goes_first, too_late_to_tell
from quiet import QUIET_MS_PORTAL, sleep_past


def relative(chain, zero_us):
    return {name: (us - zero_us if us is not None else None) for name, us in chain.items()} if chain else None


def arm_to_click(lane, arms, chains=False):
    """`--arm` with the picker in the past, so the run starts at once: per
    arming, us from the command's start to the click and the command's own
    length; with chains, also the click's way over the bus."""
    lane.record("clicks-arm")
    arm_us, client_us, arm_chain = [], [], []
    for _ in range(arms):
        before, done = len(lane.presses()), lane.runs_done()
        started, ended = lane.arm()
        client_us.append(ended - started)
        arm_us.append(lane.wait_press(before) - started)
        if chains:
            arm_chain.append(relative(lane.chain(started), started))
        lane.finish_run(done)
    lane.stop_recorder()
    return arm_us, client_us, arm_chain


def find_t0(lane, spawned, seen):
    """The picker's moment T0 is the window's making, which may lie in a
    second before the one its window was seen in (spawned: just before the
    program's start). A first firing, armed before every moment that could be
    meant, tells which. Returns T0 (whole seconds), how many seconds it lay
    before the one seen, and the set-up times so far (s)."""
    t0_guess, spread = int(seen), int(seen) - int(spawned)
    setups = [3.0]
    while True:
        began = time.time()
        fire_ms = int((began + max(setups) + 0.3 + spread + 0.5) * 1000)
        lane.set_advance(t0_guess * 1000 - fire_ms)
        lane.record(f"clicks-calibration-{len(setups)}")  # a log of its own per try
        setups.append(time.time() - began)
        arm_at = fire_ms / 1000 - spread - 0.5
        if time.time() <= arm_at:
            break
        lane.stop_recorder()
    time.sleep(arm_at - time.time())
    before, done = len(lane.presses()), lane.runs_done()
    lane.arm()
    arrived = lane.wait_press(before, deadline=fire_ms / 1000 - time.time() + 5)
    seconds_off = round((fire_ms * 1000 - arrived) / 1e6)
    if not 0 <= seconds_off <= spread:
        raise RuntimeError(f"the calibration click came {(arrived - fire_ms * 1000) / 1000:.0f} ms after "
                           f"the assumed moment")
    lane.finish_run(done)
    lane.stop_recorder()
    return t0_guess - seconds_off, seconds_off, setups


def fire_ideal(lane, clicker, rng, moment, target):
    """One firing of the ideal clicker into the recorder at a moment (us),
    told 150-300 ms ahead; its way over the bus is read later (lane.chain)."""
    lane.park()
    before = len(lane.presses())
    stamps = clicker.fire_in_turn(moment, *target, QUIET_MS_PORTAL, rng)
    return {"fire_us": moment, "late_us": lane.wait_press(before) - moment, **stamps}


def fire_in_turns(lane, clicker, target, firings, t0, setups, seeds, describe=None):
    """Firings of ours at a moment: the advance typed, a recorder started
    (its surfaces cover the program's window), then --arm 250-500 ms before
    the moment, which is set ahead by the time that set-up has taken lately.
    A set-up that overran it is skipped; a firing whose click came at the
    arming or never (the advance did not take as typed) is left out. The
    ideal clicker (None: none) takes its turn before or after, into the same
    recorder (see ideal_clicker.GAP_US); both ways over the bus are read once
    both have fired.

    seeds: (arming, ideal's telling, order); describe(fire_us): more about
    ours' firing, from the lane. Returns ours' firings, the ideal's, how many
    were skipped and those left out."""
    arming, telling, order = (random.Random(s) for s in seeds)
    fire, ideal_fire, skipped, left_out = [], [], 0, []
    while len(fire) < firings:
        ideal_first = clicker is not None and ideal_goes_first(order)
        began = time.time()
        fire_ms = int((began + max(setups[-5:]) + 0.3 + 0.5 + (IDEAL_FIRST_LEAD_S if ideal_first else 0)) * 1000)
        fire_us = fire_ms * 1000
        advance = t0 * 1000 - fire_ms
        lane.set_advance(advance)
        lane.record(f"clicks-{len(fire) + skipped + len(left_out)}")
        lane.park()
        setups.append(time.time() - began)
        arm_at = fire_ms / 1000 - (0.25 + arming.random() * 0.25)
        ideal_at = fire_us + (-GAP_US if ideal_first else GAP_US)
        if too_late_to_tell(ideal_at) if ideal_first else time.time() > arm_at:
            skipped += 1
            lane.stop_recorder()
            continue
        turns = []
        if ideal_first:
            turns.append(fire_ideal(lane, clicker, telling, ideal_at, target))
            lane.park()  # ours' motion comes from the same place
        time.sleep(max(0.0, arm_at - time.time()))
        before, done = len(lane.presses()), lane.runs_done()
        armed, taken = lane.arm()
        sleep_past(fire_us, QUIET_MS_PORTAL)
        ours = None
        try:
            arrived = lane.wait_press(before, deadline=fire_ms / 1000 - time.time() + 5)
        except AssertionError:
            lane.disarm()
            left_out.append({"fire_us": fire_us, "advance": advance, "clicked": False})
            arrived = None
        if arrived is not None:
            late = arrived - fire_us
            lane.finish_run(done)
            if fire_us - taken < 40_000:  # too little time to arm: not a fair sample
                skipped += 1
            elif late < -100_000:
                # At the arming, hundreds of ms early: the moment was not the one typed.
                left_out.append({"fire_us": fire_us, "advance": advance, "late_us": late})
            else:
                ours = {"fire_us": fire_us, "late_us": late, "armed_before_us": fire_us - armed,
                        "taken_before_us": fire_us - taken, **(describe(fire_us) if describe else {}),
                        "first": not ideal_first if clicker else None}
            if clicker and not ideal_first:
                turns.append(fire_ideal(lane, clicker, telling, ideal_at, target))
        if ours:
            ours["bus_us"] = relative(lane.chain(armed), fire_us)
            fire.append(ours)
        for turn in turns:
            turn.update(first=ideal_first, bus_us=relative(lane.chain(turn["fire_us"] - 1000), turn["fire_us"]))
            ideal_fire.append(turn)
        lane.stop_recorder()
    return fire, ideal_fire, skipped, left_out
