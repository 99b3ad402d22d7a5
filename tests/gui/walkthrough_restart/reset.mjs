// A start with "--reset" after the whole session: the window opens with its first size, centred, and only the
// remembered geometry is forgotten: connections, groups, pins, monitors, saved nodes, settings and the accent stay.
import assert from "node:assert/strict";
import { expectedTable, assertKept, assertSettingsKept } from "./after_restart.mjs";
import { settles } from "./page.mjs";
import { serversTable } from "./servers.mjs";
import { CENTRED, FIRST_WINDOW, windowGeometry } from "./window.mjs";

export async function afterReset(page, { endpointUrl, kept }) {
  assert.deepEqual(windowGeometry(), { ...CENTRED, ...FIRST_WINDOW });
  await settles("the servers table", () => serversTable(page), expectedTable(endpointUrl, "○ disconnected"));
  await assertSettingsKept(page);
  await assertKept(page, kept);
}
