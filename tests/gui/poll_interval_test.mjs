// GUI test of a poll interval changed while the program waits out a long one: in polling mode with the longest
// interval (five minutes) a changing variable shows its first value and then holds it; 500 ms typed into the
// settings' Poll interval field ("Changes apply immediately") brings new values within seconds, not after the five
// minutes. Keeps a screenshot of the view. Usage: node poll_interval_test.mjs PATH_TO_PROGRAM SCREENSHOT_PATH
// (inside with_display.sh).
import assert from "node:assert/strict";
import { CLEAR_FIELD, ENTER, runPeerPageTest, saveNodesInMonitor } from "./peer_page.mjs";
import { sleep, waitFor } from "./webdriver.mjs";

const [program, screenshotPath] = process.argv.slice(2);
assert.ok(program && screenshotPath, "usage: poll_interval_test.mjs PROGRAM SCREENSHOT_PATH");
const MONITORS = `[data-view="monitors"]`;
const FAST = "ns=2;s=Monitoring.Fast.0000";

// The node is live by subscription, with the longest poll interval stored for when polling starts.
const setUp = async (page, connection) => {
  await saveNodesInMonitor(page, connection, "polled", [[FAST, "Int32"]]);
  for (const node of await page.invoke("list_saved_nodes")) await page.invoke("start_monitoring", { id: node.id });
  const settings = await page.invoke("get_connection_settings");
  await page.invoke("set_connection_settings", { settings: { ...settings, monitor_mode: "subscription", poll_interval_ms: 300000 } });
};

const check = async (page) => {
  const session = page.session();
  const shown = () =>
    session.script(
      `const row = [...document.querySelectorAll(arguments[0] + " tr[data-row-id]")]
         .find((r) => r.querySelector(".cell-id").textContent === arguments[1]);
       return row ? Number.parseInt(row.cells[4].textContent, 10) : null;`,
      [MONITORS, FAST],
    );
  await waitFor("a value by subscription", async () => Number.isInteger(await shown()));

  // Polling chosen in the settings: the polling task reads at once, and its next cycle is five minutes away.
  await page.click(`.sidebar button[aria-label="Settings"]`);
  await page.click(`.settings-modal .select[title="Monitor mode"]`);
  await waitFor("the Polling option", () =>
    session.script(
      `const option = [...document.querySelectorAll(".select-menu .select-option")].find((o) => o.textContent.includes("Polling"));
       option?.click();
       return option !== undefined;`,
    ),
  );
  const input = await waitFor("the Poll interval field, enabled", () =>
    session.script(
      `return [...document.querySelectorAll(".settings-modal .setting-field")]
         .find((f) => f.querySelector("label")?.textContent === "Poll interval")?.querySelector("input:not([disabled])") ?? null;`,
    ),
  );
  await sleep(1500);
  const held = await shown();
  await sleep(2000);
  assert.equal(await shown(), held, "the value held while the five minutes run");

  await session.type(input, `${CLEAR_FIELD}500${ENTER}`);
  const changedAt = Date.now();
  const next = await waitFor("a new polled value after the interval became 500 ms", async () => {
    const value = await shown();
    return Number.isInteger(value) && value !== held ? { value } : null;
  }, 10000);
  const seconds = (Date.now() - changedAt) / 1000;
  page.screenshot(screenshotPath);
  return `held ${held} at 300,000 ms; ${next.value} ${seconds.toFixed(1)} s after 500 ms was set`;
};

await runPeerPageTest("poll-interval", "Monitors", check, setUp);
