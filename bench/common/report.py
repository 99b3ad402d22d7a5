"""The table of bench/run-all: reads the result files of one run from a folder and prints the markdown.

Files (each one JSON line unless said otherwise): meta.json; NAME.ours.json and NAME.node.json for connect_none,
connect_secure, browse, read, write and watch; items.ours.json, items.sequential.json, items.concurrent.json;
startup.txt (bench/startup.sh's output, optional); window_events.md and window_events.status (optional). With
run-all's --before, NAME.before.json and startup.before.txt hold the same work done by the earlier build.
"""
import json
import os
import re
import subprocess
import statistics
import sys
from pathlib import Path

KIB_PER_MIB = 1024
COMMAND_STEPS = (("browse", "browse 5,000 children"), ("read", "read 1,000 values"),
                 ("write", "write 1,000 values"))
ITEM_VARIANTS = (("sequential", "awaited in turn"), ("concurrent", "all sent at once"))


def number(value, digits=1):
    return "—" if value is None else f"{value:,.{digits}f}"


def ratio(ours, theirs):
    return None if ours is None or not theirs else ours / theirs


def row(*cells):
    return "| " + " | ".join(str(cell) for cell in cells) + " |"


class Run:
    def __init__(self, folder):
        self.folder = folder

    def load(self, name):
        return json.loads((self.folder / name).read_text())

    def figures(self, name, step=None):
        """{wall, cpu, peak} of a result file: the medians of a step (or of the whole file) and the peak memory."""
        result = self.load(name)
        timed = result if step is None else result.get("steps", result)[step]
        return {"wall": timed["medianWallMs"], "cpu": timed["medianCpuMs"], "peak": result["peakRssKiB"]}

    def has(self, name):
        return (self.folder / name).exists()

    def startup(self, name="startup.txt"):
        """Medians of bench/startup.sh's runs, or None when it did not run."""
        path = self.folder / name
        run_line = (r"^run \d+: first paint (\d+) ms, resident ([\d.]+) MiB, proportional ([\d.]+) MiB, "
                    r"other processes mapping WebKit (\d+)")
        runs = re.findall(run_line, path.read_text(), re.M) if path.exists() else []
        if not runs:
            return None
        column = lambda index: statistics.median(float(run[index]) for run in runs)
        return {"runs": len(runs), "paintMs": column(0), "rssMiB": column(1), "pssMiB": column(2),
                "sharing": max(int(run[3]) for run in runs)}


def comparison_row(work, ours, theirs, ratios=None):
    """Wall, CPU and peak memory side by side with their ratios; `ratios` (a dict) receives them."""
    cells = [work]
    for key in ("wall", "cpu", "peak"):
        scale = KIB_PER_MIB if key == "peak" else 1
        o, t = ours[key] / scale, theirs[key] / scale
        if ratios is not None:
            ratios[key] = ratio(o, t)
        cells += [number(o), number(t), number(ratio(o, t), 2)]
    return row(*cells)


def facts_of_machine(meta):
    """The meta data of run-all with what the report adds: commit, build type, CPU, Node.js and node-opcua."""
    run = lambda *command: subprocess.run(command, capture_output=True, text=True).stdout.strip()
    cpu = re.search(r"^model name\s*:\s*(.*)$", Path("/proc/cpuinfo").read_text(), re.M)
    cache = Path(meta["build"]) / "CMakeCache.txt"
    build_type = re.search(r"^CMAKE_BUILD_TYPE:STRING=(.*)$", cache.read_text() if cache.exists() else "", re.M)
    package = Path(meta["root"]) / "tests/peer/node_modules/node-opcua/package.json"
    return {
        **meta, "commit": run("git", "-C", meta["root"], "describe", "--always", "--dirty"),
        "buildType": build_type.group(1) if build_type else "unknown", "node": run("node", "--version"),
        "cpu": cpu.group(1) if cpu else "unknown CPU", "cores": os.cpu_count(),
        "nodeOpcuaVersion": json.loads(package.read_text())["version"],
    }


def header(meta):
    return [
        f"# Side-by-side benchmark: quillmarden-headless and node-opcua {meta['nodeOpcuaVersion']}",
        "",
        f"Run {meta['started']} – {meta['finished']} at {meta['commit']} ({meta['buildType']} build), Node.js "
        f"{meta['node']}, on {meta['cpu']} ({meta['cores']} cores), a machine other engineers' builds share. Load "
        f"average (1, 5, 15 min) at the start {meta['loadBefore']}, at the end {meta['loadAfter']}. One test peer "
        f"process (node-opcua, 127.0.0.1) serves every row; each row's work runs in a fresh client process of its "
        f"own. Medians of {meta['repetitions']} rounds after {meta['warmup']} warm-up rounds; wall and CPU time in "
        f"ms, peak memory (the client process's resident high-water mark) in MiB; ratios are ours ÷ node-opcua.",
        "",
        row("work", "ours wall", "node-opcua wall", "wall ratio", "ours CPU", "node-opcua CPU", "CPU ratio",
            "ours peak memory", "node-opcua peak memory", "memory ratio"),
        "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|",
    ]


