// node-opcua's client doing the side-by-side benchmark work against one OPC UA server, anonymous, on the endpoint
// with the given security policy and mode:
//   connect   TCP connect, secure channel, CreateSession + ActivateSession
//   browse    the 5,000 children of ns=2;s=Big, 256 references per request (Browse + BrowseNext)
//   read      one Read of the Value of ns=2;s=Big.0000 .. Big.0999
//   monitor   one subscription, 1,000 monitored items (Big.0000 .. Big.0999) in one call, until each reported once
// Prints one JSON line: per step the median wall time, CPU time and peak RSS of this process, and its peak RSS
// over the whole run.
//
//   node bench/compare/client_bench.mjs [--endpoint opc.tcp://127.0.0.1:N] [--repetitions 10] [--warmup 3]
//       [--security-policy None|Basic256Sha256|Aes128_Sha256_RsaOaep|Aes256_Sha256_RsaPss]
//       [--security-mode None|Sign|SignAndEncrypt] [--connect-only] [--no-monitor]
// The client's certificate is created in a temporary folder before anything is timed; the folder is removed at
// the end, also on SIGINT, SIGTERM and SIGHUP. Without --endpoint it starts the test peer (tests/peer/server.mjs)
// itself, in that folder.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

console.log = console.error; // node-opcua's log lines must not mix with the result line
console.info = console.error;
console.warn = console.error;

const repositoryRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const peerFolder = path.join(repositoryRoot, "tests/peer");
// node-opcua is installed once, in the test peer's folder, from its lockfile.
const requireFromPeer = createRequire(path.join(peerFolder, "package.json"));
const opcua = requireFromPeer("node-opcua");
const {
  OPCUAClient, OPCUACertificateManager, AttributeIds, BrowseDirection, NodeClassMask, StatusCodes, resolveNodeId,
  ClientSubscription, ClientMonitoredItemGroup, TimestampsToReturn, SecurityPolicy, MessageSecurityMode,
} = opcua;

const BIG_CHILDREN = 5000;
const READ_COUNT = 1000;
const MONITOR_COUNT = 1000;
const REFERENCES_PER_REQUEST = 256;
const PUBLISHING_INTERVAL_MS = 100;
const SAMPLING_INTERVAL_MS = 100;

const SECURITY_POLICIES = ["None", "Basic256Sha256", "Aes128_Sha256_RsaOaep", "Aes256_Sha256_RsaPss"];
const SECURITY_MODES = ["None", "Sign", "SignAndEncrypt"];

function parseArguments(argv) {
  const options = {
    endpoint: null, repetitions: 10, warmup: 3, securityPolicy: "None", securityMode: "None", connectOnly: false,
    monitor: true,
  };
  for (let i = 0; i < argv.length; i++) {
    const argument = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) throw new Error(`missing value after ${argument}`);
      return argv[++i];
    };
    if (argument === "--endpoint") options.endpoint = next();
    else if (argument === "--repetitions") options.repetitions = Number(next());
    else if (argument === "--warmup") options.warmup = Number(next());
    else if (argument === "--security-policy") options.securityPolicy = next();
    else if (argument === "--security-mode") options.securityMode = next();
    else if (argument === "--connect-only") options.connectOnly = true;
    else if (argument === "--no-monitor") options.monitor = false;
    else throw new Error(`unknown argument '${argument}'`);
  }
  if (!SECURITY_POLICIES.includes(options.securityPolicy)) {
    throw new Error(`--security-policy must be one of ${SECURITY_POLICIES.join(", ")}`);
  }
  if (!SECURITY_MODES.includes(options.securityMode)) {
    throw new Error(`--security-mode must be one of ${SECURITY_MODES.join(", ")}`);
  }
  if ((options.securityPolicy === "None") !== (options.securityMode === "None")) {
    throw new Error("--security-policy None goes with --security-mode None, and only with it");
  }
  if (!Number.isInteger(options.repetitions) || options.repetitions < 1) throw new Error("--repetitions must be >= 1");
  if (!Number.isInteger(options.warmup) || options.warmup < 0) throw new Error("--warmup must be >= 0");
  return options;
}

const bigChild = (i) => resolveNodeId(`ns=2;s=Big.${String(i).padStart(4, "0")}`);

async function browseBig(session) {
  session.requestedMaxReferencesPerNode = REFERENCES_PER_REQUEST;
  let result = await session.browse({
    nodeId: resolveNodeId("ns=2;s=Big"),
    browseDirection: BrowseDirection.Forward,
    referenceTypeId: resolveNodeId("HierarchicalReferences"),
    includeSubtypes: true,
    nodeClassMask: NodeClassMask.Unspecified,
    resultMask: 63,
  });
  let count = 0;
  for (;;) {
    if (result.statusCode.value !== StatusCodes.Good.value) throw new Error(`browse: ${result.statusCode}`);
    count += result.references.length;
    if (!result.continuationPoint || result.continuationPoint.length === 0) break;
    result = await session.browseNext(result.continuationPoint, false);
  }
  if (count !== BIG_CHILDREN) throw new Error(`browse found ${count} children, expected ${BIG_CHILDREN}`);
}

