// The node tree of the built page in headless Chromium against the shared
// fake back end, which answers at once: time from a click on the twist of a
// folder of 5,000 children to its first rows painted, to the twists of the
// rows in view at its top and then at its end (probed last) settled, the
// back-end calls made, and the page's script heap with the folder open.
// Medians over RUNS page loads.
import { buildAddressSpaceScripts, chooseServer, openWithAddressSpace } from "../../ui/browser-tests/addressSpacePage.mjs";
import { launchBrowser, startServer } from "../../ui/browser-tests/harness.mjs";

const RUNS = Number(process.argv[2] ?? 5);
const CHILDREN = 5000;
const OBJECTS = "ns=0;i=85";
const BIG = "ns=2;s=Big";

const children = Array.from({ length: CHILDREN }, (_, i) => `ns=2;i=${10000 + i}`);
// like the test server's folder: variables without children whose values are scalars
const space = {
  [OBJECTS]: { children: [BIG] },
  [BIG]: { browse_name: "Big", children },
  ...Object.fromEntries(children.map((id, i) => [id, { browse_name: `Var${i}`, node_class: "Variable" }])),
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measureOnce(context, url, scripts) {
  const { page } = await openWithAddressSpace(context, url, scripts, space);
  await chooseServer(page);
  const twist = `.tree-row[data-path="${OBJECTS}/${BIG}"] .tree-twist`;
  await page.waitForFunction((selector) => document.querySelector(selector)?.textContent === "+", twist);
  const before = await page.evaluate(() => window.__QM_FAKE__.calls.length);

  const figures = await page.evaluate(
    ({ selector, prefix, last }) =>
      new Promise((resolve) => {
        const start = performance.now();
        let painted = 0;
        const rowsOf = () => document.querySelectorAll(`.tree-row[data-path^="${prefix}/"]`);
        const settled = (rows) => [...rows].every((r) => r.querySelector(".tree-twist").textContent === "");
        const pane = document.querySelector(".tree-pane .pane-body");
        const watch = () => {
          const rows = rowsOf();
          if (!painted && rows.length > 0) {
            // painted: the frame after the one in which the first rows exist
            requestAnimationFrame(() => (painted = performance.now() - start));
          }
          // the list draws the rows in view: once those at its top have settled, the view goes to its end, where
          // the children probed last are
          const atEnd = rows.length > 0 && rows[rows.length - 1].dataset.path.endsWith(last);
          if (painted && settled(rows) && !atEnd) pane.scrollTop = pane.scrollHeight;
          if (painted && settled(rows) && atEnd) resolve({ painted, settled: performance.now() - start });
          else requestAnimationFrame(watch);
        };
        document.querySelector(selector).click();
        requestAnimationFrame(watch);
      }),
    { selector: twist, prefix: `${OBJECTS}/${BIG}`, last: children[CHILDREN - 1] },
  );
  const calls = await page.evaluate((from) => {
    const made = window.__QM_FAKE__.calls.slice(from);
    return {
      browse: made.filter((c) => c.cmd === "browse_node").length,
      decode: made.filter((c) => c.cmd === "decode_node_value").length,
    };
  }, before);
  const cdp = await context.newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  await cdp.detach();
  await page.close();
  return { ...figures, ...calls, heapMiB: usedSize / 2 ** 20 };
}

const [server, browser, scripts] = await Promise.all([startServer(), launchBrowser(), buildAddressSpaceScripts()]);
try {
  const runs = [];
  for (let run = 0; run < RUNS; run++) runs.push(await measureOnce(browser.context, server.url, scripts));
  const pick = (key) => runs.map((r) => r[key]);
  console.log(`runs: ${RUNS}, folder of ${CHILDREN} variables, fake back end answering at once`);
  console.log(`click to rows painted: median ${median(pick("painted")).toFixed(0)} ms (${pick("painted").map((v) => v.toFixed(0)).join(", ")})`);
  console.log(`click to every twist settled: median ${median(pick("settled")).toFixed(0)} ms (${pick("settled").map((v) => v.toFixed(0)).join(", ")})`);
  console.log(`calls: browse_node ${median(pick("browse"))}, decode_node_value ${median(pick("decode"))}`);
  console.log(`script heap with the folder open, after collection: median ${median(pick("heapMiB")).toFixed(1)} MiB`);
} finally {
  await browser.close();
  await server.close();
}
