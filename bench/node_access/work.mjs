// What both sides of the node access benchmark do, in one place: the nodes, the write entries, the step names.
export const STEPS = ["browse", "read", "write", "parallelBrowse"];
export const BIG_CHILDREN = 5000;
export const VALUE_COUNT = 1000;
export const PARALLEL_BROWSES = 200;
export const PARALLEL_BROWSE_NODE = "ns=2;s=Scalars";
export const PARALLEL_BROWSE_CHILDREN = 27;

export const bigChild = (i) => `ns=2;s=Big.${String(i).padStart(4, "0")}`;
export const valueNodes = () => Array.from({ length: VALUE_COUNT }, (_, i) => bigChild(i));

export function parseArguments(argv, extra = {}) {
  const options = { repetitions: 10, warmup: 3, endpoint: null, ...extra };
  for (let i = 0; i < argv.length; i += 2) {
    const value = argv[i + 1];
    if (argv[i] === "--endpoint") options.endpoint = value;
    else if (argv[i] === "--repetitions") options.repetitions = Number(value);
    else if (argv[i] === "--warmup") options.warmup = Number(value);
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  if (!options.endpoint) throw new Error("--endpoint URL is required");
  return options;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Runs every step `warmup + repetitions` times, each timed by `measure` ({wallMs, cpuMs}); the medians per step.
export async function runSteps(options, steps, cpuMs) {
  const samples = Object.fromEntries(STEPS.map((name) => [name, { wallMs: [], cpuMs: [] }]));
  for (let round = 0; round < options.warmup + options.repetitions; round += 1) {
    for (const name of STEPS) {
      const cpuBefore = cpuMs();
      const start = process.hrtime.bigint();
      await steps[name]();
      const wall = Number(process.hrtime.bigint() - start) / 1e6;
      const cpu = cpuMs() - cpuBefore;
      if (round >= options.warmup) {
        samples[name].wallMs.push(wall);
        samples[name].cpuMs.push(cpu);
      }
    }
  }
  return Object.fromEntries(STEPS.map((name) => [name, {
    medianWallMs: Number(median(samples[name].wallMs).toFixed(3)),
    medianCpuMs: Number(median(samples[name].cpuMs).toFixed(3)),
  }]));
}
