// What the user finds when the program starts again on the same data folder, checked through the page (and the
// bridge for every stored field): groups, pins, connections, the monitor and its saved nodes with their monitored
// flags, the connection setting, the accent and the window geometry. The zoom is 100 % again at every start, and no
// stored connection is opened at start: both show disconnected until the user connects them.
import assert from "node:assert/strict";
import { monitorRows, monitorShown, valuesMoveOn } from "./monitors.mjs";
import { ACCENT, COUNTER, GROUPS, INT32, MONITOR, PLAIN, SECURE, SESSION_TIMEOUT, WINDOW } from "./scenario.mjs";
import { connectRow, serversTable, statusBecomes } from "./servers.mjs";
import { closeSettings, openSettings, paintedAccent, shownSettings } from "./settings.mjs";
import { settles } from "./page.mjs";
import { choose, showView, sidebar, toggle } from "./sidebar.mjs";
import { storedState } from "./stored.mjs";
import { layoutZoom, windowGeometry, zoomChip } from "./window.mjs";

const sortedRows = async (page) => (await monitorRows(page)).sort((a, b) => a.nodeId.localeCompare(b.nodeId));

// The servers table as the first run left it, every connection showing `status`.
export const expectedTable = (endpointUrl, status) => [
  { group: GROUPS.renamed, count: 1, rows: [{ name: PLAIN.name, url: endpointUrl, status, pin: "unpin" }] },
  { group: GROUPS.second, count: 1, rows: [{ name: SECURE.name, url: endpointUrl, status, pin: "pin" }] },
];

// The stored records equal those the first run left, and nothing is connected although both connections were
// when that run ended.
export async function assertKept(page, kept) {
  const { connected, ...stored } = await storedState(page);
  assert.deepEqual(stored, kept);
  assert.deepEqual(connected, { [PLAIN.name]: false, [SECURE.name]: false });
}

// The settings dialog shows the setting and the accent chosen in the first run, and the page paints with it.
export async function assertSettingsKept(page) {
  await openSettings(page);
  const shown = await shownSettings(page);
  await closeSettings(page);
  assert.equal(shown.fields[SESSION_TIMEOUT.label], SESSION_TIMEOUT.value);
  assert.deepEqual(shown.accent, [ACCENT.label]);
  assert.equal(await paintedAccent(page), ACCENT.color);
}

export async function afterRestart(page, { endpointUrl, kept, screenshot }) {
  assert.deepEqual(windowGeometry(), WINDOW);
  assert.equal(await zoomChip(page), null, "no zoom chip: the page starts at 100 %");
  assert.equal(await layoutZoom(page), 1);

  await settles("the servers table", () => serversTable(page), expectedTable(endpointUrl, "○ disconnected"));
  // only the pinned connection is listed, with no status dot, and nothing is up
  await settles("the sidebar", () => sidebar(page), {
    entries: [{ name: PLAIN.name, dot: "status-dot" }],
    hints: [],
    footer: "0 up",
  });
  screenshot("sidebar");
  await assertSettingsKept(page);

  // the monitor and its rows: the monitored flag waits for the connection
  await choose(page, PLAIN.name);
  await showView(page, "Monitors");
  await settles("the monitors view's header", () => monitorShown(page), `0 live · 2 saved · ${MONITOR}`);
  await settles("the monitor's rows", () => sortedRows(page), [
    { nodeId: COUNTER.nodeId, value: "—", toggle: "stop monitoring", title: "will resume when the connection is active", live: false },
    { nodeId: INT32.nodeId, value: "—", toggle: "start monitoring", title: "connection is not active", live: false },
  ]);
  // every field of every stored record, beyond what the page shows
  await assertKept(page, kept);
  // connected again from the sidebar, the monitored node goes live by itself; the other one stays off
  await toggle(page, PLAIN.name, "connect");
  await valuesMoveOn(page, COUNTER.nodeId);
  const rows = await sortedRows(page);
  assert.deepEqual(rows.map((row) => [row.nodeId, row.live]), [[COUNTER.nodeId, true], [INT32.nodeId, false]]);

  // the stored user name and password still open the secure connection
  await showView(page, "Servers");
  await connectRow(page, SECURE.name);
  await statusBecomes(page, SECURE.name, "● connected");
}
