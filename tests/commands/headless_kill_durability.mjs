// Every change the program acknowledged is in the data folder after it is killed (SIGKILL) the moment the reply
// arrives: quillmarden-headless is killed after each step below and started again on the same folder, which then
// lists what the steps changed. The data folder holds only private files afterwards.
//   node tests/commands/headless_kill_durability.mjs <path to quillmarden-headless>
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { startPeer } = await import(path.join(here, "../peer/peer_process.mjs"));
const { startHeadless, connectWithoutSecurity } = await import(path.join(here, "headless_process.mjs"));

const binary = process.argv[2];
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qm-headless-kill-"));
const dataDir = path.join(work, "data");
const peer = startPeer({ pki: path.join(work, "peer-pki") });
let headless;

const ok = async (cmd, args = {}) => {
  const reply = await headless.send(cmd, args);
  assert.ok("ok" in reply.message, `${cmd}: ${JSON.stringify(reply.message)}`);
  return reply.message.ok;
};
const start = () => { headless = startHeadless(binary, dataDir); };
const kill = async () => {
  headless.child.kill("SIGKILL");
  assert.equal(await headless.closed, "SIGKILL");
};
const node = (index) => `ns=2;s=Monitoring.Fast.${String(index).padStart(4, "0")}`;
const monitoredFlags = async () =>
  Object.fromEntries((await ok("list_saved_nodes")).map((saved) => [saved.node_id, saved.monitored]));

try {
  const { endpointUrl } = await peer.ready;
  start();
  let connId;
  let monitorId;
  let savedIds = [];
  // Each step: what it sends (the last reply is the one the kill follows at once), and what the restarted program
  // must list.
  const steps = [
    {
      name: "connect stores the connection",
      act: async () => { connId = (await ok("connect", connectWithoutSecurity(endpointUrl))).id; },
      check: async () => assert.deepEqual((await ok("list_connections")).map((entry) => entry.id), [connId]),
    },
    {
      name: "create_monitor",
      act: async () => { monitorId = (await ok("create_monitor", { connId, name: "line" })).id; },
      check: async () => assert.deepEqual((await ok("list_monitors")).map((entry) => entry.id), [monitorId]),
    },
    {
      name: "40 save_node sent at once",
      act: async () => {
        savedIds = (await Promise.all(Array.from({ length: 40 }, (_, index) => ok("save_node", {
          connId, monitorId, nodeId: node(index), browseName: "", displayName: "", dataType: "Int32",
        })))).map((saved) => saved.id);
      },
      check: async () => assert.deepEqual((await ok("list_saved_nodes")).map((saved) => saved.id).sort(),
        [...savedIds].sort()),
    },
    {
      name: "start_monitoring, one node",
      act: async () => {
        await ok("reconnect", { connId });
        await ok("start_monitoring", { id: savedIds[0] });
      },
      check: async () => assert.equal((await monitoredFlags())[node(0)], true),
    },
    {
      name: "start_monitoring of 20 nodes sent at once, then stop_monitoring of one of them",
      act: async () => {
        await ok("reconnect", { connId });
        await Promise.all(savedIds.slice(1, 21).map((id) => ok("start_monitoring", { id })));
        await ok("stop_monitoring", { id: savedIds[20] });
      },
      check: async () => {
        const flags = await monitoredFlags();
        assert.deepEqual(Array.from({ length: 40 }, (_, index) => flags[node(index)]),
          Array.from({ length: 40 }, (_, index) => index < 20));
      },
    },
    {
      name: "set_connection_settings",
      act: async () => {
        const settings = await ok("get_connection_settings");
        await ok("set_connection_settings", { settings: { ...settings, poll_interval_ms: 4321 } });
      },
      check: async () => assert.equal((await ok("get_connection_settings")).poll_interval_ms, 4321),
    },
  ];
  for (const [index, step] of steps.entries()) {
    await step.act();
    await kill();
    start();
    // What the earlier steps stored is still there too.
    for (const earlier of steps.slice(0, index + 1)) {
      try {
        await earlier.check();
      } catch (error) {
        throw new Error(`after "${step.name}" and a kill, "${earlier.name}": ${error.message}\n${headless.logTail()}`);
      }
    }
    console.log(`killed after ${step.name}: every acknowledged change is there`);
  }

  // The database and whatever its log left beside it are private.
  for (const name of fs.readdirSync(dataDir)) {
    const status = fs.lstatSync(path.join(dataDir, name));
    if (status.isFile()) assert.equal(status.mode & 0o777, 0o600, `${name} is ${(status.mode & 0o777).toString(8)}`);
  }
  headless.child.stdin.end();
  assert.equal(await headless.closed, 0);
  console.log("headless kill durability: passed");
} finally {
  if (headless && headless.child.exitCode === null) headless.child.kill("SIGKILL");
  await peer.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