def command_rows(run, ratios):
    """The rows of the OPC UA work; fills `ratios` for the goals."""
    secure = run.load("connect_secure.ours.json")
    ratios["connect_none"], ratios["connect_secure"] = {}, {}
    lines = [
        comparison_row("connect, None, anonymous", run.figures("connect_none.ours.json"),
                       run.figures("connect_none.node.json"), ratios["connect_none"]),
        comparison_row(f"connect, Aes256_Sha256_RsaPss {secure['securityMode']}, user \"{secure['user']}\"",
                       run.figures("connect_secure.ours.json"), run.figures("connect_secure.node.json"),
                       ratios["connect_secure"]),
    ]
    commands = {"browse": "browse_node", "read": "read_node_values", "write": "write_values"}
    for step, work in COMMAND_STEPS:
        ratios[step] = {}
        lines.append(comparison_row(f"{work} (`{commands[step]}`)", run.figures(f"{step}.ours.json", step),
                                    run.figures(f"{step}.node.json", step), ratios[step]))
    items = run.load("items.ours.json")
    ours_items = {"wall": items["itemsWallMs"], "cpu": items["itemsCpuMs"], "peak": items["peakRssKiB"]}
    for variant, text in ITEM_VARIANTS:
        ratios[variant] = {}
        lines.append(comparison_row(
            f"create 1,000 monitored items (ours: `reconnect` with them less one without; node-opcua: one request "
            f"per item, {text})", ours_items, run.figures(f"items.{variant}.json", variant), ratios[variant]))

    ours, theirs = run.load("watch.ours.json"), run.load("watch.node.json")
    o, t = ours["watched"]["subscription"], theirs["watched"]["subscription"]
    ratios["watch"] = o["cpuPercentOfOneCore"]
    ratios["watch_cpu"] = ratio(o["cpuMs"], t["cpuMs"])
    lines.append(row(
        f"1,000 items changing every 100 ms, watched {ours['watchSeconds']:g} s in subscription mode (events "
        f"delivered: ours {o['events']:,}, node-opcua {t['events']:,}); CPU with its share of one core",
        "—", "—", "—", f"{number(o['cpuMs'])} ({o['cpuPercentOfOneCore']:.2f} %)",
        f"{number(t['cpuMs'])} ({t['cpuPercentOfOneCore']:.2f} %)", number(ratio(o["cpuMs"], t["cpuMs"]), 2),
        number(ours["peakRssKiB"] / KIB_PER_MIB), number(theirs["peakRssKiB"] / KIB_PER_MIB),
        number(ratio(ours["peakRssKiB"], theirs["peakRssKiB"]), 2)))
    return lines


def window_rows(startup):
    if not startup:
        return [row("the program's window", "not measured (see the run's messages)", *[""] * 8)]
    return [
        row(f"the program's window: start to first paint (median of {startup['runs']})",
            number(startup["paintMs"], 0), *["—"] * 8),
        row(f"the program with its web processes, 3 s after first paint: proportional / resident set (other "
            f"processes on the machine mapping WebKit, which lower the proportional set: at most "
            f"{startup['sharing']})",
            *["—"] * 6, f"{number(startup['pssMiB'])} / {number(startup['rssMiB'])}", "—", "—"),
    ]


def window_events(folder):
    table = folder / "window_events.md"
    if not table.exists():
        return []
    lines = ["", "## Live events into the window", "", table.read_text().rstrip("\n")]
    status = (folder / "window_events.status").read_text().strip()
    if status != "0":
        lines += ["", f"(bench/window_events/run.sh ended with exit status {status}.)"]
    return lines


def goal(text, value, limit, shown):
    met = value is not None and value <= limit
    return f"- {text}: {shown} — {'met' if met else '**not met**'}"


