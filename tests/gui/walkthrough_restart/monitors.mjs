// Monitors as the user makes them: a monitor group created in the monitors view, nodes added from the browser
// view's detail pane, monitoring started on a row, and the rows read back.
import { waitFor } from "../webdriver.mjs";
import { ENTER } from "./page.mjs";
import { showView } from "./sidebar.mjs";

const BROWSER = `[data-view="browser"]`;
const MONITORS = `[data-view="monitors"]`;
const OBJECTS = "ns=0;i=85";

export async function createMonitor(page, name) {
  await showView(page, "Monitors");
  await page.clickText(`${MONITORS} .empty-state .btn`, "new monitor group");
  await page.type("#new-monitor-group-name", `${name}${ENTER}`);
  await waitFor(`the monitor "${name}"`, async () => (await page.texts(`${MONITORS} .view-header .path`))[0]?.endsWith(` · ${name}`));
}

// Opens `folder` under Objects in the browser tree, selects the node and adds it to the active monitor.
export async function addFromBrowser(page, folder, nodeId) {
  await showView(page, "Browser");
  const clickTreeRow = (path, twist) =>
    waitFor(`the tree row ${path}`, () =>
      page.session.script(
        `const row = document.querySelector(arguments[0] + ' .tree-row[data-path="' + CSS.escape(arguments[1]) + '"]');
         if (!row) return false;
         if (arguments[2] === null) row.click();
         else if (row.querySelector(".tree-twist").textContent === arguments[2]) row.querySelector(".tree-twist").click();
         return true;`,
        [BROWSER, path, twist],
      ),
    );
  await clickTreeRow(`${OBJECTS}/${folder}`, "+");
  await clickTreeRow(`${OBJECTS}/${folder}/${nodeId}`, null);
  await waitFor(`the details of ${nodeId}`, async () =>
    (await page.texts(`${BROWSER} .detail-pane .detail-val`)).includes(nodeId));
  await page.clickText(`${BROWSER} .detail-pane .btn-primary`, "+ add to monitors");
  await waitFor(`${nodeId} to be in monitors`, async () =>
    (await page.texts(`${BROWSER} .detail-pane .badge.green`)).includes("\u25C9 in monitors"));
}

// The rows of the monitor shown, in table order.
export const monitorRows = (page) =>
  page.session.script(
    `return [...document.querySelectorAll(arguments[0] + " tr[data-row-id]")].map((row) => {
       const toggle = row.cells[0].querySelector("button");
       return { nodeId: row.querySelector(".cell-id").textContent, value: row.cells[4].textContent,
                toggle: toggle.getAttribute("aria-label"), title: toggle.title, live: toggle.classList.contains("on") };
     });`,
    [MONITORS],
  );

export const monitorShown = async (page) => (await page.texts(`${MONITORS} .view-header .path`))[0] ?? null;

// A click on the row's monitoring toggle ("start monitoring" / "stop monitoring").
export const toggleRow = (page, nodeId) =>
  waitFor(`the monitoring toggle of ${nodeId}`, () =>
    page.session.script(
      `const row = [...document.querySelectorAll(arguments[0] + " tr[data-row-id]")]
         .find((r) => r.querySelector(".cell-id").textContent === arguments[1]);
       const button = row?.cells[0].querySelector("button:not([disabled])");
       button?.click();
       return Boolean(button);`,
      [MONITORS, nodeId],
    ),
  );

// Waits until the row's value is a number that then moves on: the node is live.
export async function valuesMoveOn(page, nodeId, timeoutMs = 30000) {
  const valueOf = async () => Number((await monitorRows(page)).find((row) => row.nodeId === nodeId)?.value);
  const first = await waitFor(`a value in the row of ${nodeId}`, async () => {
    const value = await valueOf();
    return Number.isInteger(value) ? { value } : null;
  }, timeoutMs);
  await waitFor(`the value of ${nodeId} to move on from ${first.value}`, async () => (await valueOf()) > first.value, timeoutMs);
}
