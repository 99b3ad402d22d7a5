// Times opening a session through the program's own command path on quillmarden-headless: `connect` (then
// `remove_connection`, not timed), or with --stored `reconnect` of a stored connection (then `disconnect`, not
// timed). --security-mode picks the endpoint of the policy; --user NAME:PASSWORD logs on with a user name.
// CPU time and peak memory are the headless process's.
//   node bench/connect/headless_connect_bench.mjs HEADLESS --endpoint URL [--security-policy NAME]
//        [--security-mode Sign|SignAndEncrypt] [--user NAME:PASSWORD] [--stored] [--repetitions 10] [--warmup 3]
// Prints one JSON line.
import { parseOptions } from "../common/arguments.mjs";
import { printResult, timeSteps } from "../common/figures.mjs";
import { connectArguments, startHeadless } from "../headless_process.mjs";

const [headless, ...rest] = process.argv.slice(2);
const options = parseOptions(rest, {
  endpoint: "", securityPolicy: "None", securityMode: "", user: "", stored: false, repetitions: 10, warmup: 3,
});
const { answer, cpuMs, peakRssKiB, finish, cleanUp } = startHeadless(headless, "qm-connect-bench-");
const opening = connectArguments("Bench", options.endpoint, options.securityPolicy, options.user,
  options.securityMode);

try {
  let stored = null;
  if (options.stored) {
    stored = (await answer("connect", opening)).id;
    await answer("disconnect", { connId: stored });
  }
  let mode = null;
  const { connect } = await timeSteps(options, {
    connect: async () => {
      const reply = stored ? await answer("reconnect", { connId: stored }) : await answer("connect", opening);
      mode = reply.security_mode;
      return stored
        ? () => answer("disconnect", { connId: stored })
        : () => answer("remove_connection", { connId: reply.id });
    },
  }, cpuMs);
  printResult({
    client: "quillmarden-headless", command: stored ? "reconnect" : "connect", securityPolicy: options.securityPolicy,
    securityMode: mode, user: options.user.split(":")[0], repetitions: options.repetitions, warmup: options.warmup,
    ...connect, peakRssKiB: peakRssKiB(),
  });
  await finish();
} finally {
  cleanUp();
}
