"""Renders results.json into results.md and gnuplot PNGs.

    python3 report.py [RESULTS_DIR]     # re-render without measuring again

Numbers are medians over the rounds with min-max beside them. A contender
with any failed round shows "failed" and the reason, never a time. Each goal
is judged from the medians (peak memory from the largest round) and reads
"met" or "not met by X%", X being how far our figure falls short of it.
"""

import json
import statistics
import subprocess
import sys
from pathlib import Path

MIB = 1 << 20


class Stats:
    """Medians of one contender's rounds; `error` set when any round failed."""

    def __init__(self, runs, metric, amount):
        failed = [r for r in runs if r["error"]]
        self.error = failed[0]["error"] if failed else ("" if runs else "not run")
        if self.error:
            return
        walls = [r["wall"] for r in runs]
        values = [_value(metric, amount, w) for w in walls]
        self.wall = _spread(walls)
        self.value = _spread(values)
        self.rss_mib = statistics.median(r["rss_kib"] for r in runs) / 1024
        self.rss_max_mib = max(r["rss_kib"] for r in runs) / 1024
        self.cpu = statistics.median(r["cpu"] for r in runs)
        self.server_cpu = statistics.median(r.get("server_cpu", 0) for r in runs)


def _value(metric, amount, wall):
    if metric == "throughput":
        return amount / MIB / wall
    if metric == "rate":
        return amount / wall
    return wall


def _spread(values):
    return statistics.median(values), min(values), max(values)


UNITS = {"throughput": "MiB/s", "rate": "links/s", "time": "s"}


def _fmt(number):
    if number >= 1000:
        return f"{number:,.0f}"
    if number >= 10:
        return f"{number:.1f}"
    return f"{number:.3g}" if number < 1 else f"{number:.2f}"


def _fmt_spread(spread):
    median, low, high = spread
    return f"{_fmt(median)} ({_fmt(low)}–{_fmt(high)})"


def _shortfall(fraction):
    return f"not met by {fraction * 100:.0f}%"


def judge(goal, metric, stats, ours):
    """(goal text, verdict text) for one goal of a workload."""
    kind = goal["kind"]
    if kind == "rss_under":
        text = f"under {goal['limit_mib']} MiB peak RSS for the host process"
        if ours.error:
            return text, "not judged: our run failed"
        rss = ours.rss_max_mib
        verdict = (f"met ({rss:.1f} MiB)" if rss < goal["limit_mib"]
                   else f"{_shortfall(rss / goal['limit_mib'] - 1)} ({rss:.1f} MiB)")
        return text, verdict
    factor = goal["factor"]
    what = "time" if kind == "time_at_most" else ("rate" if metric == "rate" else "throughput")
    named = _goal_peers(goal)
    whose = (f"{named[0]}'s {what}" if len(named) == 1
             else f"the {what} of the fastest of {' and '.join(named)}")
    text = f"at most {factor:g}x {whose}" if kind == "time_at_most" else f"at least {factor:g}x {whose}"
    failed = next((p for p in named if stats.get(p) is None or stats[p].error), None)
    if ours.error or failed:
        who = "our run" if ours.error else failed
        return text, f"not judged: {who} failed"
    peer = _goal_peer(goal, metric, stats)
    ratio = ours.value[0] / stats[peer].value[0]
    if kind == "time_at_most":
        met = ratio <= factor
        verdict = "met" if met else _shortfall(ratio / factor - 1)
    else:
        met = ratio >= factor
        verdict = "met" if met else _shortfall(1 - ratio / factor)
    against = f" {peer}" if len(named) > 1 else ""
    return text, f"{verdict} ({ratio:.2f}x{against})"


def _goal_peers(goal):
    """The peers a goal names: one, or several of which the fastest counts."""
    return [goal["peer"]] if isinstance(goal["peer"], str) else list(goal["peer"])


def _goal_peer(goal, metric, stats):
    """The peer the goal is judged against: the fastest of those it names
    (least time, or most throughput or rate), all of which succeeded."""
    named = _goal_peers(goal)
    if metric == "time":
        return min(named, key=lambda p: stats[p].value[0])
    return max(named, key=lambda p: stats[p].value[0])


