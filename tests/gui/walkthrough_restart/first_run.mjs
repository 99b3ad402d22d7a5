// The first run on an empty data folder, all through the page: two connections, groups (one renamed), a pin, a
// monitor with two saved nodes of which one is monitored, a connection setting and an accent, the window moved
// and resized, the page zoomed. Gives back what the program stored, as the bridge lists it (without the live
// connection state).
import assert from "node:assert/strict";
import { addFromBrowser, createMonitor, toggleRow, valuesMoveOn } from "./monitors.mjs";
import { ACCENT, COUNTER, GROUPS, INT32, MONITOR, PLAIN, SECURE, SESSION_TIMEOUT, WINDOW, ZOOM_STEPS } from "./scenario.mjs";
import { storedState } from "./stored.mjs";
import { addConnection, createGroup, moveToGroup, pin, renameGroup, statusBecomes } from "./servers.mjs";
import { chooseAccent, closeSettings, openSettings, paintedAccent, typeSetting } from "./settings.mjs";
import { choose, showView } from "./sidebar.mjs";
import { layoutZoom, placeWindow, zoomChip } from "./window.mjs";

export async function firstRun(page, { endpointUrl, geometryFile }) {
  assert.deepEqual(await page.texts(`[data-view="servers"] .empty-state .title`), ["no servers configured"]);
  for (const connection of [PLAIN, SECURE]) {
    await addConnection(page, { ...connection, endpointUrl });
    await statusBecomes(page, connection.name, "● connected");
  }

  await createGroup(page, GROUPS.first);
  await createGroup(page, GROUPS.second);
  await renameGroup(page, GROUPS.first, GROUPS.renamed);
  await moveToGroup(page, PLAIN.name, GROUPS.renamed);
  await moveToGroup(page, SECURE.name, GROUPS.second);
  await pin(page, PLAIN.name);

  await choose(page, PLAIN.name);
  await createMonitor(page, MONITOR);
  await addFromBrowser(page, COUNTER.folder, COUNTER.nodeId);
  await addFromBrowser(page, INT32.folder, INT32.nodeId);
  await showView(page, "Monitors");
  await toggleRow(page, COUNTER.nodeId);
  await valuesMoveOn(page, COUNTER.nodeId);

  await openSettings(page);
  await typeSetting(page, SESSION_TIMEOUT.label, SESSION_TIMEOUT.value);
  await chooseAccent(page, ACCENT.label);
  await closeSettings(page);
  assert.equal(await paintedAccent(page), ACCENT.color);

  await placeWindow(geometryFile, WINDOW);
  for (let step = 0; step < ZOOM_STEPS; step += 1) await page.pressCtrl("=");
  const zoomed = 1 + ZOOM_STEPS / 10;
  assert.equal(await zoomChip(page), `${Math.round(zoomed * 100)}%`);
  assert.equal(await layoutZoom(page), zoomed, "the web view is laid out at the zoom the chip shows");

  const { connected, ...stored } = await storedState(page);
  assert.deepEqual(connected, { [PLAIN.name]: true, [SECURE.name]: true }, "both connections are open at the end");
  assert.equal(stored.settings.session_timeout_secs, Number(SESSION_TIMEOUT.value));
  assert.deepEqual(stored.groups, [GROUPS.renamed, GROUPS.second]);
  assert.deepEqual(
    stored.savedNodes.map((node) => [node.node_id, node.monitored]),
    [[COUNTER.nodeId, true], [INT32.nodeId, false]],
  );
  return stored;
}
