// A server that stops answering but keeps its connections open (the peer stopped with SIGSTOP), while its counter
// is monitored in subscription mode, with the shortest request time-out the settings allow (5 s): a read in flight
// fails at that time-out, not earlier for the missed keep-alive, and the connection is listed with an "error: "
// status soon after; "disconnect", "remove_connection" and the program's exit each end within seconds too. Prints
// the measured times.
//   node tests/commands/headless_hung_server.mjs <path to quillmarden-headless>
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { inBothModes, counterNode, isCounter, eventWaitMs, waitForListed } =
  await import(path.join(here, "monitored_counter.mjs"));
const { connectWithoutSecurity } = await import(path.join(here, "headless_process.mjs"));

// Generous bounds: the read fails at its own time-out (5.5 s with the margin), the keep-alive misses the server
// within about 8 s, and the entry reads "error: " after one more connect attempt (5 s); leaving takes about 2 s.
const noticeBoundMs = 20000;
const leaveBoundMs = 10000;

// Runs `action` and gives its result with the milliseconds it took.
async function timed(action) {
  const started = Date.now();
  const result = await action();
  return { result, ms: Date.now() - started };
}

// No retries: the session gives up at its first failed reconnect attempt.
await inBothModes("headless hung server", { connectRetries: 0 }, async (setup) => {
  const { headless, call, connectionId, endpointUrl, pausePeer, resumePeer } = setup;
  const times = {};

  // Keeps the counter live again after the peer was continued.
  const reconnect = async () => {
    const reconnected = await call("reconnect", { connId: connectionId });
    assert.equal(reconnected.message.ok.status, "connected");
    await headless.waitForEvents(reconnected.index, "data-change", isCounter, 2, eventWaitMs);
  };

  // The session takes the request time-out at its next connect.
  const settings = (await call("get_connection_settings", {})).message.ok;
  await call("set_connection_settings", { settings: { ...settings, request_timeout_secs: 5 } });
  await call("disconnect", { connId: connectionId });
  await reconnect();

  // A read sent to the stopped server fails at its own time-out; the loss is noticed then, and the entry gives up.
  pausePeer();
  const paused = Date.now();
  const read = timed(() => headless.send("read_node", { connId: connectionId, nodeId: counterNode }));
  const gaveUp = await waitForListed(call, connectionId, (entry) => !entry.connected, noticeBoundMs);
  times.gaveUp = Date.now() - paused;
  assert.match(gaveUp.status, /^error: ./, JSON.stringify(gaveUp));
  const { result: readReply, ms: readMs } = await read;
  times.readFailed = readMs;
  // Its own time-out ended it, not the missed keep-alive ("The server stopped answering").
  assert.equal(readReply.message.err, "BadTimeout: Message timed out", JSON.stringify(readReply.message));
  assert.ok(readMs < noticeBoundMs, `the read failed after ${readMs} ms`);
  resumePeer();
  await reconnect();

  for (const command of ["disconnect", "remove_connection"]) {
    pausePeer();
    const { result: reply, ms } = await timed(() => headless.send(command, { connId: connectionId }));
    times[command] = ms;
    assert.ok("ok" in reply.message, `${command}: ${JSON.stringify(reply.message)}`);
    assert.ok(ms < leaveBoundMs, `${command} took ${ms} ms`);
    resumePeer();
    if (command === "disconnect") await reconnect();
  }

  // The program ends promptly with a session on the stopped server.
  await call("connect", connectWithoutSecurity(endpointUrl));
  pausePeer();
  const { result: exitCode, ms: exitMs } = await timed(() => {
    headless.child.stdin.end();
    return headless.closed;
  });
  times.exit = exitMs;
  assert.equal(exitCode, 0);
  assert.ok(exitMs < leaveBoundMs, `the exit took ${exitMs} ms`);
  resumePeer();
  console.log(`times in ms with the peer stopped: ${JSON.stringify(times)}`);
}, ["subscription"]);
