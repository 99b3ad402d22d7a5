// What both sides of the node access benchmark do, in one place: the nodes, the counts, the step names and the
// command line.
import { parseOptions } from "../common/arguments.mjs";

export const STEPS = ["browse", "read", "write", "parallelBrowse"];
export const BIG_CHILDREN = 5000;
export const VALUE_COUNT = 1000;
export const PARALLEL_BROWSES = 200;
export const PARALLEL_BROWSE_NODE = "ns=2;s=Scalars";
export const PARALLEL_BROWSE_CHILDREN = 27;

export const bigChild = (i) => `ns=2;s=Big.${String(i).padStart(4, "0")}`;
export const valueNodes = () => Array.from({ length: VALUE_COUNT }, (_, i) => bigChild(i));

// --endpoint URL [--repetitions 10] [--warmup 3] [--steps browse,read,write,parallelBrowse]
export function parseArguments(argv) {
  const options = parseOptions(argv, { endpoint: "", repetitions: 10, warmup: 3, steps: STEPS });
  const unknown = options.steps.filter((step) => !STEPS.includes(step));
  if (unknown.length > 0) throw new Error(`unknown steps ${unknown.join(", ")}; the steps are ${STEPS.join(", ")}`);
  return options;
}

// The steps the command line asks for, in the order of STEPS.
export const chosenSteps = (options, steps) =>
  Object.fromEntries(STEPS.filter((name) => options.steps.includes(name)).map((name) => [name, steps[name]]));

export const expectCount = (what, found, expected) => {
  if (found !== expected) throw new Error(`${what}: ${found}, expected ${expected}`);
};
