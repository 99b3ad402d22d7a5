// Frame times and the page's CPU while the monitors view shows 1,000 live
// rows and 1,000 "data-change" events arrive every 100 ms (one per row), in
// headless Chromium on the built page with the shared fake back end. The
// events are emitted inside the page, as the shell's bridge delivers them.
// usage: node bench/page/monitors_view.mjs [SECONDS]
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { buildFakeScript, connectedRecord, launchBrowser, openPage, startServer } from "../../ui/browser-tests/harness.mjs";

const ROWS = 1000;
const PERIOD_MS = 100;
const seconds = Number(process.argv[2] ?? 10);
const ui = fileURLToPath(new URL("../../ui/", import.meta.url));

const connection = connectedRecord("c1", { name: "bench" });
const scenario = {
  connections: [connection],
  monitors: [{ id: "m1", connection_id: "c1", name: "bench" }],
  savedNodes: Array.from({ length: ROWS }, (_, i) => ({
    id: `n${i}`,
    connection_id: "c1",
    monitor_id: "m1",
    node_id: `ns=2;i=${i}`,
    browse_name: `2:Value${i}`,
    display_name: `Value${i}`,
    data_type: "Double",
    monitored: true,
  })),
};

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

execFileSync("npx", ["vite", "build", "--logLevel", "silent"], { cwd: ui, stdio: "inherit" });
const [server, browser, fakeScript] = await Promise.all([startServer(), launchBrowser(), buildFakeScript()]);
try {
  const { page } = await openPage(browser.context, server.url, fakeScript, scenario);
  await page.locator(".conn-item .conn-name").first().click();
  await page.click(".nav-item >> text=Monitors");
  await page.waitForSelector(`tr[data-row-id="n0"]`);

  const cdp = await browser.context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () =>
    Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));

  const before = await metrics();
  const frames = await page.evaluate(
    ({ rows, period, duration }) =>
      new Promise((resolve) => {
        let burst = 0;
        const emitter = setInterval(() => {
          burst += 1;
          for (let i = 0; i < rows; i++) {
            window.__QM_FAKE__.emit("data-change", {
              connection_id: "c1",
              node_id: `ns=2;i=${i}`,
              value: burst + i / 1000,
              status: "Good",
              source_timestamp: null,
            });
          }
        }, period);
        const deltas = [];
        let last = performance.now();
        const end = last + duration;
        const tick = (now) => {
          deltas.push(now - last);
          last = now;
          if (now < end) requestAnimationFrame(tick);
          else {
            clearInterval(emitter);
            resolve(deltas);
          }
        };
        requestAnimationFrame(tick);
      }),
    { rows: ROWS, period: PERIOD_MS, duration: seconds * 1000 },
  );
  const after = await metrics();
  const share = (name) => `${(((after[name] - before[name]) / seconds) * 100).toFixed(0)} %`;
  const busy = after.TaskDuration - before.TaskDuration;
  const sorted = frames.slice(1).sort((a, b) => a - b);
  console.log(
    `${ROWS} live rows, ${ROWS} events every ${PERIOD_MS} ms for ${seconds} s: ` +
      `${sorted.length} frames, frame time p50 ${percentile(sorted, 50).toFixed(1)} ms, ` +
      `p95 ${percentile(sorted, 95).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms; ` +
      `page main thread busy ${((busy / seconds) * 100).toFixed(0)} % of the time ` +
      `(script ${share("ScriptDuration")}, style ${share("RecalcStyleDuration")}, layout ${share("LayoutDuration")})`,
  );
  await page.close();
} finally {
  await browser.close();
  await server.close();
}
