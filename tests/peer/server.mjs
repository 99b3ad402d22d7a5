// OPC UA server used as the peer of the client stack's integration tests.
//
//   node tests/peer/server.mjs --port 0 --pki DIR [--remove-pki-on-exit] [--refuse-unknown-clients]
//                              [--user NAME:PASSWORD] [--application-uri URI]
//                              [--max-monitored-items-per-call N]
//
// Listens on 127.0.0.1 only. When ready it prints one line on stdout:
//   READY {"port":N,"endpointUrl":"opc.tcp://127.0.0.1:N","applicationUri":"...","namespaceIndex":2,...}
// and runs until stdin is closed (when stdin is a pipe, socket or terminal), SIGTERM or SIGINT.
// Everything else (node-opcua's own log lines included) goes to stderr.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

// node-opcua logs through console.log; keep stdout for the ready line alone.
console.log = console.error;
console.info = console.error;
console.warn = console.error;

const startedAt = process.hrtime.bigint();
const here = path.dirname(fileURLToPath(import.meta.url));

function usage(message) {
  process.stderr.write(`${message}\n` +
    "usage: node server.mjs --port N --pki DIR [--remove-pki-on-exit] [--refuse-unknown-clients] " +
    "[--user NAME:PASSWORD] [--application-uri URI] [--max-monitored-items-per-call N]\n");
  process.exit(2);
}

function parseArguments(argv) {
  const options = {
    port: 0, pki: null, removePkiOnExit: false, refuseUnknownClients: false, userName: "operator",
    password: "operator-pass", maxMonitoredItemsPerCall: 10000,
  };
  for (let i = 0; i < argv.length; i++) {
    const argument = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) usage(`missing value after ${argument}`);
      return argv[++i];
    };
    switch (argument) {
      case "--port": {
        const text = next();
        const port = Number(text);
        if (!/^\d+$/.test(text) || port > 65535) usage(`invalid port '${text}'`);
        options.port = port;
        break;
      }
      case "--pki":
        options.pki = path.resolve(next());
        break;
      case "--remove-pki-on-exit":
        options.removePkiOnExit = true;
        break;
      case "--refuse-unknown-clients":
        options.refuseUnknownClients = true;
        break;
      case "--request-log":
        options.requestLog = path.resolve(next());
        break;
      case "--application-uri":
        options.applicationUri = next();
        break;
      case "--max-monitored-items-per-call": {
        const text = next();
        if (!/^\d+$/.test(text)) usage(`invalid item count '${text}'`);
        options.maxMonitoredItemsPerCall = Number(text);
        break;
      }
      case "--user": {
        const text = next();
        const colon = text.indexOf(":");
        if (colon <= 0) usage(`--user expects NAME:PASSWORD, got '${text}'`);
        options.userName = text.slice(0, colon);
        options.password = text.slice(colon + 1);
        break;
      }
      default:
        usage(`unknown argument '${argument}'`);
    }
  }
  if (!options.pki) usage("--pki DIR is required");
  return options;
}

const options = parseArguments(process.argv.slice(2));

// A test's temporary PKI folder goes with the server, also when the test that made it was killed (its stdin
// then closes and the server stops).
if (options.removePkiOnExit) {
  process.on("exit", () => fs.rmSync(options.pki, { recursive: true, force: true }));
}

// Imported after the console redirection so that import-time log lines go to stderr too.
const opcua = (await import("node-opcua")).default;
const { buildAddressSpace, NAMESPACE_URI } = await import("./address_space.mjs");
const {
  OPCUAServer, OPCUACertificateManager, SecurityPolicy, MessageSecurityMode, RegisterServerMethod, nodesets,
} = opcua;

// Another URI makes another server, which a client trusts apart from this one.
const APPLICATION_URI = options.applicationUri ?? "urn:quillmarden:test-peer";

fs.mkdirSync(options.pki, { recursive: true });

// The PKI folder keeps the server's own certificate between starts: only the first start in a folder pays for
// creating it. Client certificates trusted on first contact land in DIR/trusted/certs, refused ones in
// DIR/rejected (moving a file from there to DIR/trusted/certs trusts that client).
const serverCertificateManager = new OPCUACertificateManager({
  rootFolder: options.pki,
  automaticallyAcceptUnknownCertificate: !options.refuseUnknownClients,
  name: "PKI",
});
const userCertificateManager = new OPCUACertificateManager({
  rootFolder: path.join(options.pki, "user"),
  automaticallyAcceptUnknownCertificate: false,
  name: "UserPKI",
});

