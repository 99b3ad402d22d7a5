// Live values into the real window: the program against the test peer, 1,000 variables that change every 100 ms
// saved in one monitor, all monitored, the monitors view open with them. Measures for SECONDS in polling mode
// (interval 100 ms) and then in subscription mode: what reaches the page and how the page keeps drawing (see
// page_probe.mjs), and the CPU and memory of the program and its web process. Prints a markdown table on stdout;
// everything else goes to stderr. Stops every process and removes every folder it made, also when told to stop.
// Usage (inside tests/gui/with_display.sh): node bench/window_events/window_events.mjs PROGRAM [SECONDS]
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { startPeer } from "../../tests/peer/peer_process.mjs";
import { invokeThroughBridge, programEnvironment, waitForPageReady } from "../../tests/gui/peer_page.mjs";
import { cleanUpOnSignals, sleep } from "../../tests/gui/processes.mjs";
import { openSession, startDriver, waitFor } from "../../tests/gui/webdriver.mjs";
import { lastSecondDelay, startProbe, stopProbe } from "./page_probe.mjs";
import {
  descendantsNamed, mainThreadCpuSeconds, processCpuSeconds, proportionalKiB, residentKiB,
} from "./process_figures.mjs";

const [program, secondsText = "10"] = process.argv.slice(2);
const seconds = Number(secondsText);
if (!program || !(seconds > 0)) {
  console.error("usage: window_events.mjs PROGRAM [SECONDS]");
  process.exit(2);
}
const NODES = Array.from({ length: 1000 }, (_, i) => `ns=2;s=Monitoring.Fast.${String(i).padStart(4, "0")}`);
const MONITORS = `[data-view="monitors"]`;
const NO_SECURITY = "http://opcfoundation.org/UA/SecurityPolicy#None";
// Before measuring, the values must flow and whatever queued up before (while the view opened, or from the mode
// before) must have reached the page: the longest delay from source timestamp to the page within a whole second
// must be below CAUGHT_UP_MS (a value is at most 100 ms old when read, publishing waits up to 1 s).
const MIN_SETTLE_MS = 3000;
const MAX_SETTLE_MS = 60000;
const CAUGHT_UP_MS = 1000;
const SAMPLE_SECONDS = 10;
const log = (text) => console.error(`window_events: ${text}`);

const work = mkdtempSync(join(tmpdir(), "qm-bench-window-events-"));
// the peer's log of the requests it received: each poll of the 1,000 values is one Read of 1,000
const requestLog = join(work, "requests.log");
const peer = startPeer({ pki: join(work, "peer-pki"), extraArguments: ["--request-log", requestLog] });
const pollsOfAllNodes = () => readFileSync(requestLog, "utf8").split("\n").filter((line) => line === `ReadRequest ${NODES.length}`).length;
let driver = null;
let session = null;
const stop = async () => {
  if (session) await session.close().catch((error) => log(`closing the session: ${error.message}`));
  session = null;
  if (driver) await driver.stop();
  driver = null;
  await peer.stop();
  rmSync(work, { recursive: true, force: true });
};
cleanUpOnSignals(stop);

const invoke = (command, args) => invokeThroughBridge(session, command, args);
const pageReady = () => waitForPageReady(session);

async function setMode(mode) {
  const settings = await invoke("get_connection_settings");
  await invoke("set_connection_settings", { settings: { ...settings, monitor_mode: mode, poll_interval_ms: 100 } });
}

// The 1,000 nodes saved in the connection's monitor and all monitored, in two waves of calls made at once.
async function saveAndMonitor(connId) {
  const reply = await session.asyncScript(
    `const done = arguments[arguments.length - 1];
     const [connId, nodeIds] = arguments;
     const invoke = (command, args) => window.__QM_IPC__.invoke(command, args);
     Promise.all(nodeIds.map((nodeId) => invoke("save_node", {
       connId, monitorId: "", nodeId, browseName: "2:" + nodeId.slice(-4), displayName: nodeId.slice(-4), dataType: "Int32" })))
       .then((saved) => Promise.all(saved.map((node) => invoke("start_monitoring", { id: node.id }))))
       .then(() => done({ ok: true }), (error) => done({ error: String(error?.message ?? error) }));`,
    [connId, NODES],
  );
  if (reply.error) throw new Error(`saving the nodes: ${reply.error}`);
}