def workload_section(w):
    metric, unit = w["metric"], UNITS[w["metric"]]
    stats = {c["name"]: Stats(c["runs"], metric, w["amount"]) for c in w["contenders"]}
    ours_name = next(c["name"] for c in w["contenders"] if c["ours"])
    ours = stats[ours_name]
    value_head = f"per {w.get('item', 'item')}, ms" if metric == "time" else unit
    ratio_head = "our time / theirs" if metric == "time" else "ours / theirs"
    lines = [f"### {w['title']}", "",
             f"{len(w['contenders'][0]['runs'])} rounds, {w['date']}. {w.get('note', '')}".strip(),
             "",
             f"| contender | wall, s | {value_head} | peak RSS, MiB (max) | CPU, s | server CPU, s | {ratio_head} |",
             "|---|---|---|---|---|---|---|"]
    for c in w["contenders"]:
        s = stats[c["name"]]
        name = f"**{c['name']}**" if c["ours"] else c["name"]
        if s.error:
            lines.append(f"| {name} | failed: {_cell(s.error)} | | | | | |")
            continue
        ratio = ""
        if not c["ours"] and not ours.error:
            ratio = f"{ours.value[0] / s.value[0]:.2f}x"
        lines.append(f"| {name} | {_fmt_spread(s.wall)} | {_per_item(metric, w['amount'], s)} "
                     f"| {s.rss_mib:.1f} ({s.rss_max_mib:.1f}) "
                     f"| {s.cpu:.2f} | {s.server_cpu:.2f} | {ratio} |")
    lines.append("")
    verdicts = []
    for goal in w["goals"]:
        text, verdict = judge(goal, metric, stats, ours)
        verdicts.append((w["title"], text, verdict))
        lines.append(f"- Goal: {text}: **{verdict}**")
        lines += _against_ceiling(goal, metric, w, stats, ours)
    lines += ["", f"![{w['title']}]({w['id']}.png)", ""]
    return lines, stats, verdicts


def _against_ceiling(goal, metric, w, stats, ours):
    """Where the goal and our figure stand against the server's own limit,
    measured in the same run: what the goal asks may lie beyond it."""
    if "peer" not in goal or ours.error:
        return []
    named = _goal_peers(goal)
    if any(stats.get(p) is None or stats[p].error for p in named):
        return []
    needed = goal["factor"] * stats[_goal_peer(goal, metric, stats)].value[0]
    if metric == "time":
        # Requests wait for the server's work on each.
        return [f"  - The goal asks for at most {needed:.2f} s; the server (radosgw and OSD) "
                f"spent {ours.server_cpu:.2f} s of CPU on our run's requests; ours took "
                f"{ours.value[0]:.2f} s in all."]
    ceiling = next((c["name"] for c in w["contenders"] if c.get("ceiling")), None)
    if not ceiling or stats[ceiling].error or ceiling in named:
        return []  # a goal set against the ceiling itself says it all
    limit = stats[ceiling].value[0]
    unit = UNITS[metric]
    how = ceiling.replace(" (server ceiling)", "")
    return [f"  - The goal asks for {_fmt(needed)} {unit}: {needed / limit:.0%} of the server's "
            f"ceiling in this run ({_fmt(limit)} {unit}, {how}); ours reaches "
            f"{ours.value[0] / limit:.0%} of that ceiling."]


def _per_item(metric, amount, stats):
    """Throughput or rate as measured; for timed workloads the time per item."""
    if metric != "time":
        return _fmt_spread(stats.value)
    return _fmt_spread(tuple(t * 1000 / amount for t in stats.wall))


def _cell(text):
    return text.replace("|", "\\|").replace("\n", " ")[:300]


LIFECYCLE_TITLE = "Plug-in start and stop (load, init, shutdown, unload)"


def lifecycle_verdict(lc):
    if lc["error"] or not lc["iterations_ms"]:
        return "not judged: the benchmark failed"
    median = statistics.median(lc["iterations_ms"])
    return f"{'met' if median < 20 else _shortfall(median / 20 - 1)} ({median:.3f} ms)"


def lifecycle_section(lc):
    lines = [f"### {LIFECYCLE_TITLE}", ""]
    lines.append(f"Module {lc['module']}: {lc['module_bytes']:,} bytes. {lc['date']}.")
    lines.append("")
    if lc["error"] or not lc["iterations_ms"]:
        lines += [f"- failed: {_cell(lc['error'] or 'no measurement')}", ""]
        return lines
    median, low, high = _spread(lc["iterations_ms"])
    lines.append(f"Time per cycle, median of {len(lc['iterations_ms'])} repetitions "
                 f"({lc['iterations']:,} cycles in all): {median:.3f} ms ({low:.3f}–{high:.3f}).")
    lines.append("")
    lines += [f"- Goal: under 20 ms: **{lifecycle_verdict(lc)}**", ""]
    return lines


def scaling_section(sc):
    lines = ["### Cost as work grows: our upload and download by object size", "",
             f"{sc['date']}, medians of {sc['rounds']} rounds (min–max).", "",
             "| size | upload, MiB/s | upload peak RSS, MiB | download, MiB/s | download peak RSS, MiB |",
             "|---|---|---|---|---|"]
    for row in sc["sizes"]:
        cells = [_size(row["size"])]
        for side in ("upload", "download"):
            s = Stats(row[side], "throughput", row["size"])
            cells += ([f"failed: {_cell(s.error)}", ""] if s.error
                      else [_fmt_spread(s.value), f"{s.rss_max_mib:.1f}"])
        lines.append("| " + " | ".join(cells) + " |")
    lines += ["", "![throughput and peak memory by object size](scaling.png)", ""]
    return lines


def _size(size):
    for unit, scale in (("GiB", 1 << 30), ("MiB", MIB), ("KiB", 1 << 10)):
        if size >= scale:
            return f"{size / scale:g} {unit}"
    return f"{size} B"


