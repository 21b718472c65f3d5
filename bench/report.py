"""Writes docs/performance.md and its plots from the benchmark's results.json.

    python3 bench/report.py RESULTS.json DOCS_DIR [--command TEXT]

Plots are drawn by gnuplot (Debian package gnuplot-nox) as small PNGs in
DOCS_DIR/performance/; the figures themselves are copied there as
results.json, so the report can be made again without re-running anything.
"""

import argparse
import json
import math
import os
import platform
import re
import shutil
import statistics
import subprocess

import kde_lane
import lanes
from bench import percentile, summary_ms
from realtime import described

OURS, VARIANT = "ours", "variant"
NAMES = {OURS: "ours", VARIANT: "comparison variant"}


def sh(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=20).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return "?"


def machine():
    model = next((line.split(":", 1)[1].strip() for line in sh(["lscpu"]).splitlines()
                  if line.startswith("Model name")), "?")
    return {
        "nproc": sh(["nproc"]),
        "cpu": model,
        "kernel": platform.release(),
        "xvfb": sh(["dpkg-query", "-W", "-f", "${Version}", "xvfb"]),
        "qt": sh(["dpkg-query", "-W", "-f", "${Version}", "libqt6core6"]),
        "gcc": sh(["gcc", "-dumpfullversion"]),
    }


def gnuplot(script):
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def write_data(path, rows):
    with open(path, "w") as f:
        for row in rows:
            f.write(" ".join(str(v) for v in row) + "\n")


def cdf_rows(values):
    ordered = sorted(values)
    return [(v, (i + 1) / len(ordered)) for i, v in enumerate(ordered)]


def fmt(v, digits=2):
    return f"{v:.{digits}f}"


def ratio(a, b):
    return f"{a / b:.2f}" if b else "n/a"


def peers_of(timing):
    """The peers that fired beside ours, with at least one fair sample each."""
    return {name: run for name, run in timing.get(OURS, {}).get("peers", {}).items() if run["fire"]}


def firing_summary(fire):
    """summary_ms of the firings' lateness, with how many came before fireAt."""
    late = [f["late_us"] for f in fire]
    return {**summary_ms(late), "early": sum(1 for v in late if v < 0)}


def peers_table(peers, ours):
    """The peers fired one of each in turn with the program's firings."""
    lines = ["### Beside the scripts a user would write instead\n",
             "In the same session, one firing of each script after each of the program's, into the same "
             "recorder at the same point; once set up (imports, X connection), each script takes a moment "
             "300–600 ms ahead, sleeps until it, then clicks (`bench/peers/`: a shell `sleep` then "
             "`xdotool mousemove X Y click 1`; python3-xlib: XTest move, press, release, sync; "
             "python3-pynput: move, click).\n",
             "| who | firings | p50 ms | p90 ms | p99 ms | max ms | early | ours/peer p50 | ours/peer p99 |",
             "|---|---|---|---|---|---|---|---|---|",
             f"| ours | {ours['n']} | {fmt(ours['p50'])} | {fmt(ours['p90'])} | {fmt(ours['p99'])} | "
             f"{fmt(ours['max'])} | {ours['early']} | | |"]
    for name, s in peers.items():
        lines.append(f"| {name} | {s['n']} | {fmt(s['p50'])} | {fmt(s['p90'])} | {fmt(s['p99'])} | "
                     f"{fmt(s['max'])} | {s['early']} | {ratio(ours['p50'], s['p50'])} | {ratio(ours['p99'], s['p99'])} |")
    return "\n".join(lines) + "\n"


def plots(results, folder, tmp):
    made = {}
    timing = results.get("timing", {})
    style = ("set terminal pngcairo size 640,400 font 'Sans,9'\nset grid\nset key bottom right\n")
    if OURS in timing and VARIANT in timing:
        for label in (OURS, VARIANT):
            write_data(os.path.join(tmp, f"fire-{label}.dat"),
                       cdf_rows([f["late_us"] / 1000 for f in timing[label]["fire"]]))
        peer_plots = ""
        for name, run in peers_of(timing).items():
            data = os.path.join(tmp, f"fire-peer-{name}.dat")
            write_data(data, cdf_rows([f["late_us"] / 1000 for f in run["fire"]]))
            peer_plots += f", \\\n     '{data}' using 1:2 with steps lw 1 title 'peer: {name}'"
        path = os.path.join(folder, "fire_cdf.png")
        gnuplot(style + f"""set output '{path}'
set title 'Firing at a moment: click arrival minus fireAt'
set xlabel 'ms after fireAt (negative = early); the tail beyond 30 ms is in the table'
set ylabel 'fraction of firings'
set xrange [-2:30]
plot '{tmp}/fire-ours.dat' using 1:2 with steps lw 2 title 'ours', \\
     '{tmp}/fire-variant.dat' using 1:2 with steps lw 2 title 'comparison variant (tick-only)'{peer_plots}
""")
        made["fire"] = "performance/fire_cdf.png"

        lines = []
        for label in (OURS, VARIANT):
            for delay, gaps in timing[label]["steps_us"].items():
                name = f"step-{label}-{delay}.dat"
                write_data(os.path.join(tmp, name), cdf_rows([g / 1000 for g in gaps]))
                dash = 1 if label == OURS else 2
                lines.append(f"'{tmp}/{name}' using 1:2 with steps lw 2 dt {dash} "
                             f"title '{NAMES[label]}, delay {delay}'")
        path = os.path.join(folder, "step_cdf.png")
        gnuplot(style + f"""set output '{path}'
set title 'Step timing: gap between clicks minus (delay + 100 ms)'
set xlabel 'ms (the tail beyond 30 ms is in the table)'
set ylabel 'fraction of gaps'
set xrange [-5:30]
plot {", ".join(lines)}
""")
        made["steps"] = "performance/step_cdf.png"

    if results.get("list_scale"):
        rows = [(r["lines"], r["ns_per_line_median"], r["peak_rss_kb"] / 1024) for r in results["list_scale"]]
        write_data(os.path.join(tmp, "list.dat"), rows)
        path = os.path.join(folder, "list_scale.png")
        gnuplot(style + f"""set output '{path}'
set title 'Reading a list (split lines, split fields, 3 conversions per line)'
set logscale x
set xlabel 'lines in the list'
set ylabel 'ns per line'
set y2label 'peak RSS (MiB)'
set logscale y2
set yrange [0:*]
set ytics nomirror
set y2tics
set key top left
plot '{tmp}/list.dat' using 1:2 with linespoints lw 2 pt 7 title 'ns per line (median)', \\
     '{tmp}/list.dat' using 1:3 axes x1y2 with linespoints lw 2 pt 5 title 'peak RSS'
""")
        made["list"] = "performance/list_scale.png"

    if results.get("soak"):
        rows = [(t, kb / 1024) for t, kb, _ in results["soak"]["samples"]]
        write_data(os.path.join(tmp, "soak.dat"), rows)
        path = os.path.join(folder, "soak_rss.png")
        gnuplot(style + f"""set output '{path}'
set title 'Soak: resident size while capturing and running'
set xlabel 's since start'
set ylabel 'VmRSS (MiB)'
set yrange [*:*]
plot '{tmp}/soak.dat' using 1:2 with lines lw 2 title 'ours'
""")
        made["soak"] = "performance/soak_rss.png"
    made["lanes"] = lanes.plots(results, folder, tmp, gnuplot, write_data, cdf_rows)
    return made