async function readValues(session, nodesToRead) {
  const results = await session.read(nodesToRead);
  const good = results.filter((dataValue) => dataValue.statusCode.value === StatusCodes.Good.value).length;
  if (good !== READ_COUNT) throw new Error(`read: ${good} of ${READ_COUNT} values good`);
}

async function monitorValues(session, itemsToMonitor) {
  const subscription = ClientSubscription.create(session, {
    requestedPublishingInterval: PUBLISHING_INTERVAL_MS,
    requestedLifetimeCount: 600,
    requestedMaxKeepAliveCount: 20,
    maxNotificationsPerPublish: 0,
    publishingEnabled: true,
    priority: 0,
  });
  await new Promise((resolve, reject) => {
    subscription.once("started", resolve);
    subscription.once("internal_error", reject);
  });
  const seen = new Uint8Array(MONITOR_COUNT);
  let remaining = MONITOR_COUNT;
  let allSeen;
  const done = new Promise((resolve) => { allSeen = resolve; });
  const group = ClientMonitoredItemGroup.create(subscription, itemsToMonitor,
    { samplingInterval: SAMPLING_INTERVAL_MS, discardOldest: true, queueSize: 1 }, TimestampsToReturn.Both);
  group.on("changed", (_item, _dataValue, index) => {
    if (seen[index]) return;
    seen[index] = 1;
    if (--remaining === 0) allSeen();
  });
  await new Promise((resolve, reject) => {
    group.once("initialized", resolve);
    group.once("err", (message) => reject(new Error(`monitored items: ${message}`)));
  });
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`only ${MONITOR_COUNT - remaining} of ${MONITOR_COUNT} notified`)), 30000);
  });
  try {
    await Promise.race([done, timeout]);
  } finally {
    clearTimeout(timer);
  }
  await subscription.terminate();
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// The peak resident set size of this process during a step: the kernel's high-water mark is reset before the
// step (writing 5 to /proc/self/clear_refs) and read after it. Where it cannot be reset, a step's figure is the
// peak so far (perStep turns false). The reset also resets getrusage's maximum, so the peak of the whole run is
// kept here.
const peakMemory = {
  perStep: true,
  processPeakKiB: 0,
  highWaterMarkKiB() {
    const match = /^VmHWM:\s*(\d+) kB$/m.exec(fs.readFileSync("/proc/self/status", "utf8"));
    if (!match) throw new Error("no VmHWM line in /proc/self/status");
    const kiB = Number(match[1]);
    this.processPeakKiB = Math.max(this.processPeakKiB, kiB);
    return kiB;
  },
  runPeakKiB() {
    this.highWaterMarkKiB();
    return this.processPeakKiB;
  },
  startStep() {
    this.highWaterMarkKiB();
    if (!this.perStep) return;
    try {
      fs.writeFileSync("/proc/self/clear_refs", "5");
    } catch {
      this.perStep = false;
    }
  },
};

// Runs one step and records its wall time and this process's CPU time (user + system), both in ms, and its
// peak RSS in KiB.
async function timed(samples, name, work) {
  peakMemory.startStep();
  const cpuBefore = process.cpuUsage();
  const wallBefore = process.hrtime.bigint();
  const result = await work();
  const wallMs = Number(process.hrtime.bigint() - wallBefore) / 1e6;
  const cpu = process.cpuUsage(cpuBefore);
  const peakRssKiB = peakMemory.highWaterMarkKiB();
  if (samples) {
    samples[name] ??= { wallMs: [], cpuMs: [], peakRssKiB: [] };
    samples[name].wallMs.push(wallMs);
    samples[name].cpuMs.push((cpu.user + cpu.system) / 1000);
    samples[name].peakRssKiB.push(peakRssKiB);
  }
  return result;
}

// node-opcua starts one-off background work when it loads: on Node.js 20 it generates a 4096-bit RSA key pair in the
// thread pool (a check of RSA PKCS#1 v1.5 support), 1 to 3 s of CPU time that would otherwise be counted in the
// first measured steps. Returns once a 100 ms window passes with less than 10 ms of CPU time used, or after 30 s
// with a warning.
async function waitUntilIdle() {
  const WINDOW_MS = 100;
  const BUSY_MS = 10;
  const deadline = Date.now() + 30000;
  for (;;) {
    const before = process.cpuUsage();
    await new Promise((resolve) => setTimeout(resolve, WINDOW_MS));
    const used = process.cpuUsage(before);
    if ((used.user + used.system) / 1000 < BUSY_MS) return;
    if (Date.now() > deadline) {
      console.error("client_bench: the process is still busy after 30 s; measuring anyway");
      return;
    }
  }
}

