// The figures every side-by-side benchmark reports: medians of wall and CPU time over timed rounds, the CPU time
// and peak resident memory of a process, and the one JSON result line on stdout.
import fs from "node:fs";

export function median(values) {
  if (values.length === 0) return null;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// CPU time of this process (user + system, all threads), in ms.
export function ownCpuMs() {
  const usage = process.cpuUsage();
  return (usage.user + usage.system) / 1000;
}

// CPU time of another process so far, summed over its threads from /proc/PID/task/*/schedstat, in ms.
export function processCpuMs(pid) {
  let total = 0;
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      total += Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, "utf8").split(" ")[0]);
    } catch {
      // the thread ended meanwhile
    }
  }
  return total / 1e6;
}

// The peak resident set size of a process so far (its high-water mark, VmHWM), in KiB.
export function peakRssKiB(pid = "self") {
  const match = /^VmHWM:\s*(\d+) kB$/m.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
  if (!match) throw new Error(`no VmHWM line in /proc/${pid}/status`);
  return Number(match[1]);
}

// Runs the steps `warmup + repetitions` times, in their order each round, and returns per step the median wall
// and CPU time (`cpuMs()` is read before and after) of the timed rounds. A step is a function, or
// `{ prepare, run }` where `prepare()` runs untimed and its result is handed to `run`. When `run` resolves to a
// function, that runs untimed after the step (closing what the step opened).
export async function timeSteps(options, steps, cpuMs) {
  const samples = Object.fromEntries(Object.keys(steps).map((name) => [name, { wallMs: [], cpuMs: [] }]));
  for (let round = 0; round < options.warmup + options.repetitions; round += 1) {
    for (const [name, step] of Object.entries(steps)) {
      const { prepare, run } = typeof step === "function" ? { run: step } : step;
      const prepared = prepare ? await prepare() : undefined;
      const cpuBefore = cpuMs();
      const start = process.hrtime.bigint();
      const after = await run(prepared);
      const wall = Number(process.hrtime.bigint() - start) / 1e6;
      const cpu = cpuMs() - cpuBefore;
      if (typeof after === "function") await after();
      if (round >= options.warmup) {
        samples[name].wallMs.push(Number(wall.toFixed(3)));
        samples[name].cpuMs.push(Number(cpu.toFixed(3)));
      }
    }
  }
  return Object.fromEntries(Object.entries(samples).map(([name, { wallMs, cpuMs: cpu }]) => [name, {
    medianWallMs: median(wallMs), medianCpuMs: median(cpu), wallMs, cpuMs: cpu,
  }]));
}

// Writes the result line (node-opcua's scripts send console output to stderr, so this writes to stdout itself).
export function printResult(result) {
  process.stdout.write(`${JSON.stringify(result)}\n`);
}
