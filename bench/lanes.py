"""Each lane's program against the lane's ideal clicker (bench/ideal/), for
report.py: the lanes a results.json holds, their CDF plots, their tables and
their Goals rows.

A lane is found by where its results lie; each holds the program's firings
("fire", each with "late_us": the click at the recorder minus the moment)
and the ideal clicker's, fired in turn with them into the same recorder
("ideal": {"priority": ..., "fire": [...]}). A lane to come (the Debian 13
root's GNOME 48 and KDE Plasma 6.3 lanes, by libei and by the D-Bus portal)
is one more entry in LANES, with its results stored under that key by its
part of bench.py.
"""

import os

from bench import summary_ms
from ideal_clicker import split_by_turn
from realtime import described

# (key, title, path in results.json, notes on the ideal's path)
LANES = [
    ("x11", "X11 (Xvfb)", ("timing", "ours"),
     "`bench/ideal/x11.c`: XTest motion, press and release, then XFlush"),
    ("sway", "sway (wlroots virtual pointer)", ("wayland", "sway"),
     "`bench/ideal/wlroots.c`: one virtual pointer made at start; motion_absolute + frame, press + frame, "
     "release + frame, then wl_display_flush"),
    ("gnome43", "GNOME 43 (RemoteDesktop portal)", ("wayland", "gnome"),
     "`bench/ideal/portal.c`: its own portal session, approved by the lane's harness as the program's; "
     "NotifyPointerMotionAbsolute, then NotifyPointerButton press and release, each answered before the next "
     "goes, the calls made before the moment, on one thread reading the bus itself (libdbus)"),
    ("kde527", "KDE Plasma 5.27 (RemoteDesktop portal)", ("wayland", "kde527"),
     "`bench/ideal/portal.c --whole-desktop`: its own portal session with one stream over the whole desktop, "
     "as the program asks for on KDE (KDE's streams carry no place); otherwise as on GNOME 43"),
    ("wine", "Windows build under Wine", ("wine", "ours"),
     "`bench/wine_click.c serve`: a waitable timer to 1 ms before, the system time read until the moment at "
     "THREAD_PRIORITY_TIME_CRITICAL, then SetCursorPos and one SendInput of press and release"),
    # Debian 13 lanes: added once their parts store results here.
    ("gnome48-libei", "GNOME 48 (libei)", ("wayland", "gnome48-libei"),
     "`bench/ideal/libei.c --screens`: its own portal session (pointer and every monitor, ConnectToEIS), "
     "approved by the lane's harness as the program's; at the moment the absolute pointer's motion + frame, "
     "press + frame, release + frame, then the socket flushed"),
    ("gnome48-dbus", "GNOME 48 (RemoteDesktop portal, D-Bus calls)", ("wayland", "gnome48-dbus"),
     "`bench/ideal/portal.c`: as on GNOME 43"),
    ("kde63-libei", "KDE Plasma 6.3 (libei)", ("wayland", "kde63-libei"),
     "`bench/ideal/libei.c`: its own portal session (devices only, ConnectToEIS), approved by the lane's "
     "permission store as the program's; at the moment the absolute pointer's motion + frame, press + frame, "
     "release + frame, then the socket flushed"),
    ("kde63-portal", "KDE Plasma 6.3 (RemoteDesktop portal)", ("wayland", "kde63-portal"), "as on GNOME 43"),
]
MIN_FIRINGS = 400
WITHIN_MS = 0.2


def lanes_in(results):
    """[(key, title, run, note)] of the lanes this results.json holds."""
    found = []
    for key, title, path, note in LANES:
        run = results
        for part in path:
            run = run.get(part) if isinstance(run, dict) else None
        if run and run.get("fire"):
            found.append((key, title, run, note))
    return found


def late_summary(fire):
    late = [f["late_us"] for f in fire]
    return {**summary_ms(late), "early": sum(1 for v in late if v < 0)}


def contestants(key, run, results):
    """{name: firings} of a lane: ours, its ideal, and where the lane has them
    the comparison variant and the scripts."""
    found = {"ours": run["fire"]}
    ideal = (run.get("ideal") or {}).get("fire")
    if ideal:
        found["ideal"] = ideal
    checked = (run.get("ideal_checked") or {}).get("fire")
    if checked:
        found["ideal with the program's checks"] = checked
    variant = {"x11": ("timing", "variant"), "wine": ("wine", "variant")}.get(key)
    if variant and (results.get(variant[0]) or {}).get(variant[1], {}).get("fire"):
        found["comparison variant"] = results[variant[0]][variant[1]]["fire"]
    if key == "x11":
        for name, peer in (run.get("peers") or {}).items():
            if peer.get("fire"):
                found[f"peer: {name}"] = peer["fire"]
    return found


