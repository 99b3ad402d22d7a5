// Times node-opcua's client making 1,000 monitored items (ns=2;s=Monitoring.Fast.0000 … 0999) on a new
// subscription of an open session, one CreateMonitoredItems request per item: `sequential` awaits each item
// before the next, `concurrent` sends them all at once. The subscription has the program's parameters
// (1000 ms, lifetime 30, keep-alive 10); sampling interval 0, queue size 0 as the program asks. CPU time is this
// process's.
//   node bench/monitoring/node_opcua_items_bench.mjs --endpoint URL [--repetitions 10] [--warmup 2]
// Prints one JSON line.
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

console.log = console.error;
console.info = console.error;
console.warn = console.error;

const ITEMS = 1000;
const repositoryRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const requireFromPeer = createRequire(path.join(repositoryRoot, "tests/peer/package.json"));
const {
  OPCUAClient, ClientSubscription, ClientMonitoredItem, AttributeIds, TimestampsToReturn, MessageSecurityMode,
  SecurityPolicy,
} = requireFromPeer("node-opcua");

const options = { repetitions: 10, warmup: 2, endpoint: null };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  if (argv[i] === "--endpoint") options.endpoint = argv[i + 1];
  else if (argv[i] === "--repetitions") options.repetitions = Number(argv[i + 1]);
  else if (argv[i] === "--warmup") options.warmup = Number(argv[i + 1]);
  else throw new Error(`unknown argument ${argv[i]}`);
}
if (!options.endpoint) throw new Error("usage: node_opcua_items_bench.mjs --endpoint URL ...");

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const cpuMs = () => {
  const usage = process.cpuUsage();
  return (usage.user + usage.system) / 1000;
};
const item = (index) => ({
  nodeId: `ns=2;s=Monitoring.Fast.${String(index).padStart(4, "0")}`, attributeId: AttributeIds.Value,
});
const parameters = { samplingInterval: 0, queueSize: 0, discardOldest: false };

async function makeItems(subscription, concurrent) {
  const create = (index) =>
    ClientMonitoredItem.create(subscription, item(index), parameters, TimestampsToReturn.Both);
  const started = (monitored) => new Promise((resolve, reject) => {
    monitored.once("initialized", resolve);
    monitored.once("err", (message) => reject(new Error(message)));
  });
  if (concurrent) {
    await Promise.all(Array.from({ length: ITEMS }, (_, index) => started(create(index))));
  } else {
    for (let index = 0; index < ITEMS; index += 1) await started(create(index));
  }
}

const client = OPCUAClient.create({
  endpointMustExist: false, securityMode: MessageSecurityMode.None, securityPolicy: SecurityPolicy.None,
  connectionStrategy: { maxRetry: 0 },
});
await client.connect(options.endpoint);
const session = await client.createSession();
const result = { client: "node-opcua", items: ITEMS, repetitions: options.repetitions, warmup: options.warmup };
try {
  for (const mode of ["sequential", "concurrent"]) {
    const wall = [];
    const cpu = [];
    for (let round = 0; round < options.warmup + options.repetitions; round += 1) {
      const subscription = await session.createSubscription2({
        requestedPublishingInterval: 1000, requestedLifetimeCount: 30, requestedMaxKeepAliveCount: 10,
        maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 0,
      });
      const cpuBefore = cpuMs();
      const start = process.hrtime.bigint();
      await makeItems(subscription, mode === "concurrent");
      const wallMs = Number(process.hrtime.bigint() - start) / 1e6;
      const cpuSpent = cpuMs() - cpuBefore;
      await subscription.terminate();
      if (round >= options.warmup) {
        wall.push(wallMs);
        cpu.push(cpuSpent);
      }
    }
    result[mode] = { medianWallMs: median(wall), medianCpuMs: median(cpu) };
  }
} finally {
  await session.close();
  await client.disconnect();
}
process.stdout.write(`${JSON.stringify(result)}\n`);
