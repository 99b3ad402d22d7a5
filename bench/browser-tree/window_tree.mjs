// The node tree in the real window: the program against the test peer, the browser view open on a None
// connection, a click on the twist of the peer's folder of 5,000 variables (ns=2;s=Big). Per round: time from the
// click to the folder's first rows drawn and to the last twist settled (the rows in view at the top of the list
// settled, then those at its end, the children probed last), the longest gap between two
// frames meanwhile, the round trip of calls made from the page while the probes run (get_app_info, answered on the
// window's thread, and browse_node plus decode_node_value of one child, which go all the way to the server) against
// the same calls in a quiet window, the Browse and Read requests the server received and how many nodes they
// carried, and the CPU time of the program and of its web process. Prints a markdown table on stdout (medians over
// ROUNDS, each round in a freshly loaded page), progress on stderr. Stops every process and removes every folder it
// made, also when told to stop.
// Usage (inside tests/gui/with_display.sh): node bench/browser-tree/window_tree.mjs PROGRAM [ROUNDS]
import { mkdtempSync, readFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { startPeer } from "../../tests/peer/peer_process.mjs";
import {
  activateView,
  invokeThroughBridge,
  programEnvironment,
  reloadPage,
  stopperOf,
  waitForPageReady,
} from "../../tests/gui/peer_page.mjs";
import { cleanUpOnSignals } from "../../tests/gui/processes.mjs";
import { openSession, startDriver, waitFor } from "../../tests/gui/webdriver.mjs";
import { descendantsNamed, mainThreadCpuSeconds, processCpuSeconds } from "../window_events/process_figures.mjs";

const [program, roundsText = "3"] = process.argv.slice(2);
const rounds = Number(roundsText);
if (!program || !(rounds > 0)) {
  console.error("usage: window_tree.mjs PROGRAM [ROUNDS]");
  process.exit(2);
}
const BROWSER = `[data-view="browser"]`;
const OBJECTS = "ns=0;i=85";
const BIG = "ns=2;s=Big";
const CHILDREN = 5000;
const SAMPLE_CHILD = "ns=2;s=Big.2500";
const LAST_CHILD = "ns=2;s=Big.4999";
// a round that has not settled by then is reported with the rows still unsettled
const ROUND_LIMIT_MS = 60000;
const NO_SECURITY = "http://opcfoundation.org/UA/SecurityPolicy#None";
const log = (text) => console.error(`window_tree: ${text}`);

const work = mkdtempSync(join(tmpdir(), "qm-bench-window-tree-"));
const requestLog = join(work, "requests.log");
const peer = startPeer({ pki: join(work, "peer-pki"), extraArguments: ["--request-log", requestLog] });
let driver = null;
let session = null;
const stopOnce = stopperOf(work, () => ({ session, driver, peer }));
const stop = async () => {
  await stopOnce();
  session = null;
  driver = null;
};
cleanUpOnSignals(stop);

const requestLines = () => readFileSync(requestLog, "utf8").split("\n").filter((line) => line !== "");

// Browse and Read requests among the log lines: how many, and how many nodes they carried in all.
function requestFigures(lines) {
  const figures = { browse: 0, browseNodes: 0, read: 0, readNodes: 0 };
  for (const line of lines) {
    const [name, count] = line.split(" ");
    if (name === "BrowseRequest") {
      figures.browse++;
      figures.browseNodes += Number(count ?? 1);
    } else if (name === "ReadRequest") {
      figures.read++;
      figures.readNodes += Number(count ?? 0);
    }
  }
  return figures;
}

// Installed in the page: clicks the folder's twist, then every frame checks the folder's rows; meanwhile a sample
// call of each kind is made again as soon as the previous one is answered. window.qmTreeBench holds the figures.
const startRound = `
  const [twistSelector, prefix, lastChild, sampleChild, connId, limitMs] = arguments;
  const invoke = (command, args) => window.__QM_IPC__.invoke(command, args);
  const bench = { done: false, painted: null, settled: null, unsettled: null, longestFrameMs: 0, frames: 0,
                  framesAfterPaint: [],
                  samples: { app: [], probe: [] } };
  window.qmTreeBench = bench;
  const start = performance.now();
  let lastFrame = start;
  const rowsOf = () => document.querySelectorAll('.tree-row[data-path^="' + prefix + '/"]');
  const sampling = (kind, call) => {
    const once = () => {
      if (bench.done) return;
      const sent = performance.now();
      call().then(() => {}, () => {}).then(() => { bench.samples[kind].push(performance.now() - sent); once(); });
    };
    once();
  };
  const watch = () => {
    const now = performance.now();
    bench.longestFrameMs = Math.max(bench.longestFrameMs, now - lastFrame);
    if (bench.painted !== null) bench.framesAfterPaint.push(now - lastFrame);
    lastFrame = now;
    bench.frames++;
    const rows = rowsOf();
    if (bench.painted === null && rows.length > 0) bench.painted = now - start;
    if (bench.painted !== null) {
      let unsettled = 0;
      for (const row of rows) if (row.querySelector(".tree-twist").textContent !== "") unsettled++;
      bench.unsettled = unsettled;
      // the list draws the rows in view: once those at its top have settled, the view goes to its end, where the
      // children probed last are
      const pane = document.querySelector(".tree-pane .pane-body");
      if (unsettled === 0 && pane.scrollTop + pane.clientHeight < pane.scrollHeight) pane.scrollTop = pane.scrollHeight;
      else if (unsettled === 0 && rows[rows.length - 1].dataset.path.endsWith(lastChild)) bench.settled = now - start;
    }
    if (bench.settled !== null || now - start > limitMs) bench.done = true;
    else requestAnimationFrame(watch);
  };
  document.querySelector(twistSelector).click();
  requestAnimationFrame(watch);
  sampling("app", () => invoke("get_app_info", {}));
  sampling("probe", () => Promise.allSettled([
    invoke("browse_node", { connId, nodeId: sampleChild }),
    invoke("decode_node_value", { connId, nodeId: sampleChild })]));
  return true;`;

// The same sample calls in a quiet window, one after the other.
const quietSamples = `
  const done = arguments[arguments.length - 1];
  const [sampleChild, connId, times, count] = arguments;
  const invoke = (command, args) => window.__QM_IPC__.invoke(command, args);
  (async () => {
    const app = [], probe = [];
    for (let i = 0; i < times; i++) {
      let sent = performance.now();
      await invoke("get_app_info", {});
      app.push(performance.now() - sent);
      sent = performance.now();
      await Promise.allSettled([invoke("browse_node", { connId, nodeId: sampleChild }),
                                invoke("decode_node_value", { connId, nodeId: sampleChild })]);
      probe.push(performance.now() - sent);
    }
    // the bridge alone: as many calls as the folder's probes make, all at once, answered on the window's thread
    const sent = performance.now();
    const burst = [];
    for (let i = 0; i < 2 * count; i++) burst.push(invoke("get_app_info", {}));
    const issuedMs = performance.now() - sent;
    await Promise.all(burst);
    return { app, probe, burst: { issuedMs, answeredMs: performance.now() - sent } };
  })().then(done, (error) => done({ error: String(error) }));`;

const median = (values) => (values.length === 0 ? NaN : [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]);
const percentile = (values, p) =>
  values.length === 0 ? NaN : [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

async function measureRound(connection, programPid, webPid) {
  await reloadPage(session);
  await activateView(session, connection.name, "Browser");
  const twist = `${BROWSER} .tree-row[data-path="${OBJECTS}/${BIG}"] .tree-twist`;
  await waitFor("the folder's twist", () =>
    session.script(`return document.querySelector(arguments[0])?.textContent === "+"`, [twist]),
  );
  const quiet = await session.asyncScript(quietSamples, [SAMPLE_CHILD, connection.id, 20, CHILDREN]);
  if (quiet.error) throw new Error(`quiet samples: ${quiet.error}`);
  const linesBefore = requestLines().length;
  const cpuNow = () => ({
    program: processCpuSeconds(programPid),
    programMain: mainThreadCpuSeconds(programPid),
    web: processCpuSeconds(webPid),
    webMain: mainThreadCpuSeconds(webPid),
  });
  const cpuBefore = cpuNow();
  await session.script(startRound, [twist, `${OBJECTS}/${BIG}`, LAST_CHILD, SAMPLE_CHILD, connection.id, ROUND_LIMIT_MS]);
  const figures = await waitFor(
    "the round to end",
    async () => {
      const bench = await session.script("return window.qmTreeBench");
      return bench.done ? bench : null;
    },
    ROUND_LIMIT_MS + 20000,
  );
  const cpuAfter = cpuNow();
  const cpu = Object.fromEntries(Object.keys(cpuAfter).map((key) => [key, cpuAfter[key] - cpuBefore[key]]));
  // the samples and the probes still in flight are answered before the requests are counted
  await new Promise((resolve) => setTimeout(resolve, 500));
  const requests = requestFigures(requestLines().slice(linesBefore));
  // closed again, so that the next page load does not open the folder by itself
  await session.script(`document.querySelector(arguments[0])?.click()`, [twist]);
  await waitFor("the folder to close", () =>
    session.script(`return document.querySelector(arguments[0])?.textContent === "+"`, [twist]),
  );
  return { ...figures, quiet, cpu, requests };
}

try {
  const { endpointUrl } = await peer.ready;
  driver = await startDriver(programEnvironment(work));
  session = await openSession(driver, program, ["--automation"], { timeLimitSeconds: 120 + rounds * 90 });
  await waitForPageReady(session);
  const connection = await invokeThroughBridge(session, "connect", {
    name: "tree bench",
    url: endpointUrl,
    endpointUrl,
    securityPolicy: NO_SECURITY,
    username: "",
    password: "",
  });
  if (!connection.connected) throw new Error(`the connection: ${connection.status}`);
  const [programPid] = descendantsNamed(driver.pid, "quillmarden");
  const webPids = descendantsNamed(driver.pid, "WebKitWebProcess");
  if (!programPid || webPids.length !== 1) throw new Error(`expected one program and one web process, found ${programPid} and ${webPids}`);
  const loadAtStart = loadavg()[0];
  const results = [];
  for (let round = 0; round < rounds; round++) {
    const result = await measureRound(connection, programPid, webPids[0]);
    log(`round ${round + 1}: painted ${result.painted?.toFixed(0)} ms, settled ${result.settled?.toFixed(0) ?? `not (${result.unsettled} left)`} ms`);
    results.push(result);
  }
  const loadAtEnd = loadavg()[0];
  const ms = (value) => (Number.isFinite(value) ? `${value.toFixed(0)} ms` : "—");
  const column = (pick) => results.map(pick);
  const row = (what, values, format = ms) =>
    console.log(`| ${what} | ${format(median(values))} | ${values.map(format).join(", ")} |`);
  const storm = (kind, p) => column((r) => percentile(r.samples[kind], p));
  const calm = (kind) => column((r) => median(r.quiet[kind]));
  const count = (value) => (Number.isFinite(value) ? String(Math.round(value)) : "—");
  const seconds = (value) => `${value.toFixed(2)} s`;
  console.log(`Folder of ${CHILDREN} variables in the real window; ${rounds} rounds; 1-minute load average ${loadAtStart.toFixed(2)} at the start, ${loadAtEnd.toFixed(2)} at the end.`);
  console.log("");
  console.log("| measure | median | rounds |");
  console.log("|---|---|---|");
  row("click → the folder's first rows drawn", column((r) => r.painted ?? NaN));
  row("click → every twist settled", column((r) => r.settled ?? NaN));
  row(`rows still "+" at the end of the round`, column((r) => (r.settled === null ? r.unsettled : 0)), count);
  row("longest gap between frames", column((r) => r.longestFrameMs));
  row("frame interval after the rows were drawn (median)", column((r) => median(r.framesAfterPaint)));
  row("get_app_info round trip, quiet window (median)", calm("app"));
  row("get_app_info round trip while probing (median)", storm("app", 0.5));
  row("get_app_info round trip while probing (95th percentile)", storm("app", 0.95));
  row("one probe (browse_node + decode_node_value), quiet window (median)", calm("probe"));
  row("one probe while probing (median)", storm("probe", 0.5));
  row("10,000 get_app_info calls at once, quiet window: sent", column((r) => r.quiet.burst.issuedMs));
  row("10,000 get_app_info calls at once, quiet window: all answered", column((r) => r.quiet.burst.answeredMs));
  row("Browse requests to the server", column((r) => r.requests.browse), count);
  row("nodes in those Browse requests", column((r) => r.requests.browseNodes), count);
  row("Read requests to the server", column((r) => r.requests.read), count);
  row("nodes in those Read requests", column((r) => r.requests.readNodes), count);
  row("CPU of the program (all threads)", column((r) => r.cpu.program), seconds);
  row("CPU of the program's main thread", column((r) => r.cpu.programMain), seconds);
  row("CPU of the web process (all threads)", column((r) => r.cpu.web), seconds);
  row("CPU of the web process's main thread", column((r) => r.cpu.webMain), seconds);
} catch (error) {
  console.error(`window_tree: ${error.stack ?? error}`);
  process.exitCode = 1;
} finally {
  await stop();
}
