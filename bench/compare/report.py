#!/usr/bin/env python3
"""Turns the JSON lines of run.sh's clients into a markdown table, followed by the lines themselves.

    report.py RESULTS.jsonl

One row per step and security setting with both clients' medians (wall time, client CPU time, peak RSS during
the step), the ratios ours / node-opcua and whether our client meets the goal there: never slower in wall time,
and for browse and read at most a fifth of node-opcua's CPU time.
"""
import json
import sys

STEPS = ("connect", "browse", "read")
CPU_GOAL_STEPS = ("browse", "read")
CPU_GOAL_RATIO = 0.2


def ratio(ours, node):
    return f"{ours / node:.2f}" if node > 0 else "n/a"


def goal(step, ours, node):
    missed = []
    if ours["medianWallMs"] > node["medianWallMs"]:
        missed.append("wall")
    if step in CPU_GOAL_STEPS and ours["medianCpuMs"] > CPU_GOAL_RATIO * node["medianCpuMs"]:
        missed.append("CPU")
    return "met" if not missed else "missed: " + ", ".join(missed)


def main(path):
    lines = [line for line in open(path, encoding="utf-8").read().splitlines() if line.strip()]
    results = [json.loads(line) for line in lines]
    by_client = {}
    settings = []
    for result in results:
        setting = (result["securityPolicy"], result["securityMode"])
        if setting not in settings:
            settings.append(setting)
        by_client[(result["client"], setting)] = result

    node_any = next(r for r in results if r["client"] == "node-opcua")
    ours_any = next((r for r in results if r["client"] == "quillmarden" and "steps" in r), None)
    print(f"endpoint {node_any['endpointUrl']}, {node_any['repetitions']} repetitions after {node_any['warmup']} "
          f"warm-up runs (medians); node-opcua {node_any['clientVersion']} on Node.js {node_any['node']}"
          + (f"; our client on {ours_any['threads']} worker thread(s)" if ours_any else ""))
    print()
    print("| step | security | ours wall ms | node-opcua wall ms | wall ours/node-opcua | ours CPU ms "
          "| node-opcua CPU ms | CPU ours/node-opcua | ours peak RSS MiB | node-opcua peak RSS MiB "
          "| RSS ours/node-opcua | goal |")
    print("|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|")
    refusals = []
    for step in STEPS:
        for setting in settings:
            node = by_client[("node-opcua", setting)]
            if step not in node["steps"]:
                continue
            n = node["steps"][step]
            security = setting[0] if setting[0] == "None" else f"{setting[0]} {setting[1]}"
            ours_result = by_client.get(("quillmarden", setting), {})
            if "steps" not in ours_result:
                cells = ["–", f"{n['medianWallMs']:.2f}", "–", "–", f"{n['medianCpuMs']:.2f}", "–", "–",
                         f"{n['medianPeakRssKiB'] / 1024:.1f}", "–", "ours: not supported by this build"]
                if step == "connect":
                    refusals.append((security, ours_result.get("notSupported", "no result")))
            else:
                o = ours_result["steps"][step]
                cells = [f"{o['medianWallMs']:.2f}", f"{n['medianWallMs']:.2f}",
                         ratio(o["medianWallMs"], n["medianWallMs"]), f"{o['medianCpuMs']:.2f}",
                         f"{n['medianCpuMs']:.2f}", ratio(o["medianCpuMs"], n["medianCpuMs"]),
                         f"{o['medianPeakRssKiB'] / 1024:.1f}", f"{n['medianPeakRssKiB'] / 1024:.1f}",
                         ratio(o["medianPeakRssKiB"], n["medianPeakRssKiB"]), goal(step, o, n)]
            print(f"| {step} | {security} | " + " | ".join(cells) + " |")
    print()
    print("Ratios are ours / node-opcua: below 1 means our client is faster or smaller. Goal: never slower in wall "
          "time; for browse and read at most a fifth of node-opcua's CPU time. Peak RSS is each client process's "
          "peak during the step.")
    if any(not r.get("peakRssPerStep", True) for r in results):
        print("- the kernel's peak RSS could not be reset per step here: peak RSS figures are each process's peak "
              "so far")
    for security, reason in refusals:
        print(f"- our client, {security}: not supported by this build ({reason})")
    print()
    for line in lines:
        print(line)


if __name__ == "__main__":
    main(sys.argv[1])