def goals(ratios, figures, startup):
    lines = ["", "## Goals", ""]
    cpu_rows = [("connect_none", "connect on None"), ("connect_secure", "connect on Aes256_Sha256_RsaPss"),
                *COMMAND_STEPS, ("sequential", "create 1,000 monitored items (node-opcua awaiting each in turn)"),
                ("concurrent", "create 1,000 monitored items (node-opcua sending all at once)")]
    for key, work in cpu_rows:
        wall = ratios[key]["wall"]
        lines.append(goal(f"{work}, never slower than node-opcua (wall ratio ≤ 1)", wall, 1,
                          f"wall ratio {number(wall, 2)}"))
    for key, work in cpu_rows:
        cpu = ratios[key]["cpu"]
        lines.append(goal(f"{work}, client CPU at most a quarter of node-opcua's (CPU ratio ≤ 0.25)", cpu, 0.25,
                          f"CPU ratio {number(cpu, 2)}"))
    lines.append(goal("watching 1,000 items, client CPU at most a quarter of node-opcua's (CPU ratio ≤ 0.25)",
                      ratios["watch_cpu"], 0.25, f"CPU ratio {number(ratios['watch_cpu'], 2)}"))
    browse = figures["browse"]["cpu"] * 1000 / 5000
    lines.append(goal("browse, at most 1 µs of CPU per child", browse, 1.0, f"{number(browse, 2)} µs"))
    for step, work in (("read", "read 1,000 values"), ("write", "write 1,000 values")):
        cpu = figures[step]["cpu"]
        lines.append(goal(f"{work}, at most 0.5 ms of CPU", cpu, 0.5, f"{number(cpu, 2)} ms"))
    lines.append(goal("subscription mode, 1,000 items at 1 s publishing, at most 0.3 % of a core", ratios["watch"],
                      0.3, f"{ratios['watch']:.2f} % of one core"))
    pss = startup["pssMiB"] if startup else None
    lines.append(goal("the program with its web processes at most 200 MiB (proportional set)", pss, 200,
                      f"{number(pss)} MiB"))
    return lines


def change(before, after, digits=1):
    return f"{number(before, digits)} → {number(after, digits)}"


def before_after(run):
    """Ours with the --before build and with this one, row by row, when run-all was given --before."""
    if not run.has("browse.before.json"):
        return []
    lines = ["", "## Before and after (quillmarden-headless of the --before build → this build)", "",
             row("work", "wall, ms", "CPU, ms", "peak memory, MiB"), "|---|--:|--:|--:|"]
    works = [("connect_none", None, "connect, None, anonymous"),
             ("connect_secure", None, "connect, Aes256_Sha256_RsaPss, user"),
             *((step, step, work) for step, work in COMMAND_STEPS)]
    for name, step, work in works:
        b, a = run.figures(f"{name}.before.json", step), run.figures(f"{name}.ours.json", step)
        lines.append(row(work, change(b["wall"], a["wall"]), change(b["cpu"], a["cpu"]),
                         change(b["peak"] / KIB_PER_MIB, a["peak"] / KIB_PER_MIB)))
    b, a = run.load("items.before.json"), run.load("items.ours.json")
    lines.append(row("create 1,000 monitored items", change(b["itemsWallMs"], a["itemsWallMs"]),
                     change(b["itemsCpuMs"], a["itemsCpuMs"]),
                     change(b["peakRssKiB"] / KIB_PER_MIB, a["peakRssKiB"] / KIB_PER_MIB)))
    b, a = run.load("watch.before.json"), run.load("watch.ours.json")
    wb, wa = b["watched"]["subscription"], a["watched"]["subscription"]
    lines.append(row("1,000 items watched in subscription mode, CPU (% of one core)", "—",
                     f"{number(wb['cpuMs'])} ({wb['cpuPercentOfOneCore']:.2f} %) → "
                     f"{number(wa['cpuMs'])} ({wa['cpuPercentOfOneCore']:.2f} %)",
                     change(b["peakRssKiB"] / KIB_PER_MIB, a["peakRssKiB"] / KIB_PER_MIB)))
    sb, sa = run.startup("startup.before.txt"), run.startup()
    if sb and sa:
        lines.append(row("the program's window: start to first paint", change(sb["paintMs"], sa["paintMs"], 0),
                         "—", "—"))
        lines.append(row("the program with its web processes: proportional set", "—", "—",
                         change(sb["pssMiB"], sa["pssMiB"])))
    return lines


def main():
    run = Run(Path(sys.argv[1]))
    ratios = {}
    startup = run.startup()
    figures = {step: run.figures(f"{step}.ours.json", step) for step, _ in COMMAND_STEPS}
    lines = header(facts_of_machine(run.load("meta.json"))) + command_rows(run, ratios) + window_rows(startup)
    lines += before_after(run) + window_events(run.folder) + goals(ratios, figures, startup)
    print("\n".join(lines))


main()
