// Times `reconnect` of a stored connection through quillmarden-headless: once with 1,000 monitored saved nodes
// (ns=2;s=Monitoring.Fast.0000 … 0999, so the reconnect also makes the subscription and 1,000 monitored items,
// one per CreateMonitoredItems request) and once for a connection without monitored nodes. The difference is
// the time of making the items. CPU time is the headless process's, from /proc/PID/task/*/schedstat.
// With --watch SECONDS it then watches the 1,000 values live for that long in subscription mode and in polling
// mode (poll interval 100 ms): events per second reaching stdout, the headless process's CPU time per second of
// wall time, and (subscription mode) the delay from each value's source timestamp to its arrival here.
//   node bench/monitoring/headless_items_bench.mjs HEADLESS --endpoint URL [--repetitions 10] [--warmup 2]
//        [--watch SECONDS]
// Prints one JSON line.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

const ITEMS = 1000;
const [headless, ...rest] = process.argv.slice(2);
const options = { repetitions: 10, warmup: 2, endpoint: null, watch: 0 };
for (let i = 0; i < rest.length; i += 2) {
  const value = rest[i + 1];
  if (rest[i] === "--endpoint") options.endpoint = value;
  else if (rest[i] === "--repetitions") options.repetitions = Number(value);
  else if (rest[i] === "--warmup") options.warmup = Number(value);
  else if (rest[i] === "--watch") options.watch = Number(value);
  else throw new Error(`unknown argument ${rest[i]}`);
}
if (!headless || !options.endpoint) throw new Error("usage: headless_items_bench.mjs HEADLESS --endpoint URL ...");

const work = fs.mkdtempSync(path.join(os.tmpdir(), "qm-items-bench-"));
const child = spawn(headless, ["--data-dir", path.join(work, "data")], { stdio: ["pipe", "pipe", "ignore"] });
const cleanUp = () => {
  if (child.exitCode === null) child.kill("SIGKILL");
  fs.rmSync(work, { recursive: true, force: true });
};
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(signal, () => { cleanUp(); process.exit(1); });

const waiting = new Map();
let events = 0;
let delays = null;  // source timestamp to arrival, in ms, while watching
readline.createInterface({ input: child.stdout }).on("line", (line) => {
  const message = JSON.parse(line);
  if ("event" in message) {
    events += 1;
    const stamp = message.payload?.source_timestamp;
    if (delays && stamp) delays.push(Date.now() - Date.parse(stamp));
    return;
  }
  waiting.get(message.id)?.(message);
});
let nextId = 1;
const call = (cmd, args) => new Promise((resolve) => {
  const id = nextId++;
  waiting.set(id, resolve);
  child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
});
const answer = async (cmd, args) => {
  const reply = await call(cmd, args);
  if (!("ok" in reply)) throw new Error(`${cmd}: ${reply.err}`);
  return reply.ok;
};

function cpuNanoseconds() {
  let total = 0;
  for (const task of fs.readdirSync(`/proc/${child.pid}/task`)) {
    try {
      total += Number(fs.readFileSync(`/proc/${child.pid}/task/${task}/schedstat`, "utf8").split(" ")[0]);
    } catch {
      // the thread ended meanwhile
    }
  }
  return total;
}
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const connectArguments = (name) => ({
  name, url: options.endpoint, endpointUrl: options.endpoint,
  securityPolicy: "http://opcfoundation.org/UA/SecurityPolicy#None", username: "", password: "",
});
const settings = async (mode) => {
  const current = await answer("get_connection_settings", {});
  await answer("set_connection_settings", { settings: { ...current, monitor_mode: mode } });
};

async function timeReconnects(connId) {
  const wallMs = [];
  const cpuMs = [];
  for (let round = 0; round < options.warmup + options.repetitions; round += 1) {
    const cpuBefore = cpuNanoseconds();
    const start = process.hrtime.bigint();
    await answer("reconnect", { connId });
    const wall = Number(process.hrtime.bigint() - start) / 1e6;
    const cpu = (cpuNanoseconds() - cpuBefore) / 1e6;
    await answer("disconnect", { connId });
    if (round >= options.warmup) {
      wallMs.push(wall);
      cpuMs.push(cpu);
    }
  }
  return { wallMs, cpuMs };
}

try {
  // Flag the nodes in polling mode (no server work), then go back to subscription mode while disconnected.
  await settings("polling");
  const monitored = (await answer("connect", connectArguments("Bench items"))).id;
  const saved = [];
  for (let index = 0; index < ITEMS; index += 1) {
    const nodeId = `ns=2;s=Monitoring.Fast.${String(index).padStart(4, "0")}`;
    saved.push(answer("save_node", {
      connId: monitored, monitorId: "", nodeId, browseName: "", displayName: "", dataType: "Int32",
    }));
  }
  const nodes = await Promise.all(saved);
  await Promise.all(nodes.map((node) => answer("start_monitoring", { id: node.id })));
  await answer("disconnect", { connId: monitored });
  const bare = (await answer("connect", connectArguments("Bench bare"))).id;
  await answer("disconnect", { connId: bare });
  await settings("subscription");

  const withItems = await timeReconnects(monitored);
  const without = await timeReconnects(bare);
  const watched = {};
  if (options.watch > 0) {
    await answer("reconnect", { connId: monitored });
    for (const mode of ["subscription", "polling"]) {
      if (mode === "polling") {
        const current = await answer("get_connection_settings", {});
        await answer("set_connection_settings", { settings: { ...current, monitor_mode: "polling", poll_interval_ms: 100 } });
      }
      await new Promise((resolve) => setTimeout(resolve, 3000));  // settle
      const eventsBefore = events;
      delays = [];
      const cpuBefore = cpuNanoseconds();
      const start = process.hrtime.bigint();
      await new Promise((resolve) => setTimeout(resolve, options.watch * 1000));
      const seconds = Number(process.hrtime.bigint() - start) / 1e9;
      const cpuPerSecondMs = (cpuNanoseconds() - cpuBefore) / 1e6 / seconds;
      watched[mode] = {
        eventsPerSecond: Number(((events - eventsBefore) / seconds).toFixed(1)),
        cpuPercentOfOneCore: Number((cpuPerSecondMs / 10).toFixed(2)),
        ...(mode === "subscription" && delays.length
          ? { medianDelayMs: median(delays), p95DelayMs: [...delays].sort((a, b) => a - b)[Math.floor(delays.length * 0.95)] }
          : {}),
      };
      delays = null;
    }
    await answer("disconnect", { connId: monitored });
  }
  console.log(JSON.stringify({
    ...(options.watch > 0 ? { watched } : {}),
    client: "quillmarden-headless", items: ITEMS, repetitions: options.repetitions, warmup: options.warmup,
    reconnectWithItems: { medianWallMs: median(withItems.wallMs), medianCpuMs: median(withItems.cpuMs) },
    reconnectWithout: { medianWallMs: median(without.wallMs), medianCpuMs: median(without.cpuMs) },
    itemsWallMs: Number((median(withItems.wallMs) - median(without.wallMs)).toFixed(3)),
    itemsCpuMs: Number((median(withItems.cpuMs) - median(without.cpuMs)).toFixed(3)),
    eventsSeen: events,
  }));
  child.stdin.end();
  await new Promise((resolve) => child.on("exit", resolve));
} finally {
  cleanUp();
}