const server = new OPCUAServer({
  port: options.port,
  host: "127.0.0.1",
  hostname: "127.0.0.1",
  serverCertificateManager,
  userCertificateManager,
  securityPolicies: [
    SecurityPolicy.None,
    SecurityPolicy.Basic256Sha256,
    SecurityPolicy.Aes128_Sha256_RsaOaep,
    SecurityPolicy.Aes256_Sha256_RsaPss,
  ],
  securityModes: [MessageSecurityMode.None, MessageSecurityMode.Sign, MessageSecurityMode.SignAndEncrypt],
  allowAnonymous: true,
  userManager: {
    isValidUser: (userName, password) => userName === options.userName && password === options.password,
  },
  nodeset_filename: [nodesets.standard, path.join(here, "quillmarden-test.NodeSet2.xml")],
  serverInfo: {
    applicationUri: APPLICATION_URI,
    productUri: "urn:quillmarden:test-peer:product",
    applicationName: { text: "Quill Marden test peer", locale: "en" },
  },
  buildInfo: { productName: "Quill Marden test peer", manufacturerName: "Quill Marden", softwareVersion: "1.0.0" },
  registerServerMethod: RegisterServerMethod.HIDDEN,
  maxConnectionsPerEndpoint: 100,
  serverCapabilities: {
    maxBrowseContinuationPoints: 50,
    maxSessions: 100,
    operationLimits: {
      maxNodesPerBrowse: 10000,
      maxNodesPerRead: 10000,
      maxNodesPerWrite: 10000,
      maxMonitoredItemsPerCall: options.maxMonitoredItemsPerCall,
    },
  },
});

let stopping = false;
// A test peer owes its clients no orderly goodbye: leaving at once closes every socket, which is all a client
// sees of a stopped server anyway, and keeps the stop fast for the tests.
function stop(reason) {
  if (stopping) return;
  stopping = true;
  process.stderr.write(`test peer: stopping (${reason})\n`);
  process.exit(0);
}
process.on("SIGTERM", () => stop("SIGTERM"));
process.on("SIGINT", () => stop("SIGINT"));

// Stdin only ends the server when it can be closed by the caller: a pipe, socket or terminal. A stdin bound to
// /dev/null (as under CI) reads end-of-file at once and must not stop the server.
function watchStdin() {
  let stat;
  try {
    stat = fs.fstatSync(0);
  } catch {
    return;
  }
  if (!(stat.isFIFO() || stat.isSocket() || process.stdin.isTTY)) return;
  process.stdin.on("data", () => {});
  process.stdin.on("end", () => stop("stdin closed"));
  process.stdin.on("close", () => stop("stdin closed"));
  process.stdin.on("error", () => stop("stdin error"));
  process.stdin.resume();
}
watchStdin();

// The server certificate names 127.0.0.1 and localhost, the addresses the tests use, so that a client checking
// the host name against the certificate accepts it. Created once per PKI folder.
async function ensureServerCertificate() {
  await serverCertificateManager.initialize();
  const certificateFile = path.join(options.pki, "own/certs/certificate.pem");
  if (fs.existsSync(certificateFile)) return;
  await serverCertificateManager.createSelfSignedCertificate({
    applicationUri: APPLICATION_URI,
    dns: ["localhost", os.hostname()],
    ip: ["127.0.0.1"],
    outputFile: certificateFile,
    subject: "/CN=Quill Marden test peer/O=Quill Marden",
    startDate: new Date(Date.now() - 24 * 3600 * 1000),
    validity: 3650,
  });
}

try {
  await ensureServerCertificate();
  await server.initialize();
  const layout = buildAddressSpace(server.engine.addressSpace);
  (await import("./node_access_space.mjs")).buildNodeAccessSpace(server.engine.addressSpace, NAMESPACE_URI);
  (await import("./monitoring_space.mjs")).addMonitoring(opcua, server, options);
  (await import("./long_names_space.mjs")).buildLongNames(server.engine.addressSpace, NAMESPACE_URI);
  await server.start();

  const endpoint = server.endpoints[0];
  const port = endpoint.port;
  const endpointUrl = endpoint.endpointDescriptions()[0].endpointUrl;
  const milliseconds = Number(process.hrtime.bigint() - startedAt) / 1e6;
  const ready = {
    port,
    endpointUrl,
    applicationUri: server.serverInfo.applicationUri,
    namespaceUri: NAMESPACE_URI,
    namespaceIndex: layout.namespaceIndex,
    serverCertificate: path.join(options.pki, "own/certs/certificate.pem"),
    trustedClientCertificates: path.join(options.pki, "trusted/certs"),
    rejectedClientCertificates: path.join(options.pki, "rejected"),
    startupMs: Math.round(milliseconds),
  };
  process.stdout.write(`READY ${JSON.stringify(ready)}\n`);
  process.stderr.write(`test peer: listening on ${endpointUrl} after ${Math.round(milliseconds)} ms\n`);
} catch (error) {
  process.stderr.write(`test peer: start failed: ${error && error.stack ? error.stack : error}\n`);
  process.exit(1);
}
