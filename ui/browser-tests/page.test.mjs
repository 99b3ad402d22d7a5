// Browser tests of the built page: start order, sidebar, settings dialog,
// zoom keys, all against the shared fake back end.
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

const conn = (id, fields = {}) => ({
  id,
  name: `server ${id}`,
  group: "",
  url: `opc.tcp://127.0.0.1:4840/${id}`,
  endpoint_url: `opc.tcp://127.0.0.1:4840/${id}`,
  security_policy: "http://opcfoundation.org/UA/SecurityPolicy#None",
  security_mode: "None",
  username: "",
  has_password: false,
  status: "disconnected",
  connected: false,
  pinned: false,
  ...fields,
});

const fakeLog = (page) => page.evaluate(() => window.__QM_FAKE__.log);
const fakeCalls = (page, cmd) => page.evaluate((c) => window.__QM_FAKE__.callsOf(c), cmd);
const ready = (page) => page.waitForSelector('#app-info[data-state="ready"]');

describe("start", () => {
  // The order of the start-up calls is checked in the component tests (App.test.tsx); here what only a real
  // browser shows: the built bundle starts under the strict policy, with the style sheet applied.
  it("resets the zoom, subscribes, and runs under the strict policy without errors", async () => {
    const { page, problems, csp } = await openPage(browser.context, server.url, fakeScript);
    await ready(page);
    await page.waitForFunction(() => window.__QM_FAKE__.listenerCount("data-change") === 1);
    const log = (await fakeLog(page)).map((l) => l.replace(/ \d+$/, ""));
    assert.equal(log[0], "invoke plugin:webview|set_webview_zoom");
    assert.deepEqual(await fakeCalls(page, "plugin:webview|set_webview_zoom"), [{ label: "main", value: 1 }]);
    // the dark theme is applied from the style sheet, and the window's corners stay clear
    const look = await page.evaluate(() => ({
      app: getComputedStyle(document.querySelector(".app")).backgroundColor,
      sidebar: getComputedStyle(document.querySelector(".sidebar")).backgroundColor,
      body: getComputedStyle(document.body).backgroundColor,
      radius: getComputedStyle(document.querySelector(".app")).borderTopLeftRadius,
      icon: document.querySelector(".titlebar-icon").naturalWidth,
    }));
    assert.deepEqual(look, { app: "rgb(10, 14, 20)", sidebar: "rgb(7, 10, 15)", body: "rgba(0, 0, 0, 0)", radius: "6px", icon: 64 });
    assert.deepEqual(await csp(), []);
    assert.deepEqual(problems, { consoleErrors: [], cspViolations: [], pageErrors: [] });
    await page.close();
  });

  it("applies a stored accent before the first paint and ignores a malformed dialog size", async () => {
    const { page, problems } = await openPage(browser.context, server.url, fakeScript, {}, {
      "qm.accent": "orange",
      "qm.dialogSize.settings": "null",
    });
    await ready(page);
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--green").trim()), "#db6d28");
    await page.click(".sidebar-settings .nav-item");
    await page.waitForSelector(".settings-modal");
    assert.deepEqual(problems.pageErrors, []);
    await page.close();
  });
});

describe("sidebar", () => {
  it("lists pinned and connected servers, connects one, and chooses one", async () => {
    const scenario = {
      connections: [
        conn("a", { name: "press line", pinned: true, status: "error: BadTimeout: gone" }),
        conn("b", { name: "hidden" }),
        conn("c", { name: "<b>boiler</b>", connected: true, status: "connected" }),
      ],
    };
    const { page } = await openPage(browser.context, server.url, fakeScript, scenario);
    await page.waitForSelector(".conn-item");
    const entries = () =>
      page.$$eval(".conn-item", (items) => items.map((i) => [i.querySelector(".conn-name").textContent, i.querySelector(".status-dot").className]));
    assert.deepEqual(await entries(), [
      ["press line", "status-dot error"],
      ["<b>boiler</b>", "status-dot on"],
    ]);
    assert.equal(await page.textContent(".sidebar-footer"), "opc ua client1 up");
    // the toggle shows only while the entry is hovered
    const toggle = page.locator(".conn-item").first().locator(".conn-toggle");
    assert.equal(await toggle.evaluate((t) => getComputedStyle(t).opacity), "0");
    await page.locator(".conn-item").first().hover();
    await toggle.click();
    await page.waitForFunction(() => document.querySelectorAll(".status-dot.on").length === 2);
    assert.equal(await page.textContent(".sidebar-footer"), "opc ua client2 up");
    assert.equal(await page.getAttribute(".view-keep.on", "data-view"), "servers");
    await page.locator(".conn-item .conn-name").nth(1).click();
    assert.equal(await page.getAttribute(".view-keep.on", "data-view"), "browser");
    assert.equal(await page.locator(".view-keep").evaluateAll((v) => v.filter((x) => getComputedStyle(x).display !== "none").length), 1);
    await page.click(".nav-item >> text=Monitors");
    assert.equal(await page.getAttribute(".view-keep.on", "data-view"), "monitors");
    await page.close();
  });
});

