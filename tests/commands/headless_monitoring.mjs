// Live monitoring through quillmarden-headless against the test peer: a monitor with two changing nodes, their
// "data-change" events in subscription mode, stopping one node, the switch to polling mode and the delete of the
// monitor, with the list replies checked after every step. Prints a short transcript.
//   node tests/commands/headless_monitoring.mjs <path to quillmarden-headless>
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { startPeer } = await import(path.join(here, "../peer/peer_process.mjs"));
const { startHeadless, connectWithoutSecurity, cleanUp } = await import(path.join(here, "headless_process.mjs"));
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qm-headless-monitoring-"));
const requestLog = path.join(work, "requests.log");
const peer = startPeer({ pki: path.join(work, "peer-pki"), extraArguments: ["--request-log", requestLog] });
// The service requests the peer has received, one type name (and item count) a line.
const requestsReceived = () => fs.readFileSync(requestLog, "utf8").split("\n").filter(Boolean);
const counterNode = "ns=2;s=Monitoring.Counter";
const sineNode = "ns=2;s=Dynamic.Sine";
const eventKeys = ["connection_id", "node_id", "value", "status", "source_timestamp"];
const timestampPattern = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$/;
const eventWaitMs = 10000;
// How long a node is watched for events that must not come: several publishing intervals and polling cycles.
const silenceMs = 2500;

const transcript = [];
const note = (line) => transcript.push(line);
// One line per value: ids cut to their first eight digits, long texts cut at 200 characters.
const brief = (value) => {
  const text = JSON.stringify(value).replace(/([0-9a-f]{8})-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/g, "$1");
  return text.length > 200 ? `${text.slice(0, 197)}...` : text;
};

