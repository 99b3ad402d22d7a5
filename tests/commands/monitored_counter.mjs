// The set-up the peer-restart tests share: a peer in a folder of the test's own, quillmarden-headless with the
// monitoring mode and retry limit asked for, a connection on the peer's None endpoint, and the peer's counter
// saved and monitored until its first two "data-change" events have arrived. The peer can then be killed and
// started again on the same port, or stopped (SIGSTOP) and continued. Everything is stopped and the folder removed
// afterwards.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { startPeer } = await import(path.join(here, "../peer/peer_process.mjs"));
const { startHeadless, connectWithoutSecurity, cleanUp } = await import(path.join(here, "headless_process.mjs"));

export const counterNode = "ns=2;s=Monitoring.Counter";
export const isCounter = (payload) => payload.node_id === counterNode;
export const eventWaitMs = 30000;

// Exit code 77 (a skip for ctest) when the peer could not be started again on its port.
const kSkipped = 77;

// Polls list_connections until `accept` holds for the connection; rejects after `timeoutMs`.
export async function waitForListed(call, connectionId, accept, timeoutMs) {
  const until = Date.now() + timeoutMs;
  while (true) {
    const listed = (await call("list_connections", {})).message.ok.find((entry) => entry.id === connectionId);
    if (accept(listed)) return listed;
    if (Date.now() > until) throw new Error(`still listed as ${JSON.stringify(listed)} after ${timeoutMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// Runs `body(setup)` once the counter is live; gives "passed", or "skipped" when `setup.restartPeer()` found
// the port taken. `setup`: { headless, call (fails unless the reply is ok), connectionId, saved, before (the
// first two events), endpointUrl, killPeer(), restartPeer() (false when the peer could not start again),
// pausePeer() (the peer stops answering but keeps its connections open), resumePeer() }.
async function withMonitoredCounter(binary, { mode, connectRetries }, body) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `qm-headless-${mode}-`));
  const pki = path.join(work, "peer-pki");
  let peer = startPeer({ pki });
  let headless;
  let paused = false;
  try {
    const { endpointUrl, port } = await peer.ready;
    headless = startHeadless(binary, path.join(work, "data"));
    const call = async (cmd, args) => {
      const reply = await headless.send(cmd, args);
      assert.ok("ok" in reply.message, `${cmd}: ${JSON.stringify(reply.message)}`);
      return reply;
    };
    const settings = (await call("get_connection_settings", {})).message.ok;
    await call("set_connection_settings", {
      settings: { ...settings, monitor_mode: mode, poll_interval_ms: 200, connect_retries: connectRetries },
    });
    const connectionId = (await call("connect", connectWithoutSecurity(endpointUrl))).message.ok.id;
    const saved = (await call("save_node", {
      connId: connectionId, monitorId: "", nodeId: counterNode, browseName: "2:Counter", displayName: "Counter",
      dataType: "Int32",
    })).message.ok;
    const started = await call("start_monitoring", { id: saved.id });
    const before = await headless.waitForEvents(started.index, "data-change", isCounter, 2, eventWaitMs);

    let restartFailed = false;
    const killPeer = async () => {
      peer.child.kill("SIGKILL");
      await new Promise((resolve) => peer.child.once("exit", resolve));
    };
    const restartPeer = async () => {
      peer = startPeer({ pki, port });
      try {
        await peer.ready;
        return true;
      } catch (error) {
        console.log(`${mode}: the peer could not start again on port ${port}; skipped\n${error.message}`);
        restartFailed = true;
        return false;
      }
    };
    const pausePeer = () => {
      paused = peer.child.kill("SIGSTOP");
    };
    const resumePeer = () => {
      if (paused) peer.child.kill("SIGCONT");
      paused = false;
    };
    await body({ headless, call, connectionId, saved, before, endpointUrl, killPeer, restartPeer, pausePeer,
      resumePeer });
    if (restartFailed) return "skipped";
    headless.child.stdin.end();
    assert.equal(await headless.closed, 0);
    return "passed";
  } catch (error) {
    if (headless) console.log(headless.logTail());
    throw error;
  } finally {
    if (paused) peer.child.kill("SIGCONT");
    await cleanUp(headless, peer, work);
  }
}

// Runs the test in subscription and in polling mode (or in the modes given), one after the other, and sets the
// exit code.
export async function inBothModes(name, options, body, modes = ["subscription", "polling"]) {
  for (const mode of modes) {
    const outcome = await withMonitoredCounter(process.argv[2], { ...options, mode }, (setup) => body(setup, mode));
    console.log(`${name}, ${mode}: ${outcome}`);
    if (outcome === "skipped") process.exitCode = kSkipped;
  }
}
