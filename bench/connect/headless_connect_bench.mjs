// Times opening a session through the program's own command path: `connect` (then `remove_connection`, not
// timed) on quillmarden-headless, or `reconnect` of a stored connection whose mode is SignAndEncrypt (then
// `disconnect`, not timed). CPU time is the headless process's, summed over its threads from
// /proc/PID/task/*/schedstat.
//   node bench/connect/headless_connect_bench.mjs HEADLESS --endpoint URL --security-policy NAME
//        [--security-mode Sign|SignAndEncrypt] [--repetitions 10] [--warmup 3]
// Prints one JSON line.
import { startHeadless } from "../headless_process.mjs";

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
const { answer, cpuMs, finish, cleanUp } = startHeadless(headless, "qm-connect-bench-");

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
  const cpuSamples = [];
  let mode = null;
  for (let round = 0; round < options.warmup + options.repetitions; round += 1) {
    const cpuBefore = cpuMs();
    const start = process.hrtime.bigint();
    const reply = stored
      ? await answer("reconnect", { connId: stored })
      : await answer("connect", connectArguments);
    const wall = Number(process.hrtime.bigint() - start) / 1e6;
    const cpu = cpuMs() - cpuBefore;
    mode = reply.security_mode;
    if (stored) await answer("disconnect", { connId: stored });
    else await answer("remove_connection", { connId: reply.id });
    if (round >= options.warmup) {
      wallMs.push(wall);
      cpuSamples.push(cpu);
    }
  }
  console.log(JSON.stringify({
    client: "quillmarden-headless", command: stored ? "reconnect" : "connect", securityPolicy: options.securityPolicy,
    securityMode: mode, repetitions: options.repetitions, warmup: options.warmup,
    medianWallMs: Number(median(wallMs).toFixed(3)), medianCpuMs: Number(median(cpuSamples).toFixed(3)), wallMs,
    cpuMs: cpuSamples,
  }));
  await finish();
} finally {
  cleanUp();
}