def machine_section(m):
    order = [("date", "Date"), ("nproc", "nproc"), ("cpu", "CPU"), ("memory", "Memory"),
             ("os", "OS"), ("kernel", "Kernel"), ("server", "S3 server"),
             ("server_version", "Server version"), ("plugin", "Plug-in (STVN_Version)"), ("commit", "Code measured (commit)"),
             ("awscli", "awscli"), ("boto3", "boto3"), ("python", "Python"),
             ("rclone", "rclone"), ("curl", "curl"), ("gnuplot", "gnuplot"),
             ("compiler", "Compiler"), ("load", "Load average (1, 5, 15 min) at start")]
    lines = ["## Machine", "", "| | |", "|---|---|"]
    lines += [f"| {label} | {_cell(str(m.get(key, 'unknown')))} |" for key, label in order]
    return lines + [""]


def write(results, folder):
    folder = Path(folder)
    raw = folder / "raw"
    raw.mkdir(parents=True, exist_ok=True)
    lines = ["# Benchmarks", "",
             "Written by `bench/run.sh` (as root, after the README's set-up). Every "
             "contender runs as its own process against the same local Ceph RGW on 127.0.0.1, "
             "in one run, in an order that rotates per round. Wall time includes process start. "
             "Peak RSS is the kernel's \"Maximum resident set size\" from `/usr/bin/time -v`; "
             "CPU is the process's user + system time; server CPU is the CPU that the radosgw "
             "and OSD processes spent during the run. Ratios compare medians.", ""]
    body, verdicts = [], []
    if results.get("side"):
        body += ["## Side by side", ""]
        for w in results["side"]:
            section, stats, judged = workload_section(w)
            body += section
            verdicts += judged
            plot_workload(w, stats, folder, raw)
    if results.get("lifecycle"):
        body += lifecycle_section(results["lifecycle"])
        verdicts.append((LIFECYCLE_TITLE, "under 20 ms", lifecycle_verdict(results["lifecycle"])))
    lines += ["## Goals", "", "| workload | goal | verdict |", "|---|---|---|"]
    lines += [f"| {title} | {text} | {verdict} |" for title, text, verdict in verdicts]
    lines += [""] + body
    if results.get("scaling"):
        lines += scaling_section(results["scaling"])
        plot_scaling(results["scaling"], folder, raw)
    if results.get("machine"):
        lines += machine_section(results["machine"])
    (folder / "results.md").write_text("\n".join(lines))


def _gnuplot(script, raw, name):
    path = raw / f"{name}.gp"
    path.write_text(script)
    subprocess.run(["gnuplot", str(path)], check=True)


def plot_workload(w, stats, folder, raw):
    rows = [(c["name"], stats[c["name"]]) for c in w["contenders"] if not stats[c["name"]].error]
    failed = ", ".join(c["name"] for c in w["contenders"] if stats[c["name"]].error)
    if not rows:
        return
    data = raw / f"{w['id']}.dat"
    with open(data, "w") as out:
        for name, s in rows:
            spread = s.wall if w["metric"] == "time" else s.value
            out.write(f'"{name}" {spread[0]} {spread[1]} {spread[2]}\n')
    ylabel = {"throughput": "MiB/s (higher is better)", "rate": "links per second (higher is better)",
              "time": "seconds (lower is better)"}[w["metric"]]
    _gnuplot(f"""set terminal pngcairo size 900,480 font ",10"
set output "{folder / (w['id'] + '.png')}"
set title "{w['title']}: median, min-max over rounds"
set ylabel "{ylabel}"
set style data histograms
set style histogram errorbars gap 1 lw 1
set style fill solid 0.6 border -1
set boxwidth 0.8
set yrange [0:*]
set xtics rotate by -30 noenhanced
# The last bar's name runs off to the right: room for it.
set rmargin at screen 0.72
set key off
set grid ytics
set xlabel "{'failed, not shown: ' + failed if failed else ''}" noenhanced
plot "{data}" using 2:3:4:xtic(1) linecolor rgb "#3070b0"
""", raw, w["id"])


def plot_scaling(sc, folder, raw):
    data = raw / "scaling.dat"
    with open(data, "w") as out:
        for row in sc["sizes"]:
            cells = [str(row["size"] / MIB)]
            for side in ("upload", "download"):
                s = Stats(row[side], "throughput", row["size"])
                cells += ["NaN", "NaN"] if s.error else [str(s.value[0]), str(s.rss_max_mib)]
            out.write(" ".join(cells) + "\n")
    _gnuplot(f"""set terminal pngcairo size 1000,420 font ",10"
set output "{folder / 'scaling.png'}"
set multiplot layout 1,2 title "Our upload and download by object size (medians)"
set logscale x 2
set xlabel "object size, MiB (log scale)"
set grid
set key top left
set yrange [0:*]
set ylabel "MiB/s"
set title "throughput"
plot "{data}" using 1:2 with linespoints title "upload", "" using 1:4 with linespoints title "download"
set ylabel "MiB"
set title "peak RSS of the fmhost process"
plot "{data}" using 1:3 with linespoints title "upload", "" using 1:5 with linespoints title "download"
unset multiplot
""", raw, "scaling")


if __name__ == "__main__":
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent / "results"
    write(json.loads((target / "results.json").read_text()), target)
