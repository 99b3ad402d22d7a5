// A server that stays away longer than the session's reconnect retries last: once the session gives up, the
// connection is listed as not connected with an "error: " status; after the server is back on the same port a
// "reconnect" succeeds and the monitored node's "data-change" events arrive again, in subscription and in
// polling mode.
//   node tests/commands/headless_session_give_up.mjs <path to quillmarden-headless>
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { startPeer } = await import(path.join(here, "../peer/peer_process.mjs"));
const { startHeadless, connectWithoutSecurity, cleanUp } = await import(path.join(here, "headless_process.mjs"));
const counterNode = "ns=2;s=Monitoring.Counter";
const eventWaitMs = 30000;
const giveUpWaitMs = 60000;
const isCounter = (payload) => payload.node_id === counterNode;

// Polls list_connections until `accept` holds for the connection; rejects after `timeoutMs`.
async function waitForListed(call, connectionId, accept, timeoutMs) {
  const until = Date.now() + timeoutMs;
  while (true) {
    const listed = (await call("list_connections", {})).message.ok.find((entry) => entry.id === connectionId);
    if (accept(listed)) return listed;
    if (Date.now() > until) throw new Error(`still listed as ${JSON.stringify(listed)} after ${timeoutMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

async function giveUpAndReconnect(binary, mode) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `qm-headless-give-up-${mode}-`));
  const pki = path.join(work, "peer-pki");
  let peer = startPeer({ pki });
  let headless;
  try {
    const { endpointUrl, port } = await peer.ready;
    headless = startHeadless(binary, path.join(work, "data"));
    const call = async (cmd, args) => {
      const reply = await headless.send(cmd, args);
      assert.ok("ok" in reply.message, `${cmd}: ${JSON.stringify(reply.message)}`);
      return reply;
    };
    // No retries: the session gives up at the first refused reconnect.
    const settings = (await call("get_connection_settings", {})).message.ok;
    await call("set_connection_settings", {
      settings: { ...settings, monitor_mode: mode, poll_interval_ms: 200, connect_retries: 0 },
    });
    const connectionId = (await call("connect", connectWithoutSecurity(endpointUrl))).message.ok.id;
    const saved = (await call("save_node", {
      connId: connectionId, monitorId: "", nodeId: counterNode, browseName: "2:Counter", displayName: "Counter",
      dataType: "Int32",
    })).message.ok;
    const started = await call("start_monitoring", { id: saved.id });
    await headless.waitForEvents(started.index, "data-change", isCounter, 2, eventWaitMs);

    peer.child.kill("SIGKILL");
    await new Promise((resolve) => peer.child.once("exit", resolve));
    const gaveUp = await waitForListed(call, connectionId, (entry) => !entry.connected, giveUpWaitMs);
    assert.match(gaveUp.status, /^error: ./, JSON.stringify(gaveUp));
    // A service call says the connection is not connected, as for any connection without a session.
    const read = await headless.send("read_node", { connId: connectionId, nodeId: counterNode });
    assert.ok("err" in read.message, JSON.stringify(read.message));

    peer = startPeer({ pki, port });
    try {
      await peer.ready;
    } catch (error) {
      console.log(`${mode}: the peer could not start again on port ${port}; skipped\n${error.message}`);
      return "skipped";
    }
    const reconnected = await call("reconnect", { connId: connectionId });
    assert.equal(reconnected.message.ok.status, "connected");
    assert.equal(reconnected.message.ok.connected, true);
    const listed = await waitForListed(call, connectionId, () => true, 0);
    assert.deepEqual([listed.status, listed.connected], ["connected", true]);
    const after = await headless.waitForEvents(reconnected.index, "data-change", isCounter, 3, eventWaitMs);
    assert.ok(after.every((event) => event.connection_id === connectionId && event.status === "Good"),
      JSON.stringify(after));

    headless.child.stdin.end();
    assert.equal(await headless.closed, 0);
    console.log(`${mode}: listed as "${gaveUp.status}" after the give-up, then ` +
      `${after.map((event) => event.value).join(", ")} after the reconnect; read while given up: ` +
      JSON.stringify(read.message.err));
    return "passed";
  } catch (error) {
    if (headless) console.log(headless.logTail());
    throw error;
  } finally {
    await cleanUp(headless, peer, work);
  }
}

// Exit code 77 (a skip for ctest) when the peer could not be started again on its port.
const kSkipped = 77;
for (const mode of ["subscription", "polling"]) {
  const outcome = await giveUpAndReconnect(process.argv[2], mode);
  console.log(`headless session give-up, ${mode}: ${outcome}`);
  if (outcome === "skipped") process.exitCode = kSkipped;
}
