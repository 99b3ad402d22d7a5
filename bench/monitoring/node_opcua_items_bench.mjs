// node-opcua's client on the program's monitoring work. Making the items: 1,000 monitored items
// (ns=2;s=Monitoring.Fast.0000 … 0999) on a new subscription of an open session, one CreateMonitoredItems request
// per item: `sequential` awaits each item before the next, `concurrent` sends them all at once (--modes picks;
// --repetitions 0 skips this). With --watch SECONDS: one subscription with the 1,000 items (made in one request),
// watched for that long after it settled: data changes delivered, CPU time. The subscription and the items have
// the program's parameters (see items.mjs). CPU time and peak memory are this process's.
//   node bench/monitoring/node_opcua_items_bench.mjs --endpoint URL [--repetitions 10] [--warmup 2]
//        [--modes sequential,concurrent] [--watch SECONDS]
// Prints one JSON line.
import { parseOptions } from "../common/arguments.mjs";
import { ownCpuMs, peakRssKiB, printResult, timeSteps } from "../common/figures.mjs";
import { clientFactory, nodeOpcuaVersion, opcua, openSession, temporaryFolder } from "../common/node_opcua.mjs";
import { ITEMS, ITEM_PARAMETERS, SETTLE_MS, SUBSCRIPTION, itemNode, sleep } from "./items.mjs";

const { ClientMonitoredItem, ClientMonitoredItemGroup, AttributeIds, TimestampsToReturn } = opcua;

const options = parseOptions(process.argv.slice(2), {
  endpoint: "", repetitions: 10, warmup: 2, modes: ["sequential", "concurrent"], watch: 0,
});
const item = (index) => ({ nodeId: itemNode(index), attributeId: AttributeIds.Value });
const started = (monitored) => new Promise((resolve, reject) => {
  monitored.once("initialized", resolve);
  monitored.once("err", (message) => reject(new Error(message)));
});

async function makeItems(subscription, concurrent) {
  const create = (index) =>
    ClientMonitoredItem.create(subscription, item(index), ITEM_PARAMETERS, TimestampsToReturn.Both);
  if (concurrent) {
    await Promise.all(Array.from({ length: ITEMS }, (_, index) => started(create(index))));
  } else {
    for (let index = 0; index < ITEMS; index += 1) await started(create(index));
  }
}

async function watch(session, seconds) {
  const subscription = await session.createSubscription2(SUBSCRIPTION);
  let events = 0;
  const group = ClientMonitoredItemGroup.create(subscription, Array.from({ length: ITEMS }, (_, index) => item(index)),
    ITEM_PARAMETERS, TimestampsToReturn.Both);
  group.on("changed", () => { events += 1; });
  await started(group);
  await sleep(SETTLE_MS);
  const eventsBefore = events;
  const cpuBefore = ownCpuMs();
  const start = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const wallMs = Number(process.hrtime.bigint() - start) / 1e6;
  const cpu = ownCpuMs() - cpuBefore;
  const delivered = events - eventsBefore;
  await subscription.terminate();
  return {
    wallMs: Number(wallMs.toFixed(3)), cpuMs: Number(cpu.toFixed(3)), events: delivered,
    eventsPerSecond: Number((delivered / (wallMs / 1000)).toFixed(1)),
    cpuPercentOfOneCore: Number(((cpu / wallMs) * 100).toFixed(2)),
  };
}

const { folder, remove } = temporaryFolder("qm-node-opcua-items-");
try {
  const { session, close } = await openSession(await clientFactory(folder), options.endpoint);
  const result = { client: "node-opcua", clientVersion: nodeOpcuaVersion, items: ITEMS,
    repetitions: options.repetitions, warmup: options.warmup };
  try {
    if (options.repetitions > 0) {
      const steps = Object.fromEntries(options.modes.map((mode) => [mode, {
        prepare: () => session.createSubscription2(SUBSCRIPTION),
        run: async (subscription) => {
          await makeItems(subscription, mode === "concurrent");
          return () => subscription.terminate();
        },
      }]));
      Object.assign(result, await timeSteps(options, steps, ownCpuMs));
    }
    if (options.watch > 0) result.watched = { subscription: await watch(session, options.watch) };
  } finally {
    await close();
  }
  printResult({ ...result, peakRssKiB: peakRssKiB() });
} finally {
  remove();
}
