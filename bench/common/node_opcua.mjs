// node-opcua's client for the side-by-side benchmarks: the package installed with the test peer, its log lines
// sent to stderr (stdout carries only the result line), a certificate store in a temporary folder that goes at the
// end (also on SIGINT, SIGTERM and SIGHUP), and a client made for a security policy and mode whose certificate
// exists before anything is timed.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

console.log = console.error;
console.info = console.error;
console.warn = console.error;

const repositoryRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const requireFromPeer = createRequire(path.join(repositoryRoot, "tests/peer/package.json"));
export const opcua = requireFromPeer("node-opcua");
export const nodeOpcuaVersion = requireFromPeer("node-opcua/package.json").version;

// "NAME:PASSWORD" as a user name identity; empty for anonymous.
export function userIdentity(user) {
  if (!user) return undefined;
  const colon = user.indexOf(":");
  return {
    type: opcua.UserTokenType.UserName, userName: user.slice(0, colon), password: user.slice(colon + 1),
  };
}

// The temporary folder of this run: `remove()` deletes it; a signal deletes it and ends the process.
export function temporaryFolder(prefix) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const remove = () => fs.rmSync(folder, { recursive: true, force: true });
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.once(signal, () => {
      remove();
      process.exit(128 + os.constants.signals[signal]);
    });
  }
  return { folder, remove };
}

// node-opcua starts one-off background work when it loads: on Node.js 20 it generates a 4096-bit RSA key pair in the
// thread pool (a check of RSA PKCS#1 v1.5 support), 1 to 3 s of CPU time that would otherwise be counted in the
// first measured steps. Returns once a 100 ms window passes with less than 10 ms of CPU time used, or after 30 s
// with a warning.
async function waitUntilIdle() {
  const deadline = Date.now() + 30000;
  for (;;) {
    const before = process.cpuUsage();
    await new Promise((resolve) => setTimeout(resolve, 100));
    const used = process.cpuUsage(before);
    if ((used.user + used.system) / 1000 < 10) return;
    if (Date.now() > deadline) {
      console.error("the process is still busy after 30 s; measuring anyway");
      return;
    }
  }
}

// `makeClient()` gives a new, unconnected client on the policy and mode named ("None", "Aes256_Sha256_RsaPss",
// …; "None", "Sign", "SignAndEncrypt"), sharing one certificate made here. Resolves once this process is idle.
export async function clientFactory(folder, securityPolicy = "None", securityMode = "None") {
  const clientCertificateManager = new opcua.OPCUACertificateManager({
    rootFolder: path.join(folder, "pki"), automaticallyAcceptUnknownCertificate: true,
  });
  await clientCertificateManager.initialize();
  const clientOptions = {
    applicationName: "QuillMardenBench", applicationUri: "urn:quillmarden:bench-client", clientCertificateManager,
    securityPolicy: opcua.SecurityPolicy[securityPolicy], securityMode: opcua.MessageSecurityMode[securityMode],
    endpointMustExist: false, connectionStrategy: { maxRetry: 0 }, requestedSessionTimeout: 60000,
  };
  await opcua.OPCUAClient.create(clientOptions).createDefaultCertificate();
  await waitUntilIdle();
  return () => opcua.OPCUAClient.create(clientOptions);
}

// One open session on `endpoint`; `close()` ends it and the connection.
export async function openSession(makeClient, endpoint, user = "") {
  const client = makeClient();
  await client.connect(endpoint);
  const session = await client.createSession(userIdentity(user));
  return {
    client, session, close: async () => {
      await session.close();
      await client.disconnect();
    },
  };
}
