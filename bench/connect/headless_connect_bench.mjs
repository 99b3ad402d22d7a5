// Times opening a session through the program's own command path: `connect` (then `remove_connection`, not
// timed) on quillmarden-headless, or `reconnect` of a stored connection whose mode is SignAndEncrypt (then
// `disconnect`, not timed). CPU time is the headless process's, summed over its threads from
// /proc/PID/task/*/schedstat (nanoseconds).
//   node bench/connect/headless_connect_bench.mjs HEADLESS --endpoint URL --security-policy NAME
//        [--security-mode Sign|SignAndEncrypt] [--repetitions 10] [--warmup 3]
// Prints one JSON line.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

const [headless, ...rest] = process.argv.slice(2);
const options = { repetitions: 10, warmup: 3, securityPolicy: "None", securityMode: null, endpoint: null };
for (let i = 0; i < rest.length; i += 1) {
  const value = rest[i + 1];
  if (rest[i] === "--endpoint") options.endpoint = value;
  else if (rest[i] === "--security-policy") options.securityPolicy = value;
  else if (rest[i] === "--security-mode") options.securityMode = value;
  else if (rest[i] === "--repetitions") options.repetitions = Number(value);
  else if (rest[i] === "--warmup") options.warmup = Number(value);
  else throw new Error(`unknown argument ${rest[i]}`);
  i += 1;
}
if (!headless || !options.endpoint) throw new Error("usage: headless_connect_bench.mjs HEADLESS --endpoint URL ...");

const policyUri = `http://opcfoundation.org/UA/SecurityPolicy#${options.securityPolicy}`;
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qm-connect-bench-"));
const child = spawn(headless, ["--data-dir", path.join(work, "data")], { stdio: ["pipe", "pipe", "ignore"] });
const cleanUp = () => {
  if (child.exitCode === null) child.kill("SIGKILL");
  fs.rmSync(work, { recursive: true, force: true });
};
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(signal, () => { cleanUp(); process.exit(1); });

const waiting = new Map();
readline.createInterface({ input: child.stdout }).on("line", (line) => {
  const message = JSON.parse(line);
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

const connectArguments = {
  name: "Bench", url: options.endpoint, endpointUrl: options.endpoint, securityPolicy: policyUri, username: "",
  password: "",
};
try {
  let stored = null;
  if (options.securityMode) {
    // A stored connection whose mode is the one asked for: reconnect prefers the stored mode.
    stored = (await answer("connect", connectArguments)).id;
    await answer("update_connection", { connId: stored, ...connectArguments, securityMode: options.securityMode });
    await answer("disconnect", { connId: stored });
  }
  const wallMs = [];
  const cpuMs = [];
  let mode = null;
  for (let round = 0; round < options.warmup + options.repetitions; round += 1) {
    const cpuBefore = cpuNanoseconds();
    const start = process.hrtime.bigint();
    const reply = stored
      ? await answer("reconnect", { connId: stored })
      : await answer("connect", connectArguments);
    const wall = Number(process.hrtime.bigint() - start) / 1e6;
    const cpu = (cpuNanoseconds() - cpuBefore) / 1e6;
    mode = reply.security_mode;
    if (stored) await answer("disconnect", { connId: stored });
    else await answer("remove_connection", { connId: reply.id });
    if (round >= options.warmup) {
      wallMs.push(wall);
      cpuMs.push(cpu);
    }
  }
  console.log(JSON.stringify({
    client: "quillmarden-headless", command: stored ? "reconnect" : "connect", securityPolicy: options.securityPolicy,
    securityMode: mode, repetitions: options.repetitions, warmup: options.warmup,
    medianWallMs: Number(median(wallMs).toFixed(3)), medianCpuMs: Number(median(cpuMs).toFixed(3)), wallMs, cpuMs,
  }));
  child.stdin.end();
  await new Promise((resolve) => child.on("exit", resolve));
} finally {
  cleanUp();
}
