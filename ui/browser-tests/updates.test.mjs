// Browser test of the update banner in the built page: an available release,
// "Update now", the back end's "update-progress" events moving the bar, and a
// failed install, all against the shared fake back end.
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

const available = {
  current_version: "0.2.0",
  latest_version: "0.3.0",
  has_update: true,
  status: "update-available",
  notes: null,
  published_at: null,
  release_url: null,
  assets: [],
  error: null,
};

/** What the banner shows: its text, the fill's width in pixels against the track's, and the right side. */
const bannerState = (page) =>
  page.evaluate(() => {
    const fill = document.querySelector(".update-progress-fill");
    const track = document.querySelector(".update-progress");
    return {
      text: document.querySelector(".update-banner-text")?.textContent ?? null,
      fill: fill && track ? Math.round((fill.getBoundingClientRect().width / track.getBoundingClientRect().width) * 100) : null,
      right: document.querySelector(".update-banner-pct")?.textContent ?? null,
      pulsing: fill ? getComputedStyle(fill).animationName : null,
    };
  });

describe("update banner", () => {
  it("follows update-progress events from the first percent to the failed install", async () => {
    const { page, problems } = await openPage(browser.context, server.url, fakeScript, { updateInfo: available });
    await page.waitForSelector(".update-banner");
    assert.equal(await page.textContent(".update-banner-text"), "Update available: v0.3");
    // The install stays pending until the page below settles it.
    await page.evaluate(() => {
      window.__QM_FAKE__.setCommands({
        install_update: () => new Promise((_resolve, reject) => (window.__failInstall = reject)),
      });
    });
    await page.click("text=Update now");
    await page.waitForFunction(() => window.__QM_FAKE__.listenerCount("update-progress") === 1);

    const emit = (payload) => page.evaluate((p) => window.__QM_FAKE__.emit("update-progress", p), payload);
    await emit({ phase: "downloading", percent: 42, downloaded: 42, total: 100 });
    // the fill's width is animated by the style sheet: wait until it has arrived
    await page.waitForFunction(() => {
      const fill = document.querySelector(".update-progress-fill").getBoundingClientRect().width;
      return Math.abs(fill / document.querySelector(".update-progress").getBoundingClientRect().width - 0.42) < 0.002;
    });
    assert.deepEqual(await bannerState(page), { text: "Updating to v0.3…", fill: 42, right: "42%", pulsing: "none" });

    await emit({ phase: "installing", percent: 100, downloaded: null, total: null });
    await page.waitForSelector(".update-progress-fill.indeterminate");
    const installing = await bannerState(page);
    assert.equal(installing.right, "installing…");
    assert.equal(installing.pulsing, "update-indeterminate");

    await page.evaluate(() => window.__failInstall("failed to launch the installer: No such file or directory"));
    await page.waitForSelector(".update-banner-text--error");
    assert.equal(
      await page.textContent(".update-banner-text"),
      "Update failed: failed to launch the installer: No such file or directory",
    );
    assert.deepEqual(await page.$$eval(".update-banner button", (b) => b.map((x) => x.textContent)), ["Retry", "×"]);
    assert.deepEqual(problems, { consoleErrors: ["installUpdate failed failed to launch the installer: No such file or directory"], cspViolations: [], pageErrors: [] });
    await page.close();
  });
});