describe("settings dialog", () => {
  it("commits clamped settings, switches the mode, recolours and remembers its size", async () => {
    const { page, problems, csp } = await openPage(browser.context, server.url, fakeScript);
    await ready(page);
    await page.click("#app-info");
    assert.equal(await page.textContent(".settings-content-title"), "About");
    await page.waitForFunction(() => document.querySelector(".about-row-value").textContent === "0.2");
    assert.match(await page.textContent(".about-list"), /com\.vorlandindustries\.quillmarden/);
    await page.click(".settings-nav-item >> text=General");

    await page.getByLabel("Connect timeout", { exact: true }).fill("0");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__QM_FAKE__.callsOf("set_connection_settings").length === 1);
    assert.equal((await fakeCalls(page, "set_connection_settings"))[0].settings.connect_timeout_secs, 5);
    assert.equal(await page.getByLabel("Connect timeout", { exact: true }).inputValue(), "5");

    const poll = page.getByLabel("Poll interval", { exact: true });
    assert.equal(await poll.isDisabled(), true);
    // Bring the select into view and let a frame pass first: the menu closes on a scroll of the dialog that
    // arrives 250 ms or more after it opened, and a loaded machine can deliver the scroll of the click that late.
    const modeSelect = page.locator('button.select[title="Monitor mode"]');
    await modeSelect.scrollIntoViewIfNeeded();
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await modeSelect.click();
    await page.click(".select-menu .select-option >> text=Polling");
    await page.waitForFunction(() => window.__QM_FAKE__.callsOf("set_connection_settings").length === 2);
    assert.equal(await poll.isDisabled(), false);

    await page.click('button[aria-label="accent color: Cyan"]');
    assert.equal(await page.evaluate(() => localStorage.getItem("qm.accent")), "cyan");
    // the accent follows the choice (after the .12s colour transition); the written-out green border does not
    await page.waitForFunction(() => getComputedStyle(document.querySelector(".nav-item.active")).backgroundColor === "rgba(86, 212, 221, 0.16)");
    const active = await page.evaluate(() => {
      const s = getComputedStyle(document.querySelector(".nav-item.active"));
      return [getComputedStyle(document.querySelector(".titlebar-title-accent")).color, s.backgroundColor, s.borderTopColor];
    });
    assert.deepEqual(active, ["rgb(86, 212, 221)", "rgba(86, 212, 221, 0.16)", "rgba(63, 185, 80, 0.25)"]);

    // drag the grip: the size is stored in whole pixels and restored at the next opening
    const grip = await page.locator(".dialog-grip").boundingBox();
    await page.mouse.move(grip.x + 8, grip.y + 8);
    await page.mouse.down();
    await page.mouse.move(grip.x + 68, grip.y + 48, { steps: 4 });
    await page.mouse.up();
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("qm.dialogSize.settings")));
    assert.deepEqual(stored, { w: 620, h: 440 });
    await page.click('button[aria-label="close"]');
    assert.equal(await page.locator(".settings-modal").count(), 0);
    await page.click(".sidebar-settings .nav-item");
    assert.equal(await page.locator(".settings-modal").evaluate((m) => m.getBoundingClientRect().width), 620);
    // inline sizes, menu positions and swatch colours go through the style object, which the policy allows
    assert.deepEqual(await csp(), []);
    assert.deepEqual(problems, { consoleErrors: [], cspViolations: [], pageErrors: [] });
    await page.close();
  });
});

describe("zoom keys", () => {
  it("zooms with Ctrl and =, + and -, resets with Ctrl+0 or the chip, and leaves plain keys to inputs", async () => {
    const { page } = await openPage(browser.context, server.url, fakeScript);
    await ready(page);
    await page.keyboard.press("Control+Equal");
    await page.keyboard.press("Control+Shift+Equal");
    assert.equal(await page.textContent(".zoom-chip"), "120%");
    await page.keyboard.press("Control+NumpadSubtract");
    assert.equal(await page.textContent(".zoom-chip"), "110%");
    await page.keyboard.press("Control+Digit0");
    assert.equal(await page.locator(".zoom-chip").count(), 0);
    for (let i = 0; i < 7; i += 1) await page.keyboard.press("Control+Minus");
    assert.equal(await page.textContent(".zoom-chip"), "50%");
    await page.click(".zoom-chip");
    assert.equal(await page.locator(".zoom-chip").count(), 0);
    const values = (await fakeCalls(page, "plugin:webview|set_webview_zoom")).map((p) => p.value);
    assert.deepEqual(values, [1, 1.1, 1.2, 1.1, 1, 0.9, 0.8, 0.7, 0.6, 0.5, 0.5, 0.5, 1]);

    await page.click(".sidebar-settings .nav-item");
    const input = page.getByLabel("Connect retries", { exact: true });
    await input.fill("");
    await input.press("0");
    await input.press("Equal");
    assert.equal(await input.inputValue(), "0");
    assert.equal(await page.locator(".zoom-chip").count(), 0);
    await page.close();
  });

  it("marks the title bar as a deep drag region and the edge zones as no-drag", async () => {
    const { page } = await openPage(browser.context, server.url, fakeScript);
    await ready(page);
    assert.equal(await page.getAttribute("header.titlebar", "data-qm-drag-region"), "deep");
    const zones = await page.$$eval(".wrc", (z) => z.map((x) => [x.className, x.dataset.qmDragRegion, getComputedStyle(x).cursor]));
    assert.deepEqual(zones, [
      ["wrc wrc-top", "false", "ns-resize"],
      ["wrc wrc-bottom", "false", "ns-resize"],
      ["wrc wrc-left", "false", "ew-resize"],
      ["wrc wrc-right", "false", "ew-resize"],
      ["wrc wrc-tl", "false", "nwse-resize"],
      ["wrc wrc-tr", "false", "nesw-resize"],
      ["wrc wrc-bl", "false", "nesw-resize"],
      ["wrc wrc-br", "false", "nwse-resize"],
    ]);
    // a press on the title text falls through to the header
    const target = await page.evaluate(() => {
      const r = document.querySelector(".titlebar-title").getBoundingClientRect();
      return document.elementFromPoint(r.left + 5, r.top + r.height / 2).tagName;
    });
    assert.equal(target, "HEADER");
    await page.close();
  });
});
