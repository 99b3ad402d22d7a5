// A server that is killed and started again on the same port while quillmarden-headless monitors one of its
// nodes: the node's "data-change" events come back without any command, in subscription and in polling mode, and
// the program keeps answering and exits cleanly.
//   node tests/commands/headless_monitoring_restart.mjs <path to quillmarden-headless>
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { startPeer } = await import(path.join(here, "../peer/peer_process.mjs"));
const { startHeadless, connectWithoutSecurity, cleanUp } = await import(path.join(here, "headless_process.mjs"));
const counterNode = "ns=2;s=Monitoring.Counter";
// Start-up of the peer takes 2-4 s; the reconnect waits double from 250 ms up to 4 s.
const eventWaitMs = 30000;
const isCounter = (payload) => payload.node_id === counterNode;

async function restartWhileMonitoring(binary, mode) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `qm-headless-restart-${mode}-`));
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
    // The most retries the settings allow, so that the session outlasts the peer's start-up.
    const settings = (await call("get_connection_settings", {})).message.ok;
    await call("set_connection_settings", {
      settings: { ...settings, monitor_mode: mode, poll_interval_ms: 200, connect_retries: 10 },
    });
    const connected = await call("connect", connectWithoutSecurity(endpointUrl));
    const connectionId = connected.message.ok.id;
    const saved = (await call("save_node", {
      connId: connectionId, monitorId: "", nodeId: counterNode, browseName: "2:Counter", displayName: "Counter",
      dataType: "Int32",
    })).message.ok;
    const started = await call("start_monitoring", { id: saved.id });
    const before = await headless.waitForEvents(started.index, "data-change", isCounter, 2, eventWaitMs);

    peer.child.kill("SIGKILL");
    await new Promise((resolve) => peer.child.once("exit", resolve));
    const killedAt = headless.lastIndex();
    const restartedAt = Date.now();
    peer = startPeer({ pki, port });
    try {
      await peer.ready;
    } catch (error) {
      console.log(`${mode}: the peer could not start again on port ${port}; skipped\n${error.message}`);
      return "skipped";
    }

    // No command is sent until values stamped by the restarted peer have arrived.
    const fromNewPeer = (payload) => isCounter(payload) && Date.parse(payload.source_timestamp) >= restartedAt;
    const after = await headless.waitForEvents(killedAt, "data-change", fromNewPeer, 3, eventWaitMs);
    assert.ok(after.every((event) => event.connection_id === connectionId && event.status === "Good"),
      JSON.stringify(after));

    // Still answering, the node still flagged, and a clean exit.
    const listed = (await call("list_saved_nodes", {})).message.ok;
    assert.deepEqual(listed.map((node) => [node.id, node.monitored]), [[saved.id, true]]);
    headless.child.stdin.end();
    assert.equal(await headless.closed, 0);
    console.log(`${mode}: ${before.map((event) => event.value).join(", ")} before the kill, then ` +
      `${after.map((event) => event.value).join(", ")} from the restarted peer`);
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
  const outcome = await restartWhileMonitoring(process.argv[2], mode);
  console.log(`headless monitoring restart, ${mode}: ${outcome}`);
  if (outcome === "skipped") process.exitCode = kSkipped;
}
