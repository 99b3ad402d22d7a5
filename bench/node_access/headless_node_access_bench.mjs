// The node access benchmark through the program's command path: quillmarden-headless connects once (None), then
// each round runs browse_node of the 5,000 children of ns=2;s=Big, read_node_values of Big.0000 .. Big.0999,
// write_values of the same 1,000 nodes (their own numbers, so the peer keeps its values), and 200 browse_node calls
// sent at once (--steps picks some of them). CPU time and peak memory are the headless process's.
//   node bench/node_access/headless_node_access_bench.mjs HEADLESS --endpoint URL [--repetitions 10] [--warmup 3]
//        [--steps browse,read,write,parallelBrowse]
// Prints one JSON line.
import { printResult, timeSteps } from "../common/figures.mjs";
import { connectArguments, startHeadless } from "../headless_process.mjs";
import {
  BIG_CHILDREN, PARALLEL_BROWSES, PARALLEL_BROWSE_CHILDREN, PARALLEL_BROWSE_NODE, VALUE_COUNT, chosenSteps,
  expectCount, parseArguments, valueNodes,
} from "./work.mjs";

const [headless, ...rest] = process.argv.slice(2);
const options = parseArguments(rest);
const { answer, cpuMs, peakRssKiB, finish, cleanUp } = startHeadless(headless, "qm-node-access-bench-");

try {
  const connId = (await answer("connect", connectArguments("Bench", options.endpoint))).id;
  const nodeIds = valueNodes();
  const entries = nodeIds.map((node, i) => ({ node_id: node, data_type: "Int32", value: i }));
  const steps = {
    browse: async () => expectCount("browse", (await answer("browse_node", { connId, nodeId: "ns=2;s=Big" })).length,
      BIG_CHILDREN),
    read: async () => {
      const rows = await answer("read_node_values", { connId, nodeIds });
      expectCount("good reads", rows.filter((row) => row.status === "Good").length, VALUE_COUNT);
    },
    write: async () => {
      const rows = await answer("write_values", { connId, entries });
      expectCount("good writes", rows.filter((row) => row.status === "Good").length, VALUE_COUNT);
    },
    parallelBrowse: async () => {
      const all = await Promise.all(Array.from({ length: PARALLEL_BROWSES },
        () => answer("browse_node", { connId, nodeId: PARALLEL_BROWSE_NODE })));
      for (const children of all) expectCount("parallel browse", children.length, PARALLEL_BROWSE_CHILDREN);
    },
  };
  const medians = await timeSteps(options, chosenSteps(options, steps), cpuMs);
  printResult({ client: "quillmarden-headless", repetitions: options.repetitions, warmup: options.warmup,
    steps: medians, peakRssKiB: peakRssKiB() });
  await finish();
} finally {
  cleanUp();
}