let headless;
try {
  const { endpointUrl } = await peer.ready;
  headless = startHeadless(process.argv[2], path.join(work, "data"));

  // A command that must succeed: its reply entry, with the result checked and written to the transcript.
  const call = async (cmd, args) => {
    const reply = await headless.send(cmd, args);
    assert.ok("ok" in reply.message, `${cmd}: ${JSON.stringify(reply.message)}`);
    note(`> ${cmd} ${brief(args)}\n  < ${brief(reply.message.ok)}`);
    return reply;
  };
  const list = async (cmd) => (await call(cmd, {})).message.ok;
  const ofNode = (node) => (payload) => payload.node_id === node;
  const awaitEvents = async (afterIndex, node, count) => {
    const events = await headless.waitForEvents(afterIndex, "data-change", ofNode(node), count, eventWaitMs);
    note(`  ~ ${count} data-change for ${node}, first ${brief(events[0])}`);
    return events;
  };
  const expectSilence = async (afterIndex, node, what) => {
    await new Promise((resolve) => setTimeout(resolve, silenceMs));
    const late = headless.eventsAfter(afterIndex, "data-change", ofNode(node));
    assert.deepEqual(late, [], `${what}: ${node} still sent events`);
    note(`  ~ no data-change for ${node} within ${silenceMs} ms (${what})`);
  };

  const connected = await call("connect", connectWithoutSecurity(endpointUrl));
  const connectionId = connected.message.ok.id;
  const settings = (await call("get_connection_settings", {})).message.ok;
  assert.equal(settings.monitor_mode, "subscription");

  // A monitor and two saved nodes on it, not monitored yet.
  assert.deepEqual(await list("list_monitors"), []);
  const monitor = (await call("create_monitor", { connId: connectionId, name: "Line 1" })).message.ok;
  assert.deepEqual(await list("list_monitors"), [{ id: monitor.id, connection_id: connectionId, name: "Line 1" }]);
  const save = async (nodeId, name, dataType) => (await call("save_node", {
    connId: connectionId, monitorId: monitor.id, nodeId, browseName: `2:${name}`, displayName: name, dataType,
  })).message.ok;
  const counter = await save(counterNode, "Counter", "Int32");
  const sine = await save(sineNode, "Sine", "Double");
  const savedRecord = (node, nodeId, name, dataType, monitored) => ({
    id: node.id, connection_id: connectionId, monitor_id: monitor.id, node_id: nodeId, browse_name: `2:${name}`,
    display_name: name, data_type: dataType, monitored,
  });
  const expectSaved = async (counterMonitored, sineMonitored) => {
    const saved = await list("list_saved_nodes");
    const byId = new Map(saved.map((node) => [node.id, node]));
    assert.equal(saved.length, 2);
    assert.deepEqual(byId.get(counter.id), savedRecord(counter, counterNode, "Counter", "Int32", counterMonitored));
    assert.deepEqual(byId.get(sine.id), savedRecord(sine, sineNode, "Sine", "Double", sineMonitored));
  };
  await expectSaved(false, false);

  // Subscription mode: both nodes send events with the five keys in order.
  const startedCounter = await call("start_monitoring", { id: counter.id });
  assert.equal(startedCounter.message.ok.monitored, true);
  const started = await call("start_monitoring", { id: sine.id });
  assert.equal(started.message.ok.monitored, true);
  await expectSaved(true, true);
  const counterEvents = await awaitEvents(startedCounter.index, counterNode, 3);
  const sineEvents = await awaitEvents(started.index, sineNode, 2);
  for (const event of [...counterEvents, ...sineEvents]) {
    assert.deepEqual(Object.keys(event), eventKeys);
    assert.equal(event.connection_id, connectionId);
    assert.equal(event.status, "Good");
    assert.match(event.source_timestamp, timestampPattern);
  }
  assert.ok(counterEvents.every((event) => Number.isInteger(event.value)), JSON.stringify(counterEvents));
  assert.ok(counterEvents[1].value > counterEvents[0].value && counterEvents[2].value > counterEvents[1].value,
    `the counter does not rise: ${JSON.stringify(counterEvents)}`);
  assert.ok(sineEvents.every((event) => typeof event.value === "number" && Math.abs(event.value) <= 1));

  // Stopping one node silences it; the other goes on.
  const stopped = await call("stop_monitoring", { id: sine.id });
  assert.equal(stopped.message.ok.monitored, false);
  await expectSaved(true, false);
  await awaitEvents(stopped.index, counterNode, 2);
  await expectSilence(stopped.index, sineNode, "stopped in subscription mode");

  // Polling mode: the subscription goes and the counter's events come back through the polling task, one Read of
  // the one monitored node per cycle; the stopped node stays silent.
  const requestsBeforeSwitch = requestsReceived().length;
  const switched = await call("set_connection_settings", {
    settings: { ...settings, monitor_mode: "polling", poll_interval_ms: 200 },
  });
  assert.equal(switched.message.ok.monitor_mode, "polling");
  await expectSaved(true, false);
  const polled = await awaitEvents(switched.index, counterNode, 3);
  for (const event of polled) assert.deepEqual(Object.keys(event), eventKeys);
  assert.ok(polled[2].value >= polled[0].value);
  const sinceSwitch = requestsReceived().slice(requestsBeforeSwitch);
  assert.ok(sinceSwitch.includes("DeleteSubscriptionsRequest"), sinceSwitch.join(", "));
  assert.ok(sinceSwitch.filter((request) => request === "ReadRequest 1").length >= 3, sinceSwitch.join(", "));
  note(`  ~ the peer received ${sinceSwitch.filter((request) => request === "ReadRequest 1").length} ` +
    "Reads of one node since the switch");
  assert.deepEqual(headless.eventsAfter(switched.index, "data-change", ofNode(sineNode)), []);

  // In polling mode a node is started and stopped by its flag alone.
  const restarted = await call("start_monitoring", { id: sine.id });
  await awaitEvents(restarted.index, sineNode, 2);
  const stoppedAgain = await call("stop_monitoring", { id: sine.id });
  await expectSaved(true, false);
  await expectSilence(stoppedAgain.index, sineNode, "stopped in polling mode");

  // Deleting the monitor takes its saved nodes with it and ends their events.
  const deleted = await call("delete_monitor", { id: monitor.id });
  assert.equal(deleted.message.ok, null);
  assert.deepEqual(await list("list_monitors"), []);
  assert.deepEqual(await list("list_saved_nodes"), []);
  await expectSilence(deleted.index, counterNode, "monitor deleted");

  headless.child.stdin.end();
  assert.equal(await headless.closed, 0);
  console.log(transcript.join("\n"));
  console.log("headless monitoring: passed");
} catch (error) {
  console.log(transcript.join("\n"));
  if (headless) console.log(headless.logTail());
  throw error;
} finally {
  await cleanUp(headless, peer, work);
}
