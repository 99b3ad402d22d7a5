// A reader that stops taking quillmarden-headless's output for longer than the session timeout while a hundred
// changing nodes are monitored and reads go in, in subscription mode and then in polling mode: the session
// outlives the stall (the peer sees its Publish or Read requests go on and no new session), every read is
// answered, in order, once reading resumes, and what piled up meanwhile is at most about one value per node
// besides what was already on its way.
//   node tests/commands/headless_stalled_reader.mjs <path to quillmarden-headless>
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { startPeer } = await import(path.join(here, "../peer/peer_process.mjs"));
const { startHeadless, connectWithoutSecurity, cleanUp } = await import(path.join(here, "headless_process.mjs"));
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qm-headless-stall-"));
const requestLog = path.join(work, "requests.log");
const peer = startPeer({ pki: path.join(work, "peer-pki"), extraArguments: ["--request-log", requestLog] });

const sessionTimeoutSecs = 10;  // the shortest the settings allow
const stallMs = sessionTimeoutSecs * 1600;
const readEveryMs = 2000;
// Each changes every 100 ms. A subscription gets the latest values once a publishing interval (a second); polling
// every 100 ms gives each node ten values a second, 16,000 in all during a stall if none were replaced.
const nodeCount = 100;
const pollIntervalMs = 100;
const fastNode = (index) => `ns=2;s=Monitoring.Fast.${String(index).padStart(4, "0")}`;
const counterNode = "ns=2;s=Monitoring.Counter";
// Output already on its way when reading stops: the pipe, the reader's own buffer and the runner's stream buffer
// hold far less than this.
const inFlightBytes = 512 * 1024;
const replyWaitMs = 30000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The service requests the peer has received, one type name (and item count) a line.
const requestsReceived = () => fs.readFileSync(requestLog, "utf8").split("\n").filter(Boolean);
const countOf = (requests, name) => requests.filter((request) => request === name).length;
const withDeadline = async (promise, what) => {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing after ${replyWaitMs} ms`)), replyWaitMs);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
};

let headless;
try {
  const { endpointUrl } = await peer.ready;
  headless = startHeadless(process.argv[2], path.join(work, "data"));
  const { call } = headless;
  const settings = (await call("get_connection_settings", {})).message.ok;
  const useMode = (mode) => call("set_connection_settings", {
    settings: {
      ...settings, monitor_mode: mode, session_timeout_secs: sessionTimeoutSecs, poll_interval_ms: pollIntervalMs,
    },
  });
  await useMode("subscription");
  const connectionId = (await call("connect", connectWithoutSecurity(endpointUrl))).message.ok.id;
  const monitored = new Set();
  for (let index = 0; index < nodeCount; index++) {
    const saved = (await call("save_node", {
      connId: connectionId, monitorId: "", nodeId: fastNode(index), browseName: `2:Fast.${index}`,
      displayName: `Fast ${index}`, dataType: "Int32",
    })).message.ok;
    await call("start_monitoring", { id: saved.id });
    monitored.add(fastNode(index));
  }
  const ofMonitored = (payload) => payload.connection_id === connectionId && monitored.has(payload.node_id);
  const readCounter = () => headless.send("read_node", { connId: connectionId, nodeId: counterNode });

  // The runner's output is left unread for longer than the session timeout while reads go in.
  const stall = async (mode, liveSince, keptAlive) => {
    await headless.waitForEvents(liveSince, "data-change", ofMonitored, 2 * nodeCount, replyWaitMs);
    const before = requestsReceived();
    const pausedAt = headless.lastIndex();
    headless.child.stdout.pause();
    const reads = [];
    // The stall lasts at least stallMs, and until the peer has seen the requests that keep the session alive: how
    // many go out in a given time depends on the machine's load, that they go on at all does not. Four times as
    // long is the guard against their having stopped.
    const keptSoFar = () => countOf(requestsReceived().slice(before.length), keptAlive.request);
    for (let waited = 0; waited < stallMs || (keptSoFar() < keptAlive.atLeast && waited < 4 * stallMs);
      waited += readEveryMs) {
      reads.push(readCounter());
      await sleep(readEveryMs);
    }
    const during = requestsReceived().slice(before.length);
    headless.child.stdout.resume();

    const answered = await withDeadline(Promise.all(reads), `${mode}: the reads sent while the output was not read`);
    for (const reply of answered) assert.ok("ok" in reply.message, `${mode}: ${JSON.stringify(reply.message)}`);
    const replyIndexes = answered.map((reply) => reply.index);
    assert.deepEqual(replyIndexes, [...replyIndexes].sort((a, b) => a - b), `${mode}: the replies keep their order`);

    // Still the session of before the stall: a read works, the peer saw no new session, and the requests that keep
    // it alive went on meanwhile.
    const after = await withDeadline(readCounter(), `${mode}: a read after the stall`);
    assert.ok("ok" in after.message, `${mode}: ${JSON.stringify(after.message)}`);
    const since = requestsReceived().slice(before.length);
    assert.equal(countOf(since, "CreateSessionRequest"), 0, `${mode}: a new session was made`);
    assert.equal(countOf(since, "ActivateSessionRequest"), 0, `${mode}: the session was activated again`);
    const kept = countOf(during, keptAlive.request);
    assert.ok(kept >= keptAlive.atLeast, `${mode}: only ${kept} ${keptAlive.request}s while the output was not read`);
    await headless.waitForEvents(after.index, "data-change", ofMonitored, nodeCount, replyWaitMs);

    // What piled up: every event written between the stall and the last read's reply was queued before that reply.
    const lastStallReply = replyIndexes.at(-1);
    const sincePause = headless.eventsAfter(pausedAt, "data-change", ofMonitored);
    const piled = sincePause.length - headless.eventsAfter(lastStallReply, "data-change", ofMonitored).length;
    const lineLength = (payload) => JSON.stringify({ event: "data-change", payload }).length + 1;
    const shortest = Math.min(...sincePause.map(lineLength));
    const bound = 2 * nodeCount + Math.ceil(inFlightBytes / shortest);
    assert.ok(piled <= bound,
      `${mode}: ${piled} events written between the stall and the last read's reply (bound ${bound})`);
    console.log(`${mode}: ${stallMs} ms without reading, ${kept} ${keptAlive.request}s meanwhile, ${reads.length} ` +
      `reads answered in order, ${piled} events piled up for ${nodeCount} nodes (bound ${bound}), one session`);
  };

  // A Publish a publishing interval at best, a Read of the hundred nodes every poll: half is plenty to show they
  // went on.
  const subscribed = headless.lastIndex();
  await stall("subscription", subscribed, { request: "PublishRequest", atLeast: stallMs / 2000 });
  const polling = await useMode("polling");
  await stall("polling", polling.index, { request: `ReadRequest ${nodeCount}`, atLeast: stallMs / pollIntervalMs / 2 });

  headless.child.stdin.end();
  assert.equal(await headless.closed, 0);
  console.log("headless stalled reader: passed");
} catch (error) {
  if (headless) console.log(headless.logTail());
  throw error;
} finally {
  await cleanUp(headless, peer, work);
}
