// Times node-opcua's client opening a session, the work of the program's `connect`: TCP connect, secure channel,
// CreateSession and ActivateSession (anonymous, or --user NAME:PASSWORD), on a new client each round; closing the
// session is not timed. CPU time and peak memory are this process's.
//   node bench/connect/node_opcua_connect_bench.mjs --endpoint URL [--security-policy None|Aes256_Sha256_RsaPss|…]
//        [--security-mode None|Sign|SignAndEncrypt] [--user NAME:PASSWORD] [--repetitions 10] [--warmup 3]
// Prints one JSON line.
import { parseOptions } from "../common/arguments.mjs";
import { ownCpuMs, peakRssKiB, printResult, timeSteps } from "../common/figures.mjs";
import { clientFactory, nodeOpcuaVersion, openSession, temporaryFolder } from "../common/node_opcua.mjs";

const options = parseOptions(process.argv.slice(2), {
  endpoint: "", securityPolicy: "None", securityMode: "None", user: "", repetitions: 10, warmup: 3,
});
const { folder, remove } = temporaryFolder("qm-node-opcua-connect-");
try {
  const makeClient = await clientFactory(folder, options.securityPolicy, options.securityMode);
  const { connect } = await timeSteps(options, {
    connect: async () => (await openSession(makeClient, options.endpoint, options.user)).close,
  }, ownCpuMs);
  printResult({
    client: "node-opcua", clientVersion: nodeOpcuaVersion, securityPolicy: options.securityPolicy,
    securityMode: options.securityMode, user: options.user.split(":")[0], repetitions: options.repetitions,
    warmup: options.warmup, ...connect, peakRssKiB: peakRssKiB(),
  });
} finally {
  remove();
}