// The page loaded anew so that it lists what was set up behind its back, the connection made the active one and
// the monitors view shown, its first row drawn with a live value.
async function openMonitorsView(connectionName) {
  await session.script("window.qmOldDocument = true; location.reload()");
  await waitFor("the old document to go", async () => (await session.script("return window.qmOldDocument ?? false")) === false);
  await pageReady();
  await waitFor("the connection in the sidebar", () =>
    session.script(
      `const item = [...document.querySelectorAll(".conn-item")].find((e) => e.querySelector(".conn-name")?.textContent === arguments[0]);
       item?.click();
       return item !== undefined;`,
      [connectionName],
    ),
  );
  await waitFor("the monitors view", () =>
    session.script(
      `const item = [...document.querySelectorAll(".nav .nav-item")].find((e) => e.textContent.endsWith("Monitors"));
       item?.click();
       return item?.classList.contains("active") ?? false;`,
    ),
  );
  return waitFor("live values in the rows", () =>
    session.script(
      `const rows = [...document.querySelectorAll(arguments[0] + " tr[data-row-id]")];
       return rows.length > 0 && rows.every((row) => Number.isInteger(Number(row.cells[4].textContent)) && row.cells[4].textContent !== "")
         ? rows.length : null;`,
      [MONITORS],
    ),
  );
}

// CPU seconds and resident memory of the program and its web process now.
function processFigures(programPid, webPid) {
  return {
    at: process.hrtime.bigint(),
    polls: pollsOfAllNodes(),
    programMain: mainThreadCpuSeconds(programPid),
    program: processCpuSeconds(programPid),
    web: processCpuSeconds(webPid),
    webMain: mainThreadCpuSeconds(webPid),
    programResidentKiB: residentKiB(programPid),
    webResidentKiB: residentKiB(webPid),
  };
}

// Sleeps for the measured time; every SAMPLE_SECONDS meanwhile, logs the memory of the program and its web
// process, so that a long run shows whether it keeps growing or levels off.
async function sampleMemory(mode, programPid, webPid, start) {
  const end = start + BigInt(seconds) * 1_000_000_000n;
  for (;;) {
    const left = Number(end - process.hrtime.bigint()) / 1e6;
    if (left <= 0) return;
    await sleep(Math.min(left, SAMPLE_SECONDS * 1000));
    const at = Number(process.hrtime.bigint() - start) / 1e9;
    const mib = (kib) => (kib / 1024).toFixed(1);
    log(`${mode}: ${at.toFixed(0)} s: web process resident ${mib(residentKiB(webPid))} MiB, proportional ` +
        `${mib(proportionalKiB(webPid))} MiB; program resident ${mib(residentKiB(programPid))} MiB, ` +
        `proportional ${mib(proportionalKiB(programPid))} MiB`);
  }
}

async function startPageProbe() {
  const started = await session.asyncScript(startProbe, [MONITORS]);
  if (started.error) throw new Error(`starting the page's probe: ${started.error}`);
}

// Waits until the page has caught up (see CAUGHT_UP_MS) and gives back how long that took; gives up after
// MAX_SETTLE_MS (null) and measures anyway.
async function settle(mode) {
  const start = Date.now();
  await startPageProbe();
  await sleep(MIN_SETTLE_MS);
  let delay = await session.script(lastSecondDelay);
  while ((delay === null || delay >= CAUGHT_UP_MS) && Date.now() - start < MAX_SETTLE_MS) {
    await sleep(500);
    delay = await session.script(lastSecondDelay);
  }
  await session.asyncScript(stopProbe);
  log(`${mode}: settled after ${Date.now() - start} ms, longest delay in the last second ${delay} ms`);
  return delay !== null && delay < CAUGHT_UP_MS ? (Date.now() - start) / 1000 : null;
}

async function measure(mode, programPid, webPid) {
  const settleSeconds = await settle(mode);
  await startPageProbe();
  const before = processFigures(programPid, webPid);
  await sampleMemory(mode, programPid, webPid, before.at);
  const page = await session.asyncScript(stopProbe);
  const after = processFigures(programPid, webPid);
  const wallSeconds = Number(after.at - before.at) / 1e9;
  const share = (key) => ((after[key] - before[key]) / wallSeconds) * 100;
  const result = {
    mode,
    settleSeconds,
    ...page,
    eventsPerSecond: page.events / page.seconds,
    polledPerSecond: ((after.polls - before.polls) * NODES.length) / wallSeconds,
    loadAverage: loadavg()[0],
    framesPerSecond: page.frames / page.seconds,
    programMainCpu: share("programMain"),
    programCpu: share("program"),
    webCpu: share("web"),
    webMainCpu: share("webMain"),
    batchesPerSecond: page.batches / page.seconds,
    eventsPerBatch: page.events / page.batches,
    batchShare: page.batchMs / 10 / page.seconds,
    programResidentMiB: after.programResidentKiB / 1024,
    programResidentChangeMiB: (after.programResidentKiB - before.programResidentKiB) / 1024,
    webResidentMiB: after.webResidentKiB / 1024,
    webResidentChangeMiB: (after.webResidentKiB - before.webResidentKiB) / 1024,
  };
  log(`${mode}: ${JSON.stringify(result)}`);
  return result;
}

