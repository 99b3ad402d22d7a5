// A server that is killed and started again on the same port while quillmarden-headless monitors one of its
// nodes: the node's "data-change" events come back without any command, in subscription and in polling mode, and
// the program keeps answering and exits cleanly.
//   node tests/commands/headless_monitoring_restart.mjs <path to quillmarden-headless>
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { inBothModes, isCounter, eventWaitMs } = await import(path.join(here, "monitored_counter.mjs"));

// The most retries the settings allow, so that the session outlasts the peer's start-up (2-4 s).
await inBothModes("headless monitoring restart", { connectRetries: 10 }, async (setup, mode) => {
  const { headless, call, connectionId, saved, before, killPeer, restartPeer } = setup;
  await killPeer();
  const killedAt = headless.lastIndex();
  const restartedAt = Date.now();
  if (!(await restartPeer())) return;

  // No command is sent until values stamped by the restarted peer have arrived.
  const fromNewPeer = (payload) => isCounter(payload) && Date.parse(payload.source_timestamp) >= restartedAt;
  const after = await headless.waitForEvents(killedAt, "data-change", fromNewPeer, 3, eventWaitMs);
  assert.ok(after.every((event) => event.connection_id === connectionId && event.status === "Good"),
    JSON.stringify(after));

  // Still answering, and the node still flagged.
  const listed = (await call("list_saved_nodes", {})).message.ok;
  assert.deepEqual(listed.map((node) => [node.id, node.monitored]), [[saved.id, true]]);
  console.log(`${mode}: ${before.map((event) => event.value).join(", ")} before the kill, then ` +
    `${after.map((event) => event.value).join(", ")} from the restarted peer`);
});
