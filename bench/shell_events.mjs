// Events into the real window: the shell demo program floods the page with events from a worker thread while
// the page counts them, answers one command sent at the first event, and counts animation frames; then it sends
// them at the monitoring rate (1,000 every 100 ms) while the page asks for a reply every 100 ms.
// Usage (inside tests/gui/with_display.sh): node bench/shell_events.mjs QM_SHELL_DEMO [RUNS] [EVENTS]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openSession, startDriver, waitFor } from "../tests/gui/webdriver.mjs";

const [program, runsText = "5", eventsText = "10000"] = process.argv.slice(2);
const runs = Number(runsText);
const events = Number(eventsText);

// One flood, measured in the page. Timestamps are the page's own clock, so nothing of WebDriver is counted.
const floodScript = `
  const done = arguments[arguments.length - 1];
  const count = arguments[0];
  (async () => {
    let received = 0;
    let inOrder = true;
    let frames = 0;
    let counting = true;
    let lastAt = 0;
    let echo = null;
    let finish;
    const finished = new Promise((resolve) => { finish = resolve; });
    const id = await window.__QM_IPC__.listen('demo-flood', (event) => {
      if (event.payload.n !== received) inOrder = false;
      received += 1;
      if (received === 1) {
        const sent = performance.now();
        echo = window.__QM_IPC__.invoke('echo', { probe: true })
          .then(() => ({ latency: performance.now() - sent, eventsBefore: received }));
      }
      if (received === count) {
        lastAt = performance.now();
        finish();
      }
    });
    const frame = () => {
      if (!counting) return;
      frames += 1;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const start = performance.now();
    await window.__QM_IPC__.invoke('flood', { count });
    await finished;
    counting = false;
    const reply = await echo;
    await window.__QM_IPC__.unlisten('demo-flood', id);
    const seconds = (lastAt - start) / 1000;
    return { received, inOrder, seconds, eventsPerSecond: count / seconds, frameRate: frames / seconds,
             replyLatency: reply.latency, eventsBeforeReply: reply.eventsBefore };
  })().then(done, (error) => done({ error: String(error) }));`;

// Monitoring load: `burst` events every `every` ms, while the page asks for a reply every 100 ms.
const steadyScript = `
  const done = arguments[arguments.length - 1];
  const [count, burst, every] = arguments;
  (async () => {
    let received = 0;
    let inOrder = true;
    let frames = 0;
    let counting = true;
    const latencies = [];
    let finish;
    const finished = new Promise((resolve) => { finish = resolve; });
    const id = await window.__QM_IPC__.listen('demo-flood', (event) => {
      if (event.payload.n !== received) inOrder = false;
      received += 1;
      if (received === count) finish();
    });
    const frame = () => {
      if (!counting) return;
      frames += 1;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const probe = setInterval(() => {
      const sent = performance.now();
      window.__QM_IPC__.invoke('echo', { probe: true }).then(() => latencies.push(performance.now() - sent));
    }, 100);
    const start = performance.now();
    await window.__QM_IPC__.invoke('flood', { count, burst, every_ms: every });
    await finished;
    const seconds = (performance.now() - start) / 1000;
    counting = false;
    clearInterval(probe);
    await new Promise((resolve) => setTimeout(resolve, 300));
    await window.__QM_IPC__.unlisten('demo-flood', id);
    latencies.sort((a, b) => a - b);
    return { received, inOrder, seconds, frameRate: frames / seconds, replies: latencies.length,
             replyMedian: latencies[Math.floor((latencies.length - 1) / 2)], replyMax: latencies.at(-1) };
  })().then(done, (error) => done({ error: String(error) }));`;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};

const dataHome = mkdtempSync(join(tmpdir(), "qm-bench-events-"));
const driver = await startDriver({ ...process.env, XDG_DATA_HOME: dataHome });
let session;
let status = 0;
try {
  session = await openSession(driver, program, ["--automation"]);
  await waitFor("the demo page", () => session.script("return !!(window.__demo && window.__demo.listenerId)"));
  const results = [];
  // The first flood warms the page's code paths up and is not counted.
  for (let run = 0; run <= runs; run += 1) {
    const result = await session.asyncScript(floodScript, [events]);
    if (result.error) throw new Error(result.error);
    if (result.received !== events || !result.inOrder) throw new Error(`events lost or out of order: ${JSON.stringify(result)}`);
    if (run === 0) continue;
    results.push(result);
    console.log(`run ${run}: ${Math.round(result.eventsPerSecond)} events/s, reply after ${result.replyLatency.toFixed(1)} ms ` +
      `(${result.eventsBeforeReply} of ${events} events before it), ${result.frameRate.toFixed(1)} frames/s`);
  }
  console.log(`median of ${runs} floods of ${events} events: ` +
    `${Math.round(median(results.map((r) => r.eventsPerSecond)))} events/s, ` +
    `reply latency ${median(results.map((r) => r.replyLatency)).toFixed(1)} ms, ` +
    `${median(results.map((r) => r.frameRate)).toFixed(1)} frames/s`);

  // 1,000 values every 100 ms for 3 s, as monitoring sends them.
  const steady = [];
  for (let run = 1; run <= 3; run += 1) {
    const result = await session.asyncScript(steadyScript, [30000, 1000, 100]);
    if (result.error) throw new Error(result.error);
    if (result.received !== 30000 || !result.inOrder) throw new Error(`events lost or out of order: ${JSON.stringify(result)}`);
    steady.push(result);
    console.log(`steady ${run}: 30000 events in ${result.seconds.toFixed(2)} s, ${result.frameRate.toFixed(1)} frames/s, ` +
      `${result.replies} replies, median ${result.replyMedian.toFixed(1)} ms, longest ${result.replyMax.toFixed(1)} ms`);
  }
  console.log(`median of 3 runs at 10,000 events/s (1,000 every 100 ms for 3 s): ` +
    `${median(steady.map((r) => r.frameRate)).toFixed(1)} frames/s, ` +
    `reply latency ${median(steady.map((r) => r.replyMedian)).toFixed(1)} ms (longest ` +
    `${median(steady.map((r) => r.replyMax)).toFixed(1)} ms)`);
} catch (error) {
  console.error(`benchmark failed: ${error.message}`);
  status = 1;
} finally {
  if (session) await session.close();
  driver.stop();
  rmSync(dataHome, { recursive: true, force: true });
}
process.exit(status);
