// GUI test of the browser view in the real program against the OPC UA test peer: the 5,000 children of one
// folder appear in the tree and each one's twist settles once it is probed, a node whose string id holds "/" and "#" is shown as the node it is (not taken for an
// array element), read variables show their values, an array of structures opens into elements whose fields are
// shown, and a node is added to the connection's monitor. Keeps a screenshot of the view.
// Usage: node browser_view_test.mjs PATH_TO_PROGRAM SCREENSHOT_PATH (inside with_display.sh).
import assert from "node:assert/strict";
import { runPeerPageTest } from "./peer_page.mjs";
import { waitFor } from "./webdriver.mjs";

const [program, screenshotPath] = process.argv.slice(2);
assert.ok(program && screenshotPath, "usage: browser_view_test.mjs PROGRAM SCREENSHOT_PATH");
const BROWSER = `[data-view="browser"]`;
const MONITORS = `[data-view="monitors"]`;
const OBJECTS = "ns=0;i=85";

await runPeerPageTest("browser", "Browser", async (page, connection) => {
  const session = page.session();

  // Clicks the tree row of a node ("select"), or its twist when that shows "+" ("open") or "−" ("close").
  const TWIST_OF = { open: "+", close: "\u2212" };
  const clickRow = (nodeId, action = "select") =>
    waitFor(`the tree row of ${nodeId}`, () =>
      session.script(
        `const row = [...document.querySelectorAll(arguments[0] + " .tree-row")].find((r) => r.title === arguments[1]);
         if (!row) return false;
         const twist = row.querySelector(".tree-twist");
         if (arguments[2] === null) row.click();
         else if (twist.textContent === arguments[2]) twist.click();
         return true;`,
        [BROWSER, nodeId, TWIST_OF[action] ?? null],
      ),
    );
  // The names of the rows under a path, in tree order.
  const rowNamesUnder = (path) =>
    session.script(
      `return [...document.querySelectorAll(arguments[0] + " .tree-row")]
         .filter((r) => r.dataset.path.startsWith(arguments[1] + "/"))
         .map((r) => r.querySelector(".tree-name").textContent);`,
      [BROWSER, path],
    );
  const detail = () =>
    session.script(
      `const pane = document.querySelector(arguments[0] + " .detail-pane");
       const text = (css) => pane.querySelector(css)?.textContent ?? null;
       const cells = Object.fromEntries([...pane.querySelectorAll(".detail-cell")].map((c) =>
         [c.querySelector(".detail-key").textContent, c.querySelector(".detail-val").textContent]));
       return { heading: text("h2"), value: text(".value-text"), cells,
                loading: pane.querySelector(".detail.loading") !== null, error: text(".red") };`,
      [BROWSER],
    );
  const detailOf = (heading) =>
    waitFor(`the details of ${heading}`, async () => {
      const shown = await detail();
      return shown.heading === heading && !shown.loading ? shown : null;
    });

  // Walks the tree pane from top to bottom, a pane's height at a time (40 steps per script), and gives the rows
  // under a path in tree order with their place and twist: a long list draws only the rows near the visible part.
  const rowsThroughout = async (path) => {
    const seen = new Map();
    for (let from = 0; from !== null; ) {
      const part = await session.asyncScript(
        `const [browser, path, from, done] = arguments;
         const pane = document.querySelector(browser + " .tree-pane .pane-body");
         const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
         (async () => {
           const rows = [];
           let top = from;
           for (let step = 0; step < 40; step++, top += Math.max(1, pane.clientHeight - 24)) {
             pane.scrollTop = top;
             await frame();
             for (const r of pane.querySelectorAll(".tree-row")) {
               if (!r.dataset.path.startsWith(path + "/")) continue;
               rows.push({ path: r.dataset.path, name: r.querySelector(".tree-name").textContent,
                 twist: r.querySelector(".tree-twist").textContent,
                 y: r.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop });
             }
             if (pane.scrollTop + pane.clientHeight >= pane.scrollHeight) {
               pane.scrollTop = 0;
               done({ rows, next: null });
               return;
             }
           }
           done({ rows, next: top });
         })();`,
        [BROWSER, path, from],
      );
      for (const r of part.rows) if (!seen.has(r.path)) seen.set(r.path, r);
      from = part.next;
    }
    return [...seen.values()].sort((a, b) => a.y - b.y);
  };

  // the 5,000 children of Big, in their order, none twice, each at its own place
  await clickRow("ns=2;s=Big", "open");
  const bigPath = `${OBJECTS}/ns=2;s=Big`;
  await waitFor("the first rows of Big", async () => (await rowNamesUnder(bigPath)).length > 0 || null, 30000);
  // every child is probed, and as none has children of its own, every twist settles to none
  const big = await waitFor("every twist under Big to settle", async () => {
    const rows = await rowsThroughout(bigPath);
    return rows.length === 5000 && rows.every((r) => r.twist === "") ? rows : null;
  }, 60000);
  const names = big.map((r) => r.name);
  assert.deepEqual([names[0], names[42], names[4999]], ["0000", "0042", "4999"]);
  assert.equal(new Set(names).size, 5000);
  assert.ok(big.every((r, i) => i === 0 || r.y - big[i - 1].y === big[1].y - big[0].y), "rows evenly spaced");
  await clickRow("ns=2;s=Big", "close");

  // "/" and "#" in a string node id: the row's path cannot be split at "/", and "#1" is no array element
  const strangeId = "ns=2;s=NodeAccess/Path#1";
  await clickRow("ns=2;s=NodeAccess", "open");
  await clickRow(strangeId);
  const strange = await detailOf("Path#1");
  assert.equal(strange.value, "7");
  assert.equal(strange.cells["node id"], strangeId);
  assert.equal(strange.cells["data type"], "Int32");

  // read variables: a text beyond ASCII and a structure
  await clickRow("ns=2;s=Scalars", "open");
  await clickRow("ns=2;s=Scalars.String");
  assert.equal((await detailOf("String")).value, "Grüße, 世界");
  await clickRow("ns=2;s=Structures", "open");
  await clickRow("ns=2;s=Structures.Point");
  // a structure's body is shown as its bytes, behind the id of its encoding
  assert.equal(
    (await detailOf("Point")).value,
    "<ns=2;i=5001> 00 00 00 00 00 00 f8 3f 00 00 00 00 00 00 02 c0 06 00 00 00 6f 72 69 67 69 6e (26 bytes)",
  );

  // an array of structures opens into one row per element; an element shows its fields
  const arrayId = "ns=2;s=Structures.PointArray";
  await clickRow(arrayId, "open");
  const arrayPath = `${OBJECTS}/ns=2;s=Structures/${arrayId}`;
  const elements = await waitFor("the element rows", async () => {
    const names = await rowNamesUnder(arrayPath);
    return names.length === 3 ? names : null;
  });
  assert.deepEqual(elements.map((name) => name.slice(0, 4)), ["[0] ", "[1] ", "[2] "]);
  await clickRow(`${arrayId}#2`);
  await detailOf("[2]");
  const fields = await session.script(
    `return [...document.querySelectorAll(arguments[0] + " .decoded-field")].map((f) =>
       [f.querySelector(".decoded-field-name").textContent, f.querySelector(".decoded-field-val").textContent]);`,
    [BROWSER],
  );
  assert.deepEqual(fields, [
    ["X", "-3.75"],
    ["Y", "1000000"],
    ["Label", "C"],
  ]);
  page.screenshot(screenshotPath);

  // adding a node: the connection's monitor holds it, and the monitors view lists it
  await clickRow(strangeId);
  await detailOf("Path#1");
  await page.click(`${BROWSER} .detail-pane .btn-primary`);
  await waitFor("the node to show in monitors", async () =>
    (await page.texts(`${BROWSER} .detail-pane .badge.green`)).includes("\u25C9 in monitors"));
  const saved = await page.invoke("list_saved_nodes");
  assert.deepEqual(
    saved.map((node) => [node.connection_id, node.node_id, node.data_type]),
    [[connection.id, strangeId, "Int32"]],
  );
  await page.activate(connection, "Monitors");
  await waitFor("the row in the monitors view", async () =>
    (await page.texts(`${MONITORS} tr[data-row-id] .cell-id`)).includes(strangeId));
  assert.deepEqual(await page.texts(`${BROWSER} .view-body > .red`), []);
  return "a folder of 5,000 probed, an id with / and #, values, structure elements and an added node";
});