def ideal_goal(title, run):
    """(goal, met, figure) of ours against the lane's ideal."""
    goal = (f"{title}: ours within {WITHIN_MS} ms of the ideal clicker at p50 and at p99, "
            f"≥ {MIN_FIRINGS} firings each, never early")
    ideal = (run.get("ideal") or {}).get("fire")
    if not ideal:
        return goal, False, "no ideal clicker fired in this run"
    ours, best = late_summary(run["fire"]), late_summary(ideal)
    d50, d99 = ours["p50"] - best["p50"], ours["p99"] - best["p99"]
    why = []
    if min(ours["n"], best["n"]) < MIN_FIRINGS:
        why.append(f"too few firings ({ours['n']} of ours, {best['n']} of the ideal)")
    if d50 > WITHIN_MS:
        why.append(f"p50 {d50:+.2f} ms")
    if d99 > WITHIN_MS:
        why.append(f"p99 {d99:+.2f} ms")
    if ours["early"]:
        why.append(f"{ours['early']} early")
    figure = (f"ours p50 {ours['p50']:.2f}, p99 {ours['p99']:.2f} ms ({ours['n']}); ideal p50 {best['p50']:.2f}, "
              f"p99 {best['p99']:.2f} ms ({best['n']}, {run['ideal'].get('priority', '?')}); "
              f"ours − ideal: p50 {d50:+.2f}, p99 {d99:+.2f} ms")
    return goal, not why, figure + ("; not met: " + ", ".join(why) if why else "")


def plots(results, folder, tmp, gnuplot, write_data, cdf_rows):
    """A CDF per lane with every contestant; {lane key: picture path}."""
    made = {}
    for key, title, run, _ in lanes_in(results):
        lines = []
        for n, (name, fire) in enumerate(contestants(key, run, results).items()):
            data = os.path.join(tmp, f"lane-{key}-{n}.dat")
            write_data(data, cdf_rows([f["late_us"] / 1000 for f in fire]))
            width = 2 if name in ("ours", "ideal") else 1
            quoted = name.replace("'", "''")  # gnuplot's single quotes take '' for one
            lines.append(f"'{data}' using 1:2 with steps lw {width} title '{quoted}'")
        # Scaled to ours and the ideal; the others' tails are in the table.
        highest = max(late_summary(f)["p99"] for name, f in contestants(key, run, results).items()
                      if name in ("ours", "ideal"))
        path = os.path.join(folder, f"lane_{key}_cdf.png")
        gnuplot(f"""set terminal pngcairo size 640,400 font 'Sans,9'
set grid
set key bottom right
set output '{path}'
set title '{title}: click at the recorder minus the moment'
set xlabel 'ms after the moment (negative = early); longer tails are in the table'
set ylabel 'fraction of firings'
set xrange [-0.5:{max(2.0, min(highest * 1.5, 40.0)):.1f}]
plot {", ".join(lines)}
""")
        made[key] = f"performance/lane_{key}_cdf.png"
    return made


def fmt(v, digits=2):
    return f"{v:.{digits}f}"


def section(results, made):
    """The section "each lane against its ideal" and the Goals rows it adds."""
    found = lanes_in(results)
    if not found:
        return "", []
    lines = ["## Each lane against its ideal clicker\n",
             "On each lane a small program of the benchmark's own (`bench/ideal/`) does only what a click at a "
             "moment needs on that desktop's path: it sleeps (absolute CLOCK_REALTIME, no timer slack) to 1 ms "
             "before the moment, reads the clock until it is there, then makes the fewest calls, at the best "
             "priority it is granted (SCHED_FIFO where allowed, else the highest nice, else normal; noted per "
             "lane). It takes turns with the program in the same run, into the same recorder at the same point, with the "
             "pointer waiting at the same place before each; it is told each moment 150–300 ms ahead, at a random "
             "microsecond. Which of the two goes first is drawn each turn, the second's moment 0.7 s after the "
             "first's (1.1 s under Wine, where the harness also gives the program the focus and presses F2 in "
             "between): the first fires after the lane's set-up, when the desktop's path has carried no click for "
             "seconds, the second soon after the other's click, and an idle path passes a click on more slowly. So "
             "both are measured under the same load and the same idleness. What ours adds beyond it is the "
             "program's own; what the ideal pays is the path's.\n"]
    goals = []
    for key, title, run, note in found:
        lines.append(f"### {title}\n")
        ideal = run.get("ideal")
        if ideal:
            got = ideal.get("priority", "?")
            lines.append(f"The ideal: {note}; it ran at {'normal priority' if got == 'normal' else got}. "
                         f"The recorder ran at "
                         f"{described(run.get('recorder_priority'))}.\n")
        else:
            lines.append("No ideal clicker fired in this lane's run.\n")
        lines += ["| who | firings | p50 ms | p90 ms | p99 ms | max ms | min ms | early | − ideal p50 ms | "
                  "− ideal p99 ms |", "|---|---|---|---|---|---|---|---|---|---|"]
        all_of = contestants(key, run, results)
        best = late_summary(all_of["ideal"]) if "ideal" in all_of else None
        for name, fire in all_of.items():
            s = late_summary(fire)
            diff = (f"{s['p50'] - best['p50']:+.2f} | {s['p99'] - best['p99']:+.2f}" if best and name != "ideal"
                    else " | ")
            lines.append(f"| {name} | {s['n']} | {fmt(s['p50'])} | {fmt(s['p90'])} | {fmt(s['p99'])} | "
                         f"{fmt(s['max'])} | {fmt(s['min'])} | {s['early']} | {diff} |")
        lines += own_stamps(all_of)
        lines += turn_rows(all_of)
        if key in ("gnome43", "gnome48-dbus") and ideal:
            lines.append("\n" + bus_comparison(run))
        if key in made:
            lines.append(f"\n![{title}: firing CDF]({made[key]})\n")
        goals.append(ideal_goal(title, run))
    return "\n".join(lines) + "\n", goals


