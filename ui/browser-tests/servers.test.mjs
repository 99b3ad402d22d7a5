// Browser tests of the servers view on the built page: real drag and drop between sections and the connection
// dialog's resize grip, against the shared fake back end.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { buildFakeScript, launchBrowser, openPage, startServer } from "./harness.mjs";

let server;
let browser;
let fakeScript;

before(async () => {
  [server, browser, fakeScript] = await Promise.all([startServer(), launchBrowser(), buildFakeScript()]);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const conn = (id, group) => ({
  id,
  name: `server ${id}`,
  group,
  url: `opc.tcp://127.0.0.1:4840/${id}`,
  endpoint_url: `opc.tcp://127.0.0.1:4840/${id}`,
  security_policy: "http://opcfoundation.org/UA/SecurityPolicy#None",
  security_mode: "None",
  username: "",
  has_password: false,
  status: "disconnected",
  connected: false,
  pinned: false,
});

const fakeCalls = (page, cmd) => page.evaluate((c) => window.__QM_FAKE__.callsOf(c), cmd);
const row = (id) => `tr[data-connection-id="${id}"]`;
const header = (key) => `tr[data-section="${key}"]`;
// the table as the user reads it: section names with counts, and connection ids
const tableText = (page) =>
  page.$$eval("tbody tr", (rows) =>
    rows.map((tr) =>
      tr.dataset.connectionId ?? [...tr.querySelectorAll(".group-header, .group-count, .group-empty-text")].map((e) => e.textContent).join(" "),
    ),
  );

// Polls with plain evaluations: while a drag runs the page paints no frames, and waitForSelector waits for one.
async function until(page, what, check, arg) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    if (await page.evaluate(check, arg)) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

async function openServers(scenario) {
  const opened = await openPage(browser.context, server.url, fakeScript, scenario);
  await opened.page.waitForSelector(row(scenario.connections[0].id));
  return opened;
}

describe("servers view", () => {
  it("moves a row onto a group header and back onto the ungrouped section shown while it is dragged", async () => {
    const { page, problems, csp } = await openServers({ connections: [conn("c1", "line 1"), conn("c2", "")], groups: ["line 1", "line 2"] });
    assert.deepEqual(await tableText(page), ["line 1 1", "c1", "line 2 0", "drag connections here", "ungrouped 1", "c2"]);

    await page.locator(row("c2")).dragTo(page.locator(header("line 2")));
    await page.waitForFunction(() => document.querySelector('tr[data-section="line 2"] .group-count').textContent === "1");
    assert.deepEqual(await fakeCalls(page, "set_connection_group"), [{ connId: "c2", group: "line 2" }]);
    // no connection is ungrouped now, so the section is gone until a drag starts
    assert.deepEqual(await tableText(page), ["line 1 1", "c1", "line 2 1", "c2"]);

    // a drag by hand: the ungrouped section appears as a drop target and lights up under the pointer
    const from = await page.locator(`${row("c1")} .drag-handle-cell`).boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 40, from.y + 10, { steps: 3 });
    await until(page, "the ungrouped section", (css) => document.querySelector(css) !== null, header("__ungrouped__"));
    const target = await page.locator(header("__ungrouped__")).boundingBox();
    await page.mouse.move(target.x + 200, target.y + target.height / 2, { steps: 5 });
    // a pointer at rest gets no dragover here: one more small move gives it one
    await page.mouse.move(target.x + 204, target.y + target.height / 2);
    await until(page, "the highlight", (css) => document.querySelector(css) !== null, `${header("__ungrouped__")}.drag-over`);
    await page.mouse.up();
    await page.waitForFunction(() => window.__QM_FAKE__.callsOf("set_connection_group").length === 2);
    assert.deepEqual((await fakeCalls(page, "set_connection_group"))[1], { connId: "c1", group: "" });
    await page.waitForFunction(() => document.querySelector('tr[data-section="__ungrouped__"] .group-count')?.textContent === "1");
    assert.deepEqual(await tableText(page), ["line 1 0", "drag connections here", "line 2 1", "c2", "ungrouped 1", "c1"]);
    assert.equal(await page.locator(".drag-over").count(), 0);
    assert.deepEqual(await csp(), []);
    assert.deepEqual(problems, { consoleErrors: [], cspViolations: [], pageErrors: [] });
    await page.close();
  });
});

describe("connection dialog", () => {
  it("resizes with its grip down to its minimum and opens at its own size again", async () => {
    const { page, problems } = await openServers({ connections: [conn("c1", "")] });
    await page.click('button[aria-label="new connection"]');
    const box = await page.locator(".modal").boundingBox();
    const grip = await page.locator(".modal .dialog-grip").boundingBox();
    await page.mouse.move(grip.x + 8, grip.y + 8);
    await page.mouse.down();
    await page.mouse.move(grip.x + 48, grip.y + 38, { steps: 4 });
    await page.mouse.up();
    let size = await page.locator(".modal").boundingBox();
    assert.deepEqual([size.width, size.height], [box.width + 40, box.height + 30]);
    // far past the minimum: it stops at 400 by 220 (the box stays centred, so the grip moved by less)
    const moved = await page.locator(".modal .dialog-grip").boundingBox();
    await page.mouse.move(moved.x + 8, moved.y + 8);
    await page.mouse.down();
    await page.mouse.move(moved.x - 900, moved.y - 900, { steps: 4 });
    await page.mouse.up();
    size = await page.locator(".modal").boundingBox();
    assert.deepEqual([size.width, size.height], [400, 220]);
    await page.click('.modal-foot button[aria-label="cancel"]');
    await page.click('button[aria-label="new connection"]');
    size = await page.locator(".modal").boundingBox();
    assert.deepEqual([size.width, size.height], [box.width, box.height]);
    assert.deepEqual(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("qm.dialogSize"))), []);
    assert.deepEqual(problems, { consoleErrors: [], cspViolations: [], pageErrors: [] });
    await page.close();
  });
});
