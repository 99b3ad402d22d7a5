// Times `reconnect` of a stored connection through quillmarden-headless: once with 1,000 monitored saved nodes
// (ns=2;s=Monitoring.Fast.0000 … 0999, so the reconnect also makes the subscription and 1,000 monitored items,
// in requests of the server's MaxMonitoredItemsPerCall) and once for a connection without monitored nodes, in turn each round.
// The difference is the time of making the items. CPU time and peak memory are the headless process's.
// With --watch SECONDS it then watches the 1,000 values live for that long in each of --watch-modes
// (subscription, polling with a poll interval of 100 ms): events per second reaching stdout, the headless process's
// CPU time per second of wall time, and (subscription mode) the delay from each value's source timestamp to its
// arrival here. --repetitions 0 skips the reconnect timing.
//   node bench/monitoring/headless_items_bench.mjs HEADLESS --endpoint URL [--repetitions 10] [--warmup 2]
//        [--watch SECONDS] [--watch-modes subscription,polling]
// Prints one JSON line.
import { parseOptions } from "../common/arguments.mjs";
import { median, printResult, timeSteps } from "../common/figures.mjs";
import { connectArguments, startHeadless } from "../headless_process.mjs";
import { ITEMS, SETTLE_MS, itemNode, sleep } from "./items.mjs";

const [headless, ...rest] = process.argv.slice(2);
const options = parseOptions(rest, {
  endpoint: "", repetitions: 10, warmup: 2, watch: 0, watchModes: ["subscription", "polling"],
});

let events = 0;
let delays = null; // source timestamp to arrival, in ms, while watching
const { answer, cpuMs, peakRssKiB, finish, cleanUp } = startHeadless(headless, "qm-items-bench-", (message) => {
  events += 1;
  const stamp = message.payload?.source_timestamp;
  if (delays && stamp) delays.push(Date.now() - Date.parse(stamp));
});

const settings = async (changes) => {
  const current = await answer("get_connection_settings", {});
  await answer("set_connection_settings", { settings: { ...current, ...changes } });
};

async function watch(seconds) {
  await sleep(SETTLE_MS);
  const eventsBefore = events;
  delays = [];
  const cpuBefore = cpuMs();
  const start = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const wallMs = Number(process.hrtime.bigint() - start) / 1e6;
  const cpu = cpuMs() - cpuBefore;
  const sorted = [...delays].sort((a, b) => a - b);
  delays = null;
  return {
    wallMs: Number(wallMs.toFixed(3)), cpuMs: Number(cpu.toFixed(3)), events: events - eventsBefore,
    eventsPerSecond: Number(((events - eventsBefore) / (wallMs / 1000)).toFixed(1)),
    cpuPercentOfOneCore: Number(((cpu / wallMs) * 100).toFixed(2)),
    ...(sorted.length ? { medianDelayMs: median(sorted), p95DelayMs: sorted[Math.floor(sorted.length * 0.95)] } : {}),
  };
}

try {
  // Flag the nodes in polling mode (no server work), then go back to subscription mode while disconnected.
  await settings({ monitor_mode: "polling" });
  const monitored = (await answer("connect", connectArguments("Bench items", options.endpoint))).id;
  const nodes = await Promise.all(Array.from({ length: ITEMS }, (_, index) => answer("save_node", {
    connId: monitored, monitorId: "", nodeId: itemNode(index), browseName: "", displayName: "", dataType: "Int32",
  })));
  await Promise.all(nodes.map((node) => answer("start_monitoring", { id: node.id })));
  await answer("disconnect", { connId: monitored });
  const bare = (await answer("connect", connectArguments("Bench bare", options.endpoint))).id;
  await answer("disconnect", { connId: bare });
  await settings({ monitor_mode: "subscription" });

  const result = { client: "quillmarden-headless", items: ITEMS, repetitions: options.repetitions,
    warmup: options.warmup };
  if (options.repetitions > 0) {
    const reconnect = (connId) => async () => {
      await answer("reconnect", { connId });
      return () => answer("disconnect", { connId });
    };
    const { withItems, without } = await timeSteps(options,
      { withItems: reconnect(monitored), without: reconnect(bare) }, cpuMs);
    Object.assign(result, {
      reconnectWithItems: withItems, reconnectWithout: without,
      itemsWallMs: Number((withItems.medianWallMs - without.medianWallMs).toFixed(3)),
      itemsCpuMs: Number((withItems.medianCpuMs - without.medianCpuMs).toFixed(3)),
    });
  }
  if (options.watch > 0) {
    result.watchSeconds = options.watch;
    result.watched = {};
    await answer("reconnect", { connId: monitored });
    for (const mode of options.watchModes) {
      if (mode === "polling") await settings({ monitor_mode: "polling", poll_interval_ms: 100 });
      result.watched[mode] = await watch(options.watch);
    }
    await answer("disconnect", { connId: monitored });
  }
  printResult({ ...result, eventsSeen: events, peakRssKiB: peakRssKiB() });
  await finish();
} finally {
  cleanUp();
}