def own_stamps(all_of):
    """Each clicker's own stamps beside its firings, where it gives them: when
    it took up the click (its first clock reading at or past the moment; ours:
    its benchmark build's stamp) and when its calls had returned (on a path
    that awaits the desktop's answer, once answered). ms after the moment."""
    rows = []
    for name, fire in all_of.items():
        stamped = [f for f in fire if "woke_us" in f]
        if not stamped:
            continue
        w = summary_ms([f["woke_us"] for f in stamped])
        done = [f["done_us"] for f in stamped if "done_us" in f]
        d = summary_ms(done) if done else None
        rows.append(f"| {name} | {w['n']} | {fmt(w['p50'], 3)} | {fmt(w['p99'], 3)} | "
                    + (f"{fmt(d['p50'], 3)} | {fmt(d['p99'], 3)} |" if d else " | |"))
    if not rows:
        return []
    return ["\nEach clicker's own stamps, ms after the moment:\n",
            "| who | stamped | took the click up p50 | p99 | calls returned p50 | p99 |",
            "|---|---|---|---|---|---|"] + rows


def turn_rows(all_of):
    """Each contestant's firings by its place in the turn (see
    ideal_clicker.GAP_US): first, after the lane's set-up, or second, soon
    after another's click. Where the two differ, the path's idleness is the
    difference; both places are taken equally often by each."""
    rows = []
    for name, fire in all_of.items():
        places = split_by_turn(fire)
        if not places["first"] or not places["second"]:
            continue
        a, b = summary_ms([f["late_us"] for f in places["first"]]), summary_ms([f["late_us"] for f in places["second"]])
        rows.append(f"| {name} | {a['n']} | {fmt(a['p50'])} | {fmt(a['p99'])} | {b['n']} | {fmt(b['p50'])} | "
                    f"{fmt(b['p99'])} |")
    if not rows:
        return []
    return ["\nBy place in the turn (first: after the set-up; second: soon after the other's click), ms after the "
            "moment:\n", "| who | first: firings | p50 | p99 | second: firings | p50 | p99 |",
            "|---|---|---|---|---|---|---|"] + rows


def whole_bus_ways(fire):
    """The firings whose every step the bus monitor saw."""
    return [f for f in fire if f.get("bus_us") and None not in f["bus_us"].values()]


def bus_rows(ours, ideal, steps):
    """The table of a click's way, step by step, ours beside the ideal (ms
    after the moment): first when each took up the click, where both stamp
    it, then each step on the bus, then the click at the recorder."""
    def summary(fire, key):
        if key == "woke":
            return summary_ms([f["woke_us"] for f in fire if "woke_us" in f])
        return summary_ms([f["bus_us"][key] if key else f["late_us"] for f in fire])
    chosen = list(steps) + [("click at the recorder", None)]
    if any("woke_us" in f for f in ours) and any("woke_us" in f for f in ideal):
        chosen.insert(0, ("click taken up (first clock reading at or past the moment)", "woke"))
    lines = ["| step | ours p50 | ideal p50 | ours p99 | ideal p99 |", "|---|---|---|---|---|"]
    for name, key in chosen:
        a, b = summary(ours, key), summary(ideal, key)
        lines.append(f"| {name} | {fmt(a['p50'])} | {fmt(b['p50'])} | {fmt(a['p99'])} | {fmt(b['p99'])} |")
    return lines


def bus_comparison(run):
    """The program's and the ideal's way over the bus, side by side (the bus
    monitor's stamps, ms after the moment): where the program's time goes."""
    steps = [("the portal's last message before (negative: idle before the moment)", "portal_busy"),
             ("motion call", "motion"), ("portal passes the motion on", "motion_forwarded"),
             ("press call", "press"), ("portal calls the backend", "forwarded"),
             ("press answered", "answered"), ("backend calls mutter", "to_mutter")]
    ours, ideal = whole_bus_ways(run["fire"]), whole_bus_ways(run["ideal"]["fire"])
    # Runs from before a step was logged lack it.
    steps = [(name, key) for name, key in steps if all(key in f["bus_us"] for f in ours + ideal)]
    if not ours or not ideal:
        return "The bus monitor did not see both ways whole, so they are not compared here.\n"
    lines = [f"Each step of the click's way over the bus, ms after the moment (p50 / p99; {len(ours)} firings of "
             f"ours, {len(ideal)} of the ideal, with every step seen):\n"] + bus_rows(ours, ideal, steps)
    return "\n".join(lines) + "\n"
