// Three nodes monitored, the first stopped, the server started again, then a fourth node started: every node
// still monitored keeps delivering "data-change" events, in subscription and in polling mode. The peer hands out
// the same monitored item ids after its restart as before it, so the new item is numbered like one that the
// program already knows by its first number.
//   node tests/commands/headless_monitoring_restart_items.mjs <path to quillmarden-headless>
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
process.env.NODE_OPTIONS = `${process.env.NODE_OPTIONS ?? ""} --import=${path.join(here, "repeatable_random.mjs")}`;
const { inBothModes, eventWaitMs } = await import(path.join(here, "monitored_counter.mjs"));

const fastNode = (index) => `ns=2;s=Monitoring.Fast.${String(index).padStart(4, "0")}`;

await inBothModes("headless monitoring restart with new items", { connectRetries: 10 }, async (setup, mode) => {
  const { headless, call, connectionId, saved, killPeer, restartPeer } = setup;
  const startNode = async (nodeId) => {
    const node = (await call("save_node", {
      connId: connectionId, monitorId: "", nodeId, browseName: "2:Fast", displayName: nodeId, dataType: "Int32",
    })).message.ok;
    return call("start_monitoring", { id: node.id });
  };
  // Resolves once each node has delivered `count` events after line `afterIndex`.
  const eachDelivers = async (afterIndex, nodes, count) => {
    for (const node of nodes) {
      const events = await headless.waitForEvents(afterIndex, "data-change", (payload) => payload.node_id === node,
        count, eventWaitMs).catch((error) => { throw new Error(`${node}: ${error.message}`); });
      assert.ok(events.every((event) => event.connection_id === connectionId && event.status === "Good"),
        JSON.stringify(events));
    }
  };

  // The counter is the first item; two more, then the counter stopped.
  await startNode(fastNode(0));
  await startNode(fastNode(1));
  await call("stop_monitoring", { id: saved.id });
  await killPeer();
  const killedAt = headless.lastIndex();
  if (!(await restartPeer())) return;
  await eachDelivers(killedAt, [fastNode(0), fastNode(1)], 2);

  const started = await startNode(fastNode(2));
  await eachDelivers(started.index, [fastNode(0), fastNode(1), fastNode(2)], 3);
  const listed = (await call("list_saved_nodes", {})).message.ok;
  assert.deepEqual(listed.filter((node) => node.monitored).map((node) => node.node_id).sort(),
    [fastNode(0), fastNode(1), fastNode(2)]);
  console.log(`${mode}: the three monitored nodes deliver after the restart and the new start`);
});
