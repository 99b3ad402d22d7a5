// Browser tests of the browser view: what needs real layout and real input —
// the split divider, scrolling a find match into view, value overflow and the
// full-value dialog, and the clipboard fallback — against the shared fake back
// end with a small address space added.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { buildAddressSpaceScripts, chooseServer, openWithAddressSpace } from "./addressSpacePage.mjs";
import { launchBrowser, startServer } from "./harness.mjs";

let server;
let browser;
let scripts;

before(async () => {
  [server, browser, scripts] = await Promise.all([startServer(), launchBrowser(), buildAddressSpaceScripts()]);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const OBJECTS = "ns=0;i=85";
const LONG = "ns=2;s=Long";
const SHORT = "ns=2;s=Short";
const bigChildren = Array.from({ length: 300 }, (_, i) => `ns=2;i=${1000 + i}`);
const space = {
  [OBJECTS]: { children: [LONG, SHORT, "ns=2;s=Big"] },
  [LONG]: {
    browse_name: "Long",
    node_class: "Variable",
    details: { data_type: "Double", value: Array.from({ length: 600 }, (_, i) => i * 1.5) },
  },
  [SHORT]: { browse_name: "Short", node_class: "Variable", details: { data_type: "Int32", value: 7 } },
  "ns=2;s=Big": { browse_name: "Big", children: bigChildren },
  ...Object.fromEntries(bigChildren.map((id, i) => [id, { browse_name: `Item ${i}` }])),
};

async function openBrowserView(storage = {}) {
  const opened = await openWithAddressSpace(browser.context, server.url, scripts, space, storage);
  await showBrowser(opened.page);
  return opened;
}

async function showBrowser(page) {
  await chooseServer(page);
  await page.waitForSelector(`.tree-row[data-path="${OBJECTS}/${LONG}"]`);
}

const treeWidth = (page) => page.$eval(".tree-pane", (p) => p.style.width);
const treeRow = (page, path) => page.locator(`.tree-row[data-path="${path}"]`);

describe("browser view split", () => {
  it("drags within 20 and 80 %, resets on double click, nudges with the keys and keeps the value across a reload", async () => {
    const { page, pageErrors } = await openBrowserView({ "qm.split.leftPct": "30" });
    assert.equal(await treeWidth(page), "30%");
    const area = await page.locator(".browser-split").boundingBox();
    const divider = await page.locator(".split-divider").boundingBox();
    const y = divider.y + divider.height / 2;
    await page.mouse.move(divider.x + divider.width / 2, y);
    await page.mouse.down();
    assert.equal(await page.evaluate(() => document.body.style.cursor), "col-resize");
    await page.mouse.move(area.x + area.width * 0.6, y);
    assert.ok(Math.abs(parseFloat(await treeWidth(page)) - 60) < 0.2, await treeWidth(page));
    await page.mouse.move(area.x + area.width + 50, y);
    assert.equal(await treeWidth(page), "80%");
    await page.mouse.move(0, y);
    assert.equal(await treeWidth(page), "20%");
    await page.mouse.up();
    assert.equal(await page.evaluate(() => document.body.style.cursor), "");
    // the panes keep their minimum widths from the style sheet
    assert.ok((await page.locator(".tree-pane").boundingBox()).width >= 200);
    await page.dblclick(".split-divider");
    assert.equal(await treeWidth(page), "42%");
    await page.focus(".split-divider");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Shift+ArrowLeft");
    assert.equal(await treeWidth(page), "38%");
    await page.reload();
    await showBrowser(page);
    assert.equal(await treeWidth(page), "38%");
    assert.equal(await page.evaluate(() => localStorage.getItem("qm.split.leftPct")), "38");
    assert.deepEqual(pageErrors, []);
    await page.close();
  });
});

describe("browser view find", () => {
  it("scrolls the match into view", async () => {
    const { page } = await openBrowserView();
    await treeRow(page, `${OBJECTS}/ns=2;s=Big`).locator(".tree-twist").click();
    await page.waitForSelector(`.tree-row[data-path="${OBJECTS}/ns=2;s=Big/ns=2;i=1000"]`);
    const target = `${OBJECTS}/ns=2;s=Big/ns=2;i=1250`;
    // rows sit on fractional pixels, so a row flush with the pane's edge may pass it by less than one pixel; a long
    // list draws only the rows near the view, so the match may not be drawn at all before it is found
    const inView = () =>
      page.evaluate((path) => {
        const drawn = [...document.querySelectorAll(".tree-row")].find((r) => r.dataset.path === path);
        if (!drawn) return false;
        const row = drawn.getBoundingClientRect();
        const pane = document.querySelector(".tree-pane .pane-body").getBoundingClientRect();
        return row.top >= pane.top - 1 && row.bottom <= pane.bottom + 1;
      }, target);
    assert.equal(await inView(), false);
    await page.getByLabel("find nodes").fill("item 250");
    await page.keyboard.press("Enter");
    await page.waitForFunction((path) => document.querySelector(".tree-row.selected")?.dataset.path === path, target);
    // the scroll is smooth: wait for it to end in view
    for (let tries = 0; !(await inView()); tries++) {
      assert.ok(tries < 50, "the match never came into view");
      await page.waitForTimeout(100);
    }
    assert.equal(await page.locator(".tree-row.selected .tree-hl").textContent(), "Item 250");
    await page.close();
  });
});

describe("browser view node detail", () => {
  it("offers the full value only when the value does not fit, and Escape closes the dialog", async () => {
    const { page } = await openBrowserView();
    await treeRow(page, `${OBJECTS}/${SHORT}`).click();
    await page.waitForFunction(() => document.querySelector(".value-text")?.textContent === "7");
    assert.equal(await page.locator(".value-more").count(), 0);
    await treeRow(page, `${OBJECTS}/${LONG}`).click();
    await page.waitForSelector(".value-more");
    assert.ok((await page.locator(".value-block").boundingBox()).height <= 180);
    await page.click(".value-more");
    assert.equal(await page.textContent(".modal-title"), "value · Long");
    const full = await page.textContent(".full-value");
    assert.equal(full, JSON.stringify(space[LONG].details.value, null, 2));
    await page.mouse.click(5, 5);
    assert.equal(await page.locator(".full-value").count(), 1);
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".full-value").count(), 0);
    await page.close();
  });

  it("copies the node id through the web view's clipboard when the shell refuses", async () => {
    await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.url });
    const { page } = await openBrowserView();
    await treeRow(page, `${OBJECTS}/${SHORT}`).click();
    await page.waitForSelector(".value-text");
    await page.click('button[aria-label="copy node id"]');
    await page.waitForSelector('button[aria-label="copy node id"].copied');
    assert.equal(await page.getAttribute('button[aria-label="copy node id"]', "title"), "copied");
    assert.equal(await page.evaluate(() => window.__QM_FAKE__.callsOf("plugin:clipboard-manager|write_text").length), 1);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), SHORT);
    await page.waitForSelector('button[aria-label="copy node id"]:not(.copied)', { timeout: 3000 });
    await page.close();
  });
});