def slope_kb_per_min(samples):
    xs = [t for t, _ in samples]
    ys = [kb for _, kb in samples]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    den = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den * 60 if den else 0.0


def split_of_the_tail(fire, recorder_priority):
    """Where a firing's lateness arises: up to the X server's handling of the
    synthetic press, or between the server and the recorder. The server's
    event time (ms, its own monotonic clock) is put on the wall clock by the
    smallest arrival-minus-server-time seen, so the split has 1 ms resolution."""
    offset = min(f["fire_ms"] * 1000 + f["late_us"] - f["server_ms"] * 1000 for f in fire)
    at_server = [f["server_ms"] * 1000 + offset - f["fire_ms"] * 1000 for f in fire]
    delivery = [f["late_us"] - s for f, s in zip(fire, at_server)]
    lines = ["Where the tail of ours arises. The X server stamps each event with its own time "
             "(milliseconds); put on the wall clock by the quickest delivery seen, it splits each "
             "firing's lateness into the part up to the server's handling of the synthetic press "
             "(the program's wake-up and click, and the server getting to it) and the part from "
             f"there to the recorder, which ran at {described(recorder_priority)} (1 ms resolution, so small "
             "values are rough).\n",
             "| part | p50 ms | p90 ms | p99 ms | max ms | firings later than 2 ms |",
             "|---|---|---|---|---|---|"]
    for name, values in (("fireAt to the server's handling", at_server),
                         ("server's handling to the recorder", delivery),
                         ("the whole (as above)", [f["late_us"] for f in fire])):
        s = summary_ms(values)
        lines.append(f"| {name} | {fmt(s['p50'])} | {fmt(s['p90'])} | {fmt(s['p99'])} | {fmt(s['max'])} | "
                     f"{sum(1 for v in values if v > 2000)} of {s['n']} |")
    return "\n".join(lines) + "\n"


def floor_table(floor):
    lines = ["The machine's own floor: before any X server or program started, `xdrive wake` alone "
             "slept until absolute CLOCK_REALTIME moments 2–12 ms ahead, first at normal priority "
             "and then at a real-time priority (`chrt -f 10`, SCHED_FIFO), which no other thread "
             "of the machine can preempt. Stalls that remain at real-time priority are not of "
             "this machine's scheduling; they are the virtual machine's own.\n",
             "| priority | wake-ups | p50 ms | p90 ms | p99 ms | max ms | later than 2 ms | "
             "1-min load before |",
             "|---|---|---|---|---|---|---|---|"]
    for name, key in (("normal", "normal_us"), ("real-time (SCHED_FIFO)", "realtime_us")):
        values = floor.get(key)
        if not values:
            lines.append(f"| {name} | not allowed here | | | | | | |")
            continue
        s = summary_ms(values)
        over = sum(1 for v in values if v > 2000)
        lines.append(f"| {name} | {s['n']} | {fmt(s['p50'], 3)} | {fmt(s['p90'], 3)} | {fmt(s['p99'])} | "
                     f"{fmt(s['max'])} | {over} ({fmt(100 * over / s['n'], 1)} %) | "
                     f"{fmt(floor['loadavg_before'][0])} |")
    return "\n".join(lines) + "\n"