const whole = (value) => Math.round(value).toLocaleString("en-US");
const oneDecimal = (value) => (value === null ? "—" : value.toFixed(1));
const milliseconds = (value) => (value === null ? "—" : `${whole(value)}`);
const signed = (value) => `${value >= 0 ? "+" : "−"}${Math.abs(value).toFixed(1)}`;

function table(polling, subscription) {
  const rows = [
    ["values read by polling per second (Reads of the 1,000 at the peer × 1,000)", (r) => (r.mode === "polling" ? whole(r.polledPerSecond) : "—")],
    ["events per second into the page", (r) => whole(r.eventsPerSecond)],
    ["wait before measuring for the page to catch up, s", (r) => (r.settleSeconds === null ? `never within ${MAX_SETTLE_MS / 1000}` : whole(r.settleSeconds))],
    ["page frames per second", (r) => oneDecimal(r.framesPerSecond)],
    ["frame time p50 / p95 / longest, ms", (r) => `${oneDecimal(r.frameTimeP50)} / ${oneDecimal(r.frameTimeP95)} / ${oneDecimal(r.frameTimeMax)}`],
    ["source timestamp to the page, median / p95 / longest, ms", (r) => `${milliseconds(r.delayP50)} / ${milliseconds(r.delayP95)} / ${milliseconds(r.delayMax)}`],
    ["the same, median of the last tenth of the time, ms", (r) => milliseconds(r.lateDelayP50)],
    ["batches from the shell per second, events per batch", (r) => `${oneDecimal(r.batchesPerSecond)}, ${whole(r.eventsPerBatch)}`],
    ["page's time running the batches, % of the time", (r) => oneDecimal(r.batchShare)],
    ["first row's value behind what had arrived a frame before, ticks of 100 ms, median / most", (r) => `${r.ticksBehindP50 ?? "—"} / ${r.ticksBehindMax ?? "—"}`],
    ["program's main thread CPU, % of one core", (r) => oneDecimal(r.programMainCpu)],
    ["program CPU (all threads), % of one core", (r) => oneDecimal(r.programCpu)],
    ["WebKitWebProcess CPU (all threads), % of one core", (r) => oneDecimal(r.webCpu)],
    ["WebKitWebProcess main thread CPU, % of one core", (r) => oneDecimal(r.webMainCpu)],
    ["program's resident memory at the end, MiB (change over the time)", (r) => `${whole(r.programResidentMiB)} (${signed(r.programResidentChangeMiB)})`],
    ["WebKitWebProcess resident memory at the end, MiB (change over the time)", (r) => `${whole(r.webResidentMiB)} (${signed(r.webResidentChangeMiB)})`],
    ["machine's load average (1 minute) at the end", (r) => oneDecimal(r.loadAverage)],
  ];
  return [
    `| 1,000 live rows, ${seconds} s | polling at 100 ms | subscription (publishing 1 s) |`,
    "|---|--:|--:|",
    ...rows.map(([label, cell]) => `| ${label} | ${cell(polling)} | ${cell(subscription)} |`),
  ].join("\n");
}

let status = 0;
try {
  const { endpointUrl } = await peer.ready;
  driver = await startDriver(programEnvironment(work));
  session = await openSession(driver, program, ["--automation"], { timeLimitSeconds: 200 + 3 * seconds });
  await pageReady();
  // polling first: flagging the nodes then costs the server nothing
  await setMode("polling");
  const connection = await invoke("connect", {
    name: "window events", url: endpointUrl, endpointUrl, securityPolicy: NO_SECURITY, username: "", password: "",
  });
  if (!connection.connected) throw new Error(`the connection: ${connection.status}`);
  // 2,000 calls one by one outlast WebDriver's default script limit (30 s) on a busy machine
  const limits = await fetch(`${driver.base}/session/${session.id}/timeouts`, {
    method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ script: 300000 }),
  });
  if (!limits.ok) throw new Error(`setting the script time limit: ${await limits.text()}`);
  await saveAndMonitor(connection.id);
  const rowsDrawn = await openMonitorsView(connection.name);
  const [programPid] = descendantsNamed(driver.pid, "quillmarden");
  const webPids = descendantsNamed(driver.pid, "WebKitWebProcess");
  if (!programPid || webPids.length !== 1) throw new Error(`expected one program and one web process, found ${programPid} and ${webPids}`);
  log(`${rowsDrawn} rows drawn; program ${programPid}, web process ${webPids[0]}`);

  const polling = await measure("polling", programPid, webPids[0]);
  await setMode("subscription");
  const subscription = await measure("subscription", programPid, webPids[0]);
  console.log(table(polling, subscription));
} catch (error) {
  log(`failed: ${error.stack ?? error}`);
  status = 1;
} finally {
  await stop();
}
process.exit(status);
