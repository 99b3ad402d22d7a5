// A server that stays away longer than the session's reconnect retries last: once the session gives up, the
// connection is listed as not connected with an "error: " status; after the server is back on the same port a
// "reconnect" succeeds and the monitored node's "data-change" events arrive again, in subscription and in
// polling mode.
//   node tests/commands/headless_session_give_up.mjs <path to quillmarden-headless>
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { inBothModes, counterNode, isCounter, eventWaitMs, waitForListed } =
  await import(path.join(here, "monitored_counter.mjs"));
const giveUpWaitMs = 60000;

// No retries: the session gives up at the first refused reconnect.
await inBothModes("headless session give-up", { connectRetries: 0 }, async (setup, mode) => {
  const { headless, call, connectionId, killPeer, restartPeer } = setup;
  const killedAt = headless.lastIndex();
  await killPeer();
  const gaveUp = await waitForListed(call, connectionId, (entry) => !entry.connected, giveUpWaitMs);
  assert.match(gaveUp.status, /^error: ./, JSON.stringify(gaveUp));
  // The page is told of it by one event, with the state the list gives.
  const [told] = await headless.waitForEvents(killedAt, "connection-status", () => true, 1, eventWaitMs);
  assert.deepEqual(told, { id: connectionId, status: gaveUp.status, connected: false });
  // A service call says the connection is not connected, as for any connection without a session.
  const read = await headless.send("read_node", { connId: connectionId, nodeId: counterNode });
  assert.ok("err" in read.message, JSON.stringify(read.message));

  if (!(await restartPeer())) return;
  const reconnected = await call("reconnect", { connId: connectionId });
  assert.equal(reconnected.message.ok.status, "connected");
  assert.equal(reconnected.message.ok.connected, true);
  const listed = await waitForListed(call, connectionId, () => true, 0);
  assert.deepEqual([listed.status, listed.connected], ["connected", true]);
  const after = await headless.waitForEvents(reconnected.index, "data-change", isCounter, 3, eventWaitMs);
  assert.ok(after.every((event) => event.connection_id === connectionId && event.status === "Good"),
    JSON.stringify(after));
  console.log(`${mode}: listed as "${gaveUp.status}" after the give-up, then ` +
    `${after.map((event) => event.value).join(", ")} after the reconnect; read while given up: ` +
    JSON.stringify(read.message.err));
});