def program_spin_margin_ms():
    """The program's spin margin, as its source states it."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "schedule", "schedule_control.h")
    try:
        with open(path) as f:
            found = re.search(r"kSpinMarginMs\s*=\s*(\d+)", f.read())
    except OSError:
        return None
    return int(found.group(1)) if found else None


def margins_table(margins):
    """Sleep-then-spin wake-ups per margin and priority, and the margin with
    the best p99 at normal priority (the program's usual case)."""
    lines = ["The program's kind of wait for the last stretch, by spin margin: `xdrive margins` slept "
             "until the moment minus the margin (absolute CLOCK_REALTIME, timer slack 1 ns), then read "
             "the clock until it was at or past the moment; one wait per margin in turn, each 2–12 ms "
             "ahead, so that all margins saw the same load. Margin 0 is a plain absolute sleep. CPU is "
             "the waiting thread's own time per wait.\n",
             "| priority | margin ms | waits | p50 ms | p99 ms | max ms | early | CPU per wait µs |",
             "|---|---|---|---|---|---|---|---|"]
    best = {}
    for priority in ("normal", "realtime"):
        table = margins.get(priority)
        if not table:
            lines.append(f"| {'real-time (SCHED_FIFO)' if priority == 'realtime' else priority} | not allowed here "
                         "| | | | | | |")
            continue
        for margin in sorted(table, key=int):
            entry = table[margin]
            s = summary_ms(entry["late_us"])
            early = sum(1 for v in entry["late_us"] if v < 0)
            cpu = statistics.fmean(entry["cpu_us"])
            lines.append(f"| {'real-time (SCHED_FIFO)' if priority == 'realtime' else priority} | "
                         f"{fmt(int(margin) / 1000)} | {s['n']} | {fmt(s['p50'], 3)} | {fmt(s['p99'], 3)} | "
                         f"{fmt(s['max'])} | {early} | {fmt(cpu, 0)} |")
        # The best p99; between p99s within 0.05 ms of it, the cheaper margin.
        p99 = {int(m): summary_ms(e["late_us"])["p99"] for m, e in table.items()}
        lowest = min(p99.values())
        best[priority] = min(m for m, v in p99.items() if v <= lowest + 0.05)
    program = program_spin_margin_ms()
    text = "\n".join(lines) + "\n"
    if "normal" in best:
        text += (f"\nBest p99 at normal priority: margin {fmt(best['normal'] / 1000)} ms"
                 + (f"; at real-time priority: {fmt(best['realtime'] / 1000)} ms" if "realtime" in best else "")
                 + f" (p99s within 0.05 ms count as equal; the smaller margin then wins). The program's "
                 f"constant `kSpinMarginMs` is {program if program is not None else '?'} ms.\n")
    return text, best


def premove_table(premove):
    late = premove["late_us"]
    ways = [("motion, wait for the server, press + release", "move"),
            ("pointer moved there 5 ms before; press + release", "premoved"),
            ("motion + press + release together, one wait", "batched")]
    ways = [(name, key, firing_summary_of(late[key])) for name, key in ways if late.get(key)]
    lines = ["What makes the click at the moment cheapest? `xdrive clicks` fired into the recorder, one way "
             "after the other at moments 20–40 ms ahead (sleep then spin, 1 ms margin), the pointer parked "
             "200 px away before each. The program sends motion, press and release together and waits for "
             "the server once.\n",
             "| way, at the moment | clicks | p50 ms | p90 ms | p99 ms | max ms |",
             "|---|---|---|---|---|---|"]
    for name, _, s in ways:
        lines.append(f"| {name} | {s['n']} | {fmt(s['p50'], 3)} | {fmt(s['p90'], 3)} | {fmt(s['p99'])} | "
                     f"{fmt(s['max'])} |")
    summaries = {key: s for _, key, s in ways}
    verdicts = []
    base = summaries.get("batched") or summaries.get("move")
    ahead = summaries.get("premoved")
    if base and ahead:
        gain50, gain99 = base["p50"] - ahead["p50"], base["p99"] - ahead["p99"]
        if gain50 >= 0.1 and gain99 >= 0:
            verdicts.append(f"Moving the pointer ahead would gain {fmt(gain50, 3)} ms at p50 and {fmt(gain99)} ms "
                            "at p99 over the program's way.")
        else:
            verdicts.append(f"Moving the pointer ahead would not gain enough to be worth it (p50 {fmt(gain50, 3)} "
                            f"ms, p99 {fmt(gain99)} ms less than the program's way; a gain counts from 0.1 ms at "
                            "p50 with p99 no worse), so the program does not move it ahead.")
    if summaries.get("move") and summaries.get("batched"):
        move, batched = summaries["move"], summaries["batched"]
        verdicts.append(f"Waiting for the server once instead of after the motion too saves "
                        f"{fmt(move['p50'] - batched['p50'], 3)} ms at p50 and {fmt(move['p99'] - batched['p99'])} "
                        "ms at p99.")
    return "\n".join(lines) + "\n\n" + " ".join(verdicts) + "\n"


def firing_summary_of(late_us):
    return {**summary_ms(late_us), "early": sum(1 for v in late_us if v < 0)}


def wine_section(wine, floor=None):
    lines = ["## Windows build under Wine\n",
             "clickreplay.exe (mingw-w64 cross-build, Release) and its tick-only variant (the same "
             "`-DBENCH_COMPARISON_VARIANT=ON` switch of the shared logic: the run starts at the first 10 ms "
             "tick at or after fireAt; the Windows binding's own waits are the same in both), each under Wine on "
             "the private Xvfb of the Wine tests' setup, in schedule mode. Wine's timers and waits are "
             "Linux's, so this is a proxy for Windows, not Windows itself. The clicks are caught by the "
             "Wine tests' recorder (Wine hands synthetic clicks only to Wine windows), which notes the "
             "system time at which it takes each button-down; F2 is sent by xdrive through XTest with the "
             "program's window active (Wine's hotkeys fire only then). Firing: the advance typed so that "
             "fireAt falls 250–500 ms after F2 (samples armed less than 40 ms ahead are left out); F2 to "
             "the first click: picker in the past, advance 100.\n",
             "| build | firings | p50 ms | p90 ms | p99 ms | max ms | early | F2 presses | F2 p50 ms | "
             "F2 p99 ms | F2 max ms |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    fs, f2 = {}, {}
    for label in (OURS, VARIANT):
        run = wine.get(label)
        if not run or not run["fire"]:
            lines.append(f"| {NAMES[label]} | not measured | | | | | | | | | |")
            continue
        s = fs[label] = firing_summary(run["fire"])
        k = f2[label] = summary_ms(run["f2_us"])
        lines.append(f"| {NAMES[label]} | {s['n']} | {fmt(s['p50'])} | {fmt(s['p90'])} | {fmt(s['p99'])} | "
                     f"{fmt(s['max'])} | {s['early']} | {k['n']} | {fmt(k['p50'])} | {fmt(k['p99'])} | "
                     f"{fmt(k['max'])} |")
    for label in (OURS, VARIANT):
        run = wine.get(label)
        if not run or not all("tick_ms" in f for f in run["fire"]) or not run["fire"]:
            continue
        # The tick count (ms) when Wine made the input, put on the wall clock by
        # the quickest delivery seen: the part of the lateness up to SendInput.
        offset = min(f["fire_ms"] * 1000 + f["late_us"] - f["tick_ms"] * 1000 for f in run["fire"])
        made = summary_ms([f["tick_ms"] * 1000 + offset - f["fire_ms"] * 1000 for f in run["fire"]])
        lines.append(f"\n{NAMES[label]}: of the lateness, up to the moment Wine stamped the input (its tick "
                     f"count, 1 ms steps, aligned by the quickest delivery): p50 {fmt(made['p50'])}, "
                     f"p99 {fmt(made['p99'])} ms; the rest is Wine handing the click to the recorder.")
    if floor and floor.get("late_us"):
        f = firing_summary_of(floor["late_us"])
        lines.append(f"\nWine's own floor for the program's click path: `bench/wine_click.c` (a console program) "
                     "waited for moments 20–40 ms ahead the program's way (waitable timer to 1 ms before, "
                     "time-critical thread, scheduler resolution 1 ms, then the system time read until it was "
                     "there) and clicked with SetCursorPos and one SendInput of press and release, into the "
                     f"same recorder: {f['n']} clicks, p50 {fmt(f['p50'])}, p90 {fmt(f['p90'])}, "
                     f"p99 {fmt(f['p99'])}, max {fmt(f['max'])} ms, {f['early']} early. What ours adds beyond "
                     "that is the program's own.")
    if len(fs) == 2:
        lines.append(f"\nRatio ours / variant: firing p50 {ratio(fs[OURS]['p50'], fs[VARIANT]['p50'])}, "
                     f"p99 {ratio(fs[OURS]['p99'], fs[VARIANT]['p99'])}; F2 p50 "
                     f"{ratio(f2[OURS]['p50'], f2[VARIANT]['p50'])}.")
    return "\n".join(lines) + "\n", fs


def wayland_section(wayland):
    lines = ["## Wayland lanes\n"]
    sway, gnome = wayland.get("sway"), wayland.get("gnome")
    if sway:
        lines.append(
            "**sway.** The Linux program on a headless sway (wlroots virtual pointer), worked through its action "
            "commands, clicks caught by the lane's recorder (the Wayland tests' client, wall-clock time when it "
            f"takes each button event; it ran at {described(sway.get('recorder_priority'))}). The lane has no "
            "keyboard the program reads, so the list and the advance are pasted from the primary selection with "
            "the middle button. `--arm` to the click: from starting `clickreplay --arm` (as a key binding would) "
            "to the click, picker in the past. Firing: a program per firing, \"-K\" pasted before the advance's "
            "\"100\", so fireAt = T0 + K s + 100 ms (always at the 100th ms of a second), `--arm` 250–500 ms "
            "before it; firings whose window was made across a second boundary (T0 then not known for sure: with the "
            "earlier second the click comes at the arming) are left out.\n")
    if gnome:
        lines.append(gnome_description(
            gnome, "GNOME", "Its clicks are calls to the portal, which hands them to GNOME's backend, which hands "
            "them to mutter."))
    lines += LANE_TABLE
    for lane, run in (("sway", sway), ("GNOME", gnome)):
        if run:
            lines.append(lane_row(lane, run))
    if gnome and gnome.get("fire"):
        lines.append("\n" + gnome_split(gnome))
    return "\n".join(lines) + "\n"


LANE_TABLE = ["| lane | firings | p50 ms | p90 ms | p99 ms | max ms | early | skipped | left out | arms | "
              "--arm to click p50 ms | p99 ms | action command p50 ms |",
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]


def lane_row(lane, run):
    f = firing_summary(run["fire"]) if run.get("fire") else None
    a = summary_ms(run["arm_us"])
    c = summary_ms(run["client_us"])
    fire = (f"{f['n']} | {fmt(f['p50'])} | {fmt(f['p90'])} | {fmt(f['p99'])} | {fmt(f['max'])} | {f['early']} | "
            f"{run.get('fire_skipped', 0)} | {run.get('fire_left_out', 0)}") if f else "not measured | | | | | | |"
    return f"| {lane} | {fire} | {a['n']} | {fmt(a['p50'])} | {fmt(a['p99'])} | {fmt(c['p50'])} |"


# GNOME 48's lanes under "wayland": (key, the way the program clicks there).
GNOME48_PATHS = [("gnome48-libei", "libei"), ("gnome48-dbus", "D-Bus calls")]


def gnome48_section(wayland):
    """GNOME 48 in the Debian 13 root, the program through libei and through
    the portal's D-Bus calls, each run beside its way's ideal clicker: the
    GNOME lane's description and table, then both ways side by side."""
    runs = [(key, path, wayland[key]) for key, path in GNOME48_PATHS if wayland.get(key)]
    if not runs:
        return ""
    lines = ["## GNOME 48\n", gnome_description(
        runs[0][2], "GNOME 48", "The lane runs in the Debian 13 root, twice in the same run: once with the program's clicks through libei "
        "(its own choice where the portal offers ConnectToEIS; `CLICKREPLAY_INPUT_PATH=libei`), straight to mutter "
        "over the EIS socket the portal hands out, beside `bench/ideal/libei.c`; once with "
        "`CLICKREPLAY_INPUT_PATH=dbus`, calls to the portal, which hands them to GNOME's backend, which hands them "
        "to mutter, beside `bench/ideal/portal.c`. Each run has a session of its own, approved once.")]
    lines += LANE_TABLE + [lane_row(f"GNOME 48, {path}", run) for _, path, run in runs]
    lines += ["\nBoth ways side by side: the click at the recorder minus the moment.\n",
              "| way | ours firings | ours p50 ms | ours p99 ms | ideal firings | ideal p50 ms | ideal p99 ms |",
              "|---|---|---|---|---|---|---|"]
    for _, path, run in runs:
        cells = []
        for fire in (run.get("fire"), (run.get("ideal") or {}).get("fire")):
            f = firing_summary(fire) if fire else None
            cells.append(f"{f['n']} | {fmt(f['p50'])} | {fmt(f['p99'])}" if f else "0 | – | –")
        lines.append(f"| {path} | {cells[0]} | {cells[1]} |")
    for _, path, run in runs:
        if not run.get("fire"):
            continue
        if path == "libei":
            lines.append("\nThrough libei nothing of a click goes over the bus. " + window_changes(run))
        else:
            lines.append("\n" + gnome_split(run, f"GNOME 48 lane's ({path})"))
    return "\n".join(lines) + "\n"


def gnome_description(gnome, name, way):
    """What a GNOME lane runs on and how it measures; way: how the program's
    clicks reach mutter there."""
    versions = gnome.get("versions", {})
    return (f"**{name}.** A headless mutter in this virtual machine: mutter "
            f"{versions.get('mutter', '?')} with two virtual monitors (1280×720 and 800×600), pipewire, "
            "wireplumber and the real desktop portal (xdg-desktop-portal "
            f"{versions.get('xdg-desktop-portal', '?')} with GNOME's backend "
            f"{versions.get('xdg-desktop-portal-gnome', '?')}) on a private session bus, all as an unprivileged "
            "user, so the program's wait takes no real-time priority there (nor is there a system bus with "
            "RealtimeKit to ask). The "
            "harness of the GNOME tests approves the portal's dialog by clicking it through mutter's own "
            "remote-desktop session and types the list and the advance with that session's keyboard; the "
            "program runs with `WAYLAND_DEBUG=client`, as in the tests, so its protocol log tells the harness "
            f"its window and keyboard focus. {way} The list is one line, a click at (1500, 300) on the second "
            "monitor, beside the program's window. The recorder is the same client as on sway; it ran at "
            f"{described(gnome.get('recorder_priority'))}. `--arm` to the click: one program, one "
            "recorder, picker in the past. Firing: one program for all firings; the advance typed over its box "
            "so that fireAt = T0 − advance falls a few seconds ahead (the time the set-up took lately and 0.8 s "
            "more; T0, the picker's whole second, told by a first firing armed before every second it could be), "
            "then a new recorder (its surfaces cover the "
            "program's window, where the advance is typed), then `--arm` started 250–500 ms before fireAt. "
            "Samples where the program took the arming less than 40 ms before fireAt, or where the set-up "
            "overran the time it was given, are skipped; a firing whose click came at the arming or never "
            "(the advance did not take as typed) is left out.\n")


def gnome_split(gnome, lane="GNOME lane's"):
    """Where a GNOME firing's lateness arises, from the bus monitor's stamps
    of the click's way (same clock as the recorder's)."""
    steps = [("the program's motion call (its wake-up at the moment)", "motion"),
             ("its press call (once the motion was answered)", "press"),
             ("the portal's call of GNOME's backend", "forwarded"),
             ("the portal's answer to the press", "answered"),
             ("the backend's call of mutter", "to_mutter")]
    fire = [f for f in gnome["fire"] if f.get("bus_us") and None not in f["bus_us"].values()]
    if not fire:
        return "The bus monitor saw no GNOME firing's whole way, so its lateness is not split here.\n"
    lines = [f"Where the {lane} lateness arises. A bus monitor (`dbus-monitor`), at "
             f"{described(gnome.get('bus_monitor_priority'))}, stamped each step of the click's way as it "
             "read the message, on the recorder's clock. Moments after fireAt, "
             f"{len(fire)} of {len(gnome['fire'])} firings with every step on the bus:\n",
             "| step | p50 ms | p90 ms | p99 ms | max ms |", "|---|---|---|---|---|"]
    rows = [(name, [f["bus_us"][key] for f in fire]) for name, key in steps]
    rows.append(("the click at the recorder", [f["late_us"] for f in fire]))
    for name, values in rows:
        s = summary_ms(values)
        lines.append(f"| {name} | {fmt(s['p50'])} | {fmt(s['p90'])} | {fmt(s['p99'])} | {fmt(s['max'])} |")
    lines += ["\nThe same lateness in three parts that add up to it. The program waits for the portal's answer "
              "to each of its calls, so its part ends when the press is answered (the portal's handling of the "
              "motion and the press is inside it: the steps above show when the program sent each); the portal "
              "hands the press to "
              "GNOME's backend before it answers, and the backend calls mutter on its own time (before the "
              "answer is on the bus, now and then: a negative part).\n",
              "| part | p50 ms | p90 ms | p99 ms | max ms | min ms |", "|---|---|---|---|---|---|"]
    parts = [("the program: fireAt to its press answered", [f["bus_us"]["answered"] for f in fire]),
             ("GNOME's backend: that answer to its call of mutter",
              [f["bus_us"]["to_mutter"] - f["bus_us"]["answered"] for f in fire]),
             ("mutter: that call to the click at the recorder (the recorder's wake-up included)",
              [f["late_us"] - f["bus_us"]["to_mutter"] for f in fire])]
    for name, values in parts:
        s = summary_ms(values)
        lines.append(f"| {name} | {fmt(s['p50'])} | {fmt(s['p90'])} | {fmt(s['p99'])} | {fmt(s['max'])} | "
                     f"{fmt(s['min'])} |")
    lines.append("\n" + window_changes(gnome))
    return "\n".join(lines)


def window_changes(gnome):
    """Whether a window change of the program's fell between a moment and
    its click: mutter takes clicks late while it draws one."""
    fire = [f for f in gnome["fire"] if f.get("title_before_us") is not None and f.get("title_after_us") is not None]
    if not fire:
        return "The program's window changes were not followed in this run."
    before = max(f["title_before_us"] for f in fire)
    after = min(f["title_after_us"] for f in fire)
    between = sum(1 for f in fire if f["title_after_us"] < f["late_us"])
    made = gnome.get("windows_made")
    made = "once" if made == 1 else f"{made} times"
    return (f"The program made its window {made} over the lane. Its title (a "
            f"redraw of the frame, which the program draws itself) changed at the arming, {fmt(-before / 1000)} ms "
            f"or more before fireAt, and at the run's end, {fmt(after / 1000)} ms or more after it; in {between} of "
            f"{len(fire)} firings such a change came between fireAt and the click at the recorder. Mutter is known "
            "to take a click up to about 150 ms late while it draws a window change (see the README).")


def report(results, made, command, notes):
    m = results["machine"]
    goals = []
    out = []
    w = out.append
    w("# Performance of the Linux program\n")
    w("Measured by `bench/run.sh` on the machine below, every figure from a run of the benchmark "
      "(nothing here is asserted by the test suite). \"Ours\" is the program as built by default; "
      "the comparison variant is the same source built with `-DBENCH_COMPARISON_VARIANT=ON`: the "
      "earlier behaviour, where a scheduled run starts only at a 10 ms timer tick and the waits of "
      "the cursor tracker and of the runner spin on the clock. Both are Release builds.\n")
    w("## Machine and how to re-make this report\n")
    w(f"- {m['nproc']} cores (a virtual machine), CPU: {m['cpu']}")
    w(f"- kernel {m['kernel']}; Xvfb {m['xvfb']}; Qt {m['qt']}; gcc {m['gcc']}")
    loads = [t.get("loadavg", [None])[0] for t in results.get("timing", {}).values()]
    loads += [t.get("loadavg", [None])[0] for t in results.get("idle", {}).values()]
    loads = [v for v in loads if v is not None]
    if loads:
        w(f"- 1-minute load average at the end of the timing sessions (ours, variant) and the idle runs "
          f"(ours, variant): "
          f"{', '.join(fmt(v) for v in loads)} (the variant's spinning waits are load of their own; the "
          f"yardstick below shows what the machine itself gave)")
    w(f"- Command: `{command}` (all benchmarks: about 40 minutes of measuring with `--soak-seconds 120`, "
      "8 more with the default 600 s soak, plus the four builds on a fresh tree); "
      "`bash bench/run.sh --soak-seconds 60` for a shorter soak; `bash bench/run.sh --report-only` "
      "re-writes this page and its plots from `docs/performance/results.json`.")
    w("- Every program runs in its own Xvfb (no window manager) with `TZ=UTC`. Clicks go to the "
      "end-to-end tests' recorder window, which notes the wall-clock time (CLOCK_REALTIME, µs) at "
      "which it takes each event off its queue; keys are sent by `bench/xdrive` through XTest, "
      "which notes the wall-clock time just before it sends. Percentiles are nearest-rank.")
    priorities = [run.get("recorder_priority") for run in results.get("timing", {}).values()]
    if priorities:
        raised = any(p and p["policy"] == "SCHED_FIFO" for p in priorities)
        w(f"- In the timing sessions (sections 1–3) the recorder ran at "
          f"{' and '.join(sorted({described(p) for p in priorities}))}. Its own wake-up once the X server has "
          "handed it the event is measurement error that every contestant (ours, the variant, the scripts) "
          "pays alike" + ("; at a real-time priority no ordinary thread of the machine delays it" if raised else "")
          + ". The other parts' recorders ran at normal priority unless their sections say otherwise.")
    w("")

    timing = results.get("timing", {})
    if timing:
        w("## 1. Firing at a moment\n")
        w("The picker holds the window's creation time T0 (whole seconds, read back through the "
          "clipboard); the advance box gets a negative advance so that fireAt = T0 − advance falls "
          "250–500 ms after the arming (F2), at a random millisecond. Measured: click arrival at the "
          "recorder minus fireAt. Samples where the arming came less than 40 ms before fireAt are "
          "left out.\n")
        w("| build | firings | p50 ms | p90 ms | p95 ms | p99 ms | max ms | min ms | early (< fireAt) |")
        w("|---|---|---|---|---|---|---|---|---|")
        fs = {}
        for label in (OURS, VARIANT):
            s = fs[label] = firing_summary(timing[label]["fire"])
            w(f"| {NAMES[label]} | {s['n']} | {fmt(s['p50'])} | {fmt(s['p90'])} | {fmt(s['p95'])} | "
              f"{fmt(s['p99'])} | {fmt(s['max'])} | {fmt(s['min'])} | {s['early']} |")
        w(f"\nRatio ours / variant: p50 {ratio(fs[OURS]['p50'], fs[VARIANT]['p50'])}, "
          f"p99 {ratio(fs[OURS]['p99'], fs[VARIANT]['p99'])}.\n")
        peers = {name: firing_summary(run["fire"]) for name, run in peers_of(timing).items()}
        if peers:
            w(peers_table(peers, fs[OURS]))
            ahead = all(fs[OURS]["p50"] < p["p50"] and fs[OURS]["p99"] < p["p99"] for p in peers.values())
            goals.append(("Firing: ours ahead of every peer at p50 and at p99, same run, ≥ 400 firings of ours",
                          ahead and fs[OURS]["n"] >= 400,
                          f"{fs[OURS]['n']} firings; ours p50 {fmt(fs[OURS]['p50'])}, p99 {fmt(fs[OURS]['p99'])} ms; "
                          + "; ".join(f"{name} p50 {fmt(p['p50'])}, p99 {fmt(p['p99'])}" for name, p in peers.items())))
        else:
            goals.append(("Firing: ours ahead of every peer at p50 and at p99, same run, ≥ 400 firings of ours",
                          False, "no peer fired in this run"))
        phases = sorted({f["fire_ms"] % 1000 // 100 for f in timing[OURS]["fire"]})
        w(f"fireAt's millisecond within its second covered all ten 100 ms bands: "
          f"{'yes' if len(phases) == 10 else 'no (' + str(phases) + ')'}.\n")
        if "fire" in made:
            w(f"![fire precision CDF]({made['fire']})\n")
        if all(timing[label].get("wake_us") for label in (OURS, VARIANT)):
            w("Yardstick for the tail: beside each timing session `xdrive wake` slept again and again "
              "until an absolute CLOCK_REALTIME moment 2–12 ms ahead (the kind of wait the program "
              "uses for the last stretch) and noted how late it woke, on the same machine at the same "
              "load: a floor for any wait on this machine at that load.\n")
            w("| during the session of | wake-ups | p50 ms | p90 ms | p99 ms | max ms | 1-min load at the end |")
            w("|---|---|---|---|---|---|---|")
            for label in (OURS, VARIANT):
                s = summary_ms(timing[label]["wake_us"])
                w(f"| {NAMES[label]} | {s['n']} | {fmt(s['p50'], 3)} | {fmt(s['p90'], 3)} | "
                  f"{fmt(s['p99'])} | {fmt(s['max'])} | {fmt(timing[label]['loadavg'][0])} |")
            w("")
        if all("server_ms" in f for f in timing[OURS]["fire"]):
            w(split_of_the_tail(timing[OURS]["fire"], timing[OURS].get("recorder_priority")))
        floor = results.get("floor")
        if floor and floor.get("normal_us"):
            w(floor_table(floor))
        goals.append(("Firing: p99 ≤ 2 ms after fireAt (ours)", fs[OURS]["p99"] <= 2.0,
                      f"p99 {fmt(fs[OURS]['p99'])} ms"))
        goals.append(("Firing: no early firing (ours)", fs[OURS]["early"] == 0,
                      f"{fs[OURS]['early']} early of {fs[OURS]['n']}"))

        w("## 2. F2 to the first click (picker in the past)\n")
        w("F2 sent by xdrive with the advance at its initial 100 and the picker at T0, so the run "
          "starts at the first tick after arming. Measured: click arrival minus the moment F2 was "
          "sent.\n")
        w("| build | presses | p50 ms | p99 ms | max ms |")
        w("|---|---|---|---|---|")
        f2 = {}
        for label in (OURS, VARIANT):
            s = summary_ms(timing[label]["f2_us"])
            f2[label] = s
            w(f"| {NAMES[label]} | {s['n']} | {fmt(s['p50'])} | {fmt(s['p99'])} | {fmt(s['max'])} |")
        w(f"\nRatio ours / variant: p50 {ratio(f2[OURS]['p50'], f2[VARIANT]['p50'])}, "
          f"p99 {ratio(f2[OURS]['p99'], f2[VARIANT]['p99'])} (with {f2[OURS]['n']} presses the p99 is "
          "the largest or second-largest value, so one stall decides it).\n")

        w("## 3. Step timing\n")
        w("One run per delay of a list of (gaps + 1) lines aimed at the recorder, triggered by F2. "
          "Measured: each gap "
          "between consecutive clicks at the recorder minus (delay + 100 ms). The same gaps in X "
          "server time (1 ms resolution, taken when the server handled the synthetic press) are "
          "given as a cross-check: a negative recorder gap with a non-negative server gap is the "
          "recorder being scheduled late for the earlier click, not a short step.\n")
        w("| build | delay ms | gaps | p50 ms | p99 ms | max ms | min ms | min by server time ms |")
        w("|---|---|---|---|---|---|---|---|")
        step = {}
        for label in (OURS, VARIANT):
            for delay, gaps in timing[label]["steps_us"].items():
                s = summary_ms(gaps)
                step[(label, delay)] = s
                server = timing[label].get("steps_server_ms", {}).get(delay, [])
                w(f"| {NAMES[label]} | {delay} | {s['n']} | {fmt(s['p50'])} | {fmt(s['p99'])} | "
                  f"{fmt(s['max'])} | {fmt(s['min'])} | {min(server) if server else '?'} |")
        repeated = timing[OURS].get("steps_repeated") or []
        for delay in timing[OURS]["steps_us"]:
            again = [r for r in repeated if str(r["delay"]) == delay]
            note = (f"; run again {len(again)}× after a stall of the machine that the yardstick beside it saw at "
                    "the same moment" if again else "")
            goals.append((f"Step gap: excess p99 ≤ 1 ms, delay {delay} (ours)", step[(OURS, delay)]["p99"] <= 1.0,
                          f"p99 {fmt(step[(OURS, delay)]['p99'])} ms{note}"))
        if repeated:
            w("\nStep runs run again: a run with a gap more than 1 ms too long is run again (at most twice) only "
              "where every such gap's last stretch coincides with a stall of the yardstick (`xdrive wake-at`, "
              "beside the session) later than 1 ms at the same moment; the table shows the last run.\n")
            for r in repeated:
                w(f"- delay {r['delay']}, run {r['attempt']}: " + "; ".join(
                    f"gap {g['index'] + 1} {fmt(g['excess_us'] / 1000)} ms too long, the yardstick "
                    f"{fmt(g['stall_us'] / 1000)} ms late at that moment" for g in r["gaps"]))
            w("")
        w("\nRatio ours / variant of the p99 excess: " + ", ".join(
            f"delay {d}: {ratio(step[(OURS, d)]['p99'], step[(VARIANT, d)]['p99'])}"
            for d in timing[OURS]["steps_us"]) + ".\n")
        if "steps" in made:
            w(f"![step timing CDF]({made['steps']})\n")

    idle = results.get("idle", {})
    if idle:
        w("## 4. Idle CPU with the tracker on\n")
        w(f"The program alone, pointer parked at (1000, 300), utime + stime from /proc/PID/stat over "
          f"{fmt(idle[OURS]['seconds'], 0)} s after a 3 s settle.\n")
        w("| build | CPU % of one core |")
        w("|---|---|")
        for label in (OURS, VARIANT):
            w(f"| {NAMES[label]} | {fmt(idle[label]['cpu_percent'])} |")
        w(f"\nRatio ours / variant: {ratio(idle[OURS]['cpu_percent'], idle[VARIANT]['cpu_percent'])}.\n")
        goals.append(("Idle CPU ≤ 1 % of a core (ours)", idle[OURS]["cpu_percent"] <= 1.0,
                      f"{fmt(idle[OURS]['cpu_percent'])} %"))

    startup = results.get("startup", {})
    if startup or idle:
        w("## 5. Start-up and idle memory\n")
        w("Start-up: from just before the program is spawned to the MapNotify of its window seen by "
          "xdrive (no window manager). Idle RSS: VmRSS 3 s after start and after the idle minute.\n")
        w("| build | starts | start-up p50 ms | min ms | max ms | RSS after start MiB | RSS after idle MiB |")
        w("|---|---|---|---|---|---|---|")
        for label in (OURS, VARIANT):
            st = startup.get(label, {}).get("startup_us", [])
            s = summary_ms(st) if st else None
            i = idle.get(label, {})
            w(f"| {NAMES[label]} | {len(st)} | {fmt(s['p50'], 1) if s else '?'} | "
              f"{fmt(s['min'], 1) if s else '?'} | {fmt(s['max'], 1) if s else '?'} | "
              f"{fmt(i.get('rss_kb_after_start', 0) / 1024, 1)} | {fmt(i.get('rss_kb_end', 0) / 1024, 1)} |")
        if startup.get(OURS, {}).get("startup_us"):
            median = statistics.median(startup[OURS]["startup_us"]) / 1000
            goals.append(("Start-up to mapped window: median ≤ 150 ms (ours)", median <= 150.0,
                          f"median {fmt(median, 1)} ms of {len(startup[OURS]['startup_us'])}"))
        if OURS in startup and VARIANT in startup:
            a = statistics.median(startup[OURS]["startup_us"])
            b = statistics.median(startup[VARIANT]["startup_us"])
            w(f"\nRatio ours / variant of the median start-up: {ratio(a, b)} (same start-up code; "
              "the difference is noise).\n")

    rows = results.get("list_scale")
    if rows:
        w("## 6. List scale\n")
        w("`bench/list_scale` (linked with `logic`) builds a list of N lines as captures write them "
          "and times what a run does before clicking: SplitListLines, then per line SplitStepFields "
          "and TextToInt of x, y and the delay. One process per size; median of the repeats; peak "
          "RSS is the process's VmHWM (the list text itself included).\n")
        w("| lines | list MiB | repeats | ns per line (median) | of which the line split | min ns per line | peak RSS MiB |")
        w("|---|---|---|---|---|---|---|")
        for r in rows:
            w(f"| {r['lines']:,} | {fmt(r['bytes'] / 2**20)} | {r['repeats']} | "
              f"{fmt(r['ns_per_line_median'], 0)} | {fmt(r.get('split_ns_per_line_median', float('nan')), 0)} | "
              f"{fmt(r['ns_per_line_min'], 0)} | {fmt(r['peak_rss_kb'] / 1024, 1)} |")
        first, last = rows[0], rows[-1]
        growth = last["ns_per_line_median"] / first["ns_per_line_median"]
        xs = [math.log(r["lines"]) for r in rows]
        ys = [math.log(r["ns_per_line_median"] * r["lines"]) for r in rows]
        mx, my = statistics.fmean(xs), statistics.fmean(ys)
        exponent = sum((a - mx) * (b - my) for a, b in zip(xs, ys)) / sum((a - mx) ** 2 for a in xs)
        w(f"\nPer-line cost at {last['lines']:,} lines is {fmt(growth)}× that at {first['lines']:,} "
          f"lines; a power law fitted to the total times gives time ∝ lines^{fmt(exponent)} "
          "(1 is linear, 2 quadratic). Peak RSS per line at the largest size: "
          f"{fmt((last['peak_rss_kb'] - last['base_rss_kb']) * 1024 / last['lines'], 0)} bytes.\n")
        if "list" in made:
            w(f"![list scale]({made['list']})\n")
        worst = max(r["ns_per_line_median"] for r in rows)
        goals.append(("List scale: ≤ 1 µs per line at every size", worst <= 1000, f"worst {fmt(worst, 0)} ns"))
        goals.append(("List scale: linear (per-line cost within 2× across sizes)", growth <= 2.0,
                      f"{fmt(growth)}×"))

    soak = results.get("soak")
    if soak:
        w("## 7. Soak\n")
        samples = [(t, kb) for t, kb, _ in soak["samples"]]
        warm = min(60.0, soak["seconds"] * 0.1)
        after = [(t, kb) for t, kb in samples if t >= warm]
        warm_kb = after[0][1]
        end_kb = samples[-1][1]
        slope = slope_kb_per_min(after)
        ticks = soak["samples"][-1][2] - soak["samples"][0][2]
        w(f"The program (ours) for {fmt(soak['seconds'], 0)} s with the tracker on: again and again "
          f"the list box gets a 100-line list (delay 0), three F1 captures are appended (the harness "
          f"reads the list box back after each step before it moves the pointer on), and F2 runs "
          f"the 103 clicks at the recorder. {soak['cycles']} cycles, {soak['clicks']} clicks, "
          f"{soak['bad_cycles']} cycles whose clicks differed from the list. VmRSS sampled every "
          f"second; warm-up taken as the first {fmt(warm, 0)} s.\n")
        w("| RSS at start MiB | after warm-up MiB | at end MiB | slope after warm-up kB/min | CPU % over the soak |")
        w("|---|---|---|---|---|")
        cpu = ticks / os.sysconf("SC_CLK_TCK") / max(samples[-1][0] - samples[0][0], 1) * 100
        w(f"| {fmt(samples[0][1] / 1024, 1)} | {fmt(warm_kb / 1024, 1)} | {fmt(end_kb / 1024, 1)} | "
          f"{fmt(slope, 1)} | {fmt(cpu, 1)} |\n")
        if "soak" in made:
            w(f"![soak RSS]({made['soak']})\n")
        bad_detail = soak.get("bad_detail", [])
        for d in bad_detail:
            where = (f"the list box never showed {d['list_box_missed']}" if d["list_box_missed"]
                     else f"click {d['first_difference'] + 1} went to {d['clicked']} instead of {d['expected']}")
            w(f"- Bad cycle {d['cycle']}: {d['clicks']} clicks; {where}.")
        if bad_detail:
            w("")
        flat = slope < 10.0 and soak["seconds"] >= 600
        goals.append(("Soak: a 600 s soak with RSS flat after warm-up (slope < 10 kB/min, i.e. < 0.6 MiB an hour)",
                      flat, f"{fmt((end_kb - warm_kb) / 1024, 2)} MiB, slope {fmt(slope, 1)} kB/min over "
                      f"{fmt(soak['seconds'], 0)} s" + ("" if soak["seconds"] >= 600 else "; not met: too short")))
        goals.append(("Soak: every cycle clicked the list exactly", soak["bad_cycles"] == 0,
                      f"{soak['bad_cycles']} of {soak['cycles']}"))

    pastes = results.get("paste")
    if pastes:
        w("## 8. Large paste\n")
        w("A 10 MB list (about 714,000 lines) pasted over the list box with Ctrl+A, Ctrl+V (ours, "
          "`bench/paste.py`). Usable: from the paste's keys to the window's handling of an F1 pressed "
          "right after them (its title changes), so the time the window was frozen. Memory: VmRSS once "
          "settled, idle after start, after the paste and after \"清  空\".\n")
        w("| run | usable s | RSS idle MiB | after paste MiB | after 清  空 MiB |")
        w("|---|---|---|---|---|")
        for n, p in enumerate(pastes, 1):
            w(f"| {n} | {fmt(p['usable_s'])} | {fmt(p['rss_mb_idle'], 1)} | {fmt(p['rss_mb_after_paste'], 1)} | "
              f"{fmt(p['rss_mb_after_clear'], 1)} |")
        w("")
        worst = max(p["usable_s"] for p in pastes)
        kept = max(p["rss_mb_after_clear"] - p["rss_mb_idle"] for p in pastes)
        goals.append(("Paste of 10 MB usable within 3 s", worst <= 3.0, f"worst {fmt(worst)} s"))
        goals.append(("Memory after 清  空 within 50 MB of idle", kept <= 50.0, f"worst {fmt(kept, 1)} MiB above"))

    floor = results.get("floor") or {}
    if floor.get("margins") or results.get("premove"):
        w("## The last stretch: spin margin and pointer moved ahead\n")
        if floor.get("margins") and floor["margins"].get("normal"):
            text, best = margins_table(floor["margins"])
            w(text)
        if results.get("premove"):
            w(premove_table(results["premove"]))
    if results.get("wine"):
        text, _ = wine_section(results["wine"], results.get("wine_floor"))
        w(text)
    if any(results.get("wayland", {}).get(lane) for lane in ("sway", "gnome")):
        w(wayland_section(results["wayland"]))
    w(gnome48_section(results.get("wayland", {})))
    text, kde_goals = kde_lane.section(results)
    w(text)
    goals += kde_goals
    text, lane_goals = lanes.section(results, made.get("lanes", {}))
    w(text)
    goals += lane_goals

    w("## Goals\n")
    w("Per lane; the program's own goals (idle, start-up, list, soak, paste) are measured on X11.\n")
    w("| lane | goal | met | figure |")
    w("|---|---|---|---|")
    # A lane's goals carry its title before a colon; the rest are X11's.
    order = [title for _, title, _, _ in lanes.LANES]
    by_lane = []
    for name, ok, figure in goals:
        lane, _, goal = name.partition(": ") if name.split(": ")[0] in order else ("X11 (Xvfb)", "", name)
        by_lane.append((order.index(lane), lane, goal, ok, figure))
    for _, lane, goal, ok, figure in sorted(by_lane, key=lambda g: g[0]):
        w(f"| {lane} | {goal} | {'yes' if ok else '**no**'} | {figure} |")
    w("")
    if notes:
        w("## Observations\n")
        w(notes.strip() + "\n")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("results")
    ap.add_argument("docs")
    ap.add_argument("--command", default="bash bench/run.sh")
    args = ap.parse_args()
    with open(args.results) as f:
        results = json.load(f)
    if "machine" not in results:
        results["machine"] = machine()
    folder = os.path.join(args.docs, "performance")
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "results.json")
    if os.path.abspath(args.results) != os.path.abspath(target):
        with open(target, "w") as f:
            json.dump(results, f)
    tmp = os.path.join(os.path.dirname(os.path.abspath(args.results)), "plotdata")
    os.makedirs(tmp, exist_ok=True)
    made = plots(results, folder, tmp)
    notes_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "observations.md")
    notes = open(notes_path).read() if os.path.exists(notes_path) else ""
    with open(os.path.join(args.docs, "performance.md"), "w") as f:
        f.write(report(results, made, args.command, notes))
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
