// Browser tests of the monitors view on the built page: the value flash
// replays for every "data-change" event, and snapshots live in local storage
// across reloads.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { buildFakeScript, connectedRecord, launchBrowser, openPage, startServer } from "./harness.mjs";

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

const plant = connectedRecord("c1", { name: "plant" });
const savedNode = (id, fields = {}) => ({
  id,
  connection_id: "c1",
  monitor_id: "m1",
  node_id: `ns=2;s=${id}`,
  browse_name: `2:${id}`,
  display_name: id,
  data_type: "Int32",
  monitored: true,
  ...fields,
});
const scenario = {
  connections: [plant],
  monitors: [{ id: "m1", connection_id: "c1", name: "line-1" }],
  savedNodes: [savedNode("speed"), savedNode("blob", { data_type: "ByteString" })],
};
const snapshotKey = "qm.snapshot.m1";

async function openMonitors(storage = {}) {
  const opened = await openPage(browser.context, server.url, fakeScript, scenario, storage);
  await showMonitors(opened.page);
  return opened;
}

async function showMonitors(page) {
  await page.locator(".conn-item .conn-name", { hasText: "plant" }).click();
  await page.click(".nav-item >> text=Monitors");
  await page.waitForSelector('.view-keep.on tr[data-row-id="speed"]');
}

const snapshotTexts = (page) =>
  page.$$eval(".view-keep.on tr[data-row-id]", (rows) => rows.map((r) => r.querySelectorAll("td")[5].textContent));

describe("live values", () => {
  it("replays the 0.8 s flash for every data-change event, the same value included", async () => {
    const { page, problems } = await openMonitors();
    const cell = page.locator('tr[data-row-id="speed"] td').nth(4);
    // every animation the value cell starts is counted, with the element that ran it
    await page.evaluate(() => {
      window.__flashes = [];
      document.addEventListener("animationstart", (e) => {
        if (e.animationName === "flash") window.__flashes.push(e.target);
      });
    });
    const emit = (value) =>
      page.evaluate(
        (v) => window.__QM_FAKE__.emit("data-change", { connection_id: "c1", node_id: "ns=2;s=speed", value: v, status: "Good", source_timestamp: null }),
        value,
      );
    for (const [count, value] of [[1, 5], [2, 5], [3, null]]) {
      await emit(value);
      await page.waitForFunction((n) => window.__flashes.length === n, count);
    }
    assert.equal(await cell.locator(".cell-value").textContent(), "\u2014");
    const distinct = await page.evaluate(() => new Set(window.__flashes).size);
    const duration = await cell.locator(".cell-value").evaluate((e) => getComputedStyle(e).animationDuration);
    assert.deepEqual([distinct, duration], [3, "0.8s"]);
    assert.deepEqual(problems.pageErrors, []);
    await page.close();
  });
});

describe("long tables", () => {
  it("draws the rows near the visible part and follows scrolling", async () => {
    const many = { ...scenario, savedNodes: Array.from({ length: 400 }, (_, i) => savedNode(`v${i}`)) };
    const { page, problems } = await openPage(browser.context, server.url, fakeScript, many);
    await page.locator(".conn-item .conn-name", { hasText: "plant" }).click();
    await page.click(".nav-item >> text=Monitors");
    await page.waitForSelector('tr[data-row-id="v0"]');
    const drawn = () => page.$$eval(".view-keep.on tr[data-row-id]", (rows) => rows.map((r) => r.dataset.rowId));
    const first = await drawn();
    assert.ok(first.length > 10 && first.length < 100, `${first.length} rows drawn`);
    const body = page.locator(".view-keep.on .view-body");
    const range = await body.evaluate((b) => [b.scrollHeight, b.clientHeight]);
    await body.evaluate((b) => b.scrollTo(0, b.scrollHeight));
    await page.waitForSelector('tr[data-row-id="v399"]');
    // the spacers keep the scroll range of all rows
    assert.ok(Math.abs((await body.evaluate((b) => b.scrollHeight)) - range[0]) < 200, "scroll range kept");
    assert.ok(!(await drawn()).includes("v0"));
    assert.deepEqual(problems.pageErrors, []);
    await page.close();
  });
});

describe("snapshots", () => {
  it("a captured snapshot survives a reload", async () => {
    const { page, problems } = await openMonitors();
    await page.evaluate(() =>
      window.__QM_FAKE__.setCommands({
        read_node_values: () => [
          { node_id: "ns=2;s=speed", value: 7, status: "Good" },
          { node_id: "ns=2;s=blob", value: "AQID", status: "Good" },
        ],
      }),
    );
    await page.click('[aria-label="capture snapshot"]');
    await page.waitForFunction(() => document.querySelector(".view-keep.on .path .path-icon") !== null);
    assert.deepEqual(await snapshotTexts(page), ["7", "AQID"]);
    await page.reload();
    await showMonitors(page);
    assert.deepEqual(await snapshotTexts(page), ["7", "AQID"]);
    const stored = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), snapshotKey));
    assert.deepEqual(stored.entries.map((e) => e.text), ["7", "AQID"]);
    assert.deepEqual(problems.pageErrors, []);
    await page.close();
  });

  it("a corrupt stored snapshot shows as none and the page still works", async () => {
    for (const text of ["{not json", '{"entries":"none"}', '{"connection_id":"c1","monitor_id":"m1","captured_at":"x","entries":[7]}']) {
      const { page, problems } = await openMonitors({ [snapshotKey]: text });
      assert.deepEqual(await snapshotTexts(page), ["\u2014", "\u2014"], text);
      assert.equal(await page.getAttribute('[aria-label="upload snapshot values"]', "title"), "no snapshot captured");
      assert.deepEqual(problems.pageErrors, [], text);
      await page.close();
    }
  });
});