async function runOnce(endpointUrl, clientOptions, options, samples) {
  const nodesToRead = Array.from({ length: READ_COUNT }, (_, i) => ({
    nodeId: bigChild(i), attributeId: AttributeIds.Value,
  }));
  const itemsToMonitor = Array.from({ length: MONITOR_COUNT }, (_, i) => ({
    nodeId: bigChild(i), attributeId: AttributeIds.Value,
  }));
  const client = OPCUAClient.create(clientOptions);
  const session = await timed(samples, "connect", async () => {
    await client.connect(endpointUrl);
    return client.createSession();
  });
  try {
    if (options.connectOnly) return;
    await timed(samples, "browse", () => browseBig(session));
    await timed(samples, "read", () => readValues(session, nodesToRead));
    if (options.monitor) await timed(samples, "monitor", () => monitorValues(session, itemsToMonitor));
  } finally {
    await session.close();
    await client.disconnect();
  }
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), "quillmarden-compare-"));
  let peer = null;
  // Interrupted: the peer (when started here) is stopped before its folder goes, then this process ends as the
  // signal would have ended it.
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.once(signal, async () => {
      if (peer) await peer.stop();
      fs.rmSync(workDir, { recursive: true, force: true });
      process.exit(128 + os.constants.signals[signal]);
    });
  }
  try {
    let endpointUrl = options.endpoint;
    if (!endpointUrl) {
      const { startPeer } = await import(path.join(peerFolder, "peer_process.mjs"));
      peer = startPeer({ pki: path.join(workDir, "server-pki") });
      endpointUrl = (await peer.ready).endpointUrl;
    }
    const clientCertificateManager = new OPCUACertificateManager({
      rootFolder: path.join(workDir, "client-pki"),
      automaticallyAcceptUnknownCertificate: true,
    });
    const clientOptions = {
      applicationName: "QuillMardenCompare",
      applicationUri: "urn:quillmarden:compare-client",
      clientCertificateManager,
      securityPolicy: SecurityPolicy[options.securityPolicy],
      securityMode: MessageSecurityMode[options.securityMode],
      endpointMustExist: false,
      connectionStrategy: { maxRetry: 0, initialDelay: 100, maxDelay: 200 },
      requestedSessionTimeout: 60000,
    };
    // The client's certificate is made here, before anything is timed.
    await clientCertificateManager.initialize();
    await OPCUAClient.create(clientOptions).createDefaultCertificate();
    // Warm-up runs (not measured) load code paths once.
    for (let i = 0; i < options.warmup; i++) await runOnce(endpointUrl, clientOptions, options, null);
    await waitUntilIdle();
    const samples = {};
    for (let i = 0; i < options.repetitions; i++) await runOnce(endpointUrl, clientOptions, options, samples);
    const steps = {};
    const rounded = (values) => values.map((v) => Number(v.toFixed(3)));
    for (const [name, { wallMs, cpuMs, peakRssKiB }] of Object.entries(samples)) {
      steps[name] = {
        medianWallMs: Number(median(wallMs).toFixed(3)),
        medianCpuMs: Number(median(cpuMs).toFixed(3)),
        medianPeakRssKiB: median(peakRssKiB),
        wallMs: rounded(wallMs),
        cpuMs: rounded(cpuMs),
        peakRssKiB,
      };
    }
    const browsesAndReads = !options.connectOnly;
    process.stdout.write(`${JSON.stringify({
      client: "node-opcua",
      clientVersion: requireFromPeer("node-opcua/package.json").version,
      node: process.version,
      endpointUrl,
      securityPolicy: options.securityPolicy,
      securityMode: options.securityMode,
      repetitions: options.repetitions,
      warmup: options.warmup,
      work: {
        browseChildren: browsesAndReads ? BIG_CHILDREN : 0, referencesPerRequest: REFERENCES_PER_REQUEST,
        readValues: browsesAndReads ? READ_COUNT : 0,
        monitoredItems: browsesAndReads && options.monitor ? MONITOR_COUNT : 0,
        publishingIntervalMs: PUBLISHING_INTERVAL_MS, samplingIntervalMs: SAMPLING_INTERVAL_MS,
      },
      steps,
      peakRssPerStep: peakMemory.perStep,
      peakRssKiB: peakMemory.runPeakKiB(),
    })}\n`);
  } finally {
    if (peer) await peer.stop();
    fs.rmSync(workDir, { recursive: true, force: true });
  }
}

main().then(() => process.exit(0), (error) => {
  process.stderr.write(`client_bench: ${error && error.stack ? error.stack : error}\n`);
  process.exit(1);
});
