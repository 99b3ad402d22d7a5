// GUI test of a connection's state as the real program shows it while its server goes away and comes back: with
// a monitor of ten live variables on screen, the peer stops; once the session gives up (no reconnect retries), the
// sidebar, the servers table, the monitors header and the browser show the error within a few seconds, with no
// action of the user. The peer starts again on its port, the sidebar's connect button reconnects, and every place
// shows the connection up again, values streaming. Keeps screenshots of both states.
// Usage: node connection_status_test.mjs PATH_TO_PROGRAM ARTIFACTS_FOLDER (inside with_display.sh).
import assert from "node:assert/strict";
import { join } from "node:path";
import { runPeerPageTest, saveNodesInMonitor } from "./peer_page.mjs";
import { waitFor } from "./webdriver.mjs";

const [program, artifacts] = process.argv.slice(2);
assert.ok(program && artifacts, "usage: connection_status_test.mjs PROGRAM ARTIFACTS_FOLDER");
const FAST = Array.from({ length: 10 }, (_, i) => `ns=2;s=Monitoring.Fast.${String(i).padStart(4, "0")}`);
// The session gives up at the first refused reconnect attempt, some seconds after the peer went away.
const GIVE_UP_MS = 45000;
// Once the back end knows, the page shows it at once; a later refresh of the page must not be what shows it.
const SHOWN_MS = 3000;

// The connection's state in each place that shows it, read from the page (every view stays mounted).
const placesOf = (session, connId) =>
  session.script(
    `const id = arguments[0];
     const sidebarItem = [...document.querySelectorAll(".sidebar .conn-item")]
       .find((e) => e.querySelector(".conn-name")?.textContent === "peer under test");
     const upText = [...document.querySelectorAll(".sidebar .dim")].map((e) => e.textContent).find((t) => / up$/.test(t));
     const badge = document.querySelector('[data-view="servers"] tr[data-connection-id="' + id + '"] .badge');
     const monitors = document.querySelector('[data-view="monitors"]');
     const browser = document.querySelector('[data-view="browser"]');
     return {
       sidebarDot: sidebarItem?.querySelector(".status-dot")?.className ?? null,
       upText: upText ?? null,
       // the badge's status text, without its glyph
       serversStatus: badge ? (badge.getAttribute("title") || badge.textContent).trim().replace(/^[^a-z]+ /, "") : null,
       streaming: [...monitors.querySelectorAll(".braille-label")].some((e) => e.textContent === "streaming"),
       browserInactive: browser.textContent.includes("connection is not active"),
     };`,
    [connId],
  );

const setUp = async (page, connection) => {
  const connId = connection.id;
  const settings = await page.invoke("get_connection_settings");
  await page.invoke("set_connection_settings", { settings: { ...settings, connect_retries: 0 } });
  // reopened so that its session takes the setting; pinned so that the sidebar lists it when it is down
  await page.invoke("disconnect", { connId });
  await page.invoke("reconnect", { connId });
  await page.invoke("set_connection_pinned", { connId, pinned: true });
  await saveNodesInMonitor(page, connection, "live", FAST.map((nodeId) => [nodeId, "Int32"]));
  for (const node of await page.invoke("list_saved_nodes")) await page.invoke("start_monitoring", { id: node.id });
};

const check = async (page, connection) => {
  const session = page.session();
  const places = () => placesOf(session, connection.id);
  await waitFor("the monitors view streaming", async () => (await places()).streaming);
  const up = await places();
  assert.deepEqual(up, { sidebarDot: "status-dot on", upText: "1 up", serversStatus: "connected", streaming: true, browserInactive: false });

  await page.stopPeer();
  const stoppedAt = Date.now();
  let seenDown = null;
  await waitFor("the sidebar to show the connection down", async () => {
    seenDown = await places();
    return seenDown.sidebarDot !== "status-dot on";
  }, GIVE_UP_MS).catch(async (error) => {
    const listed = await page.invoke("list_connections");
    throw new Error(`${error.message}: the page shows ${JSON.stringify(seenDown)}, the back end lists ` +
      JSON.stringify(listed.map((c) => [c.status, c.connected])));
  });
  const firstSeenMs = Date.now() - stoppedAt;
  // every place agrees within a moment of the first
  await waitFor("every place to show the error", async () => {
    seenDown = await places();
    return seenDown.sidebarDot === "status-dot error" && seenDown.upText === "0 up" &&
      /^error: /.test(seenDown.serversStatus ?? "") && !seenDown.streaming && seenDown.browserInactive;
  }, SHOWN_MS).catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(seenDown)}`);
  });
  page.screenshot(join(artifacts, "connection-status-down.png"));

  await page.startPeerAgain();
  await page.click(".sidebar .conn-item .conn-toggle");
  await waitFor("every place to show the connection up again", async () => {
    const again = await places();
    return again.sidebarDot === "status-dot on" && again.upText === "1 up" && again.serversStatus === "connected" &&
      again.streaming && !again.browserInactive;
  }, 30000);
  page.screenshot(join(artifacts, "connection-status-up-again.png"));
  return `down shown ${(firstSeenMs / 1000).toFixed(1)} s after the peer stopped ("${seenDown.serversStatus}"), up again after connect`;
};

await runPeerPageTest("connection-status", "Monitors", check, setUp);
