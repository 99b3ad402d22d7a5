// Smoke check of the test peer with node-opcua's own client: `node tests/peer/smoke.mjs` exits 0 when the
// peer serves what the client tests rely on. Starts two peers in temporary folders (one trusting clients on
// first contact, one refusing unknown clients) and removes the folders afterwards.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startPeer } from "./peer_process.mjs";

console.log = console.error; // node-opcua's log lines; the check's own lines go to stderr too
const opcua = (await import("node-opcua")).default;
const {
  OPCUAClient, OPCUACertificateManager, MessageSecurityMode, SecurityPolicy, AttributeIds, UserTokenType,
  BrowseDirection, NodeClassMask, StatusCodes, DataType, resolveNodeId,
} = opcua;

const startedAt = Date.now();
const workDir = fs.mkdtempSync(path.join(os.tmpdir(), "quillmarden-peer-smoke-"));
const log = (text) => process.stderr.write(`smoke: ${text}\n`);

const clientCertificateManager = new OPCUACertificateManager({
  rootFolder: path.join(workDir, "client-pki"),
  automaticallyAcceptUnknownCertificate: true,
});

function makeClient(securityMode = MessageSecurityMode.None, securityPolicy = SecurityPolicy.None) {
  return OPCUAClient.create({
    applicationName: "QuillMardenSmoke",
    applicationUri: "urn:quillmarden:smoke-client",
    clientCertificateManager,
    securityMode,
    securityPolicy,
    endpointMustExist: false,
    connectionStrategy: { maxRetry: 0, initialDelay: 100, maxDelay: 200 },
    requestedSessionTimeout: 30000,
  });
}

async function withSession(url, { securityMode, securityPolicy, identity } = {}, work = async () => {}) {
  const client = makeClient(securityMode, securityPolicy);
  await client.connect(url);
  try {
    const session = await client.createSession(identity);
    try {
      return await work(session);
    } finally {
      await session.close();
    }
  } finally {
    await client.disconnect();
  }
}

const value = async (session, id) => {
  const dataValue = await session.read({ nodeId: resolveNodeId(id), attributeId: AttributeIds.Value });
  assert.equal(dataValue.statusCode.value, StatusCodes.Good.value, `${id}: ${dataValue.statusCode.toString()}`);
  return dataValue.value;
};

async function checkScalars(session) {
  assert.equal((await value(session, "ns=2;s=Scalars.Boolean")).value, true);
  assert.equal((await value(session, "ns=2;s=Scalars.Int32")).value, -2000000000);
  assert.equal((await value(session, "ns=2;s=Scalars.String")).value, "Grüße, 世界");
  assert.deepEqual((await value(session, "ns=2;s=Scalars.Int64")).value, [0xffdfffff, 0xffffffff]);
  assert.equal((await value(session, "ns=2;s=Scalars.DateTime")).value.toISOString(), "2024-02-29T12:34:56.789Z");
  assert.equal((await value(session, "ns=2;s=Scalars.NullString")).value, null);
  const empty = await value(session, "ns=2;s=Scalars.EmptyString");
  assert.equal(empty.dataType, DataType.String);
  assert.equal(empty.value, "");
  const inner = await value(session, "ns=2;s=Scalars.DataValue");
  assert.equal(inner.dataType, DataType.DataValue);
  assert.equal(inner.value.value.value, 42);
  const point = await value(session, "ns=2;s=Structures.Point");
  assert.equal(point.value.x, 1.5);
  assert.equal(point.value.label, "origin");
  assert.equal((await value(session, "ns=2;s=Structures.PointArray")).value.length, 3);
  const expanded = (await value(session, "ns=2;s=Scalars.ExpandedNodeId")).value;
  assert.equal(expanded.namespaceUri, "urn:quillmarden:other");
  assert.equal(expanded.serverIndex, 1);
  const components = async (id) => (await session.browse({
    nodeId: resolveNodeId(id), browseDirection: BrowseDirection.Forward,
    referenceTypeId: resolveNodeId("HasComponent"), includeSubtypes: true, nodeClassMask: 0, resultMask: 63,
  })).references.map((reference) => reference.browseName.name);
  assert.deepEqual(await components("ns=2;i=3001"), ["X", "Y", "Label"]);
  assert.deepEqual(await components("ns=2;i=5001"), ["X", "Y", "Label"]);
  assert.deepEqual(await components("ns=2;i=3003"), []);
  const matrix = await value(session, "ns=2;s=Arrays.Matrix");
  assert.deepEqual(matrix.dimensions, [2, 3]);

  const first = (await value(session, "ns=2;s=Dynamic.Counter")).value;
  await new Promise((resolve) => setTimeout(resolve, 350));
  assert.ok((await value(session, "ns=2;s=Dynamic.Counter")).value > first, "Dynamic.Counter does not change");

  const written = await session.write({
    nodeId: resolveNodeId("ns=2;s=Scalars.UInt16"), attributeId: AttributeIds.Value,
    value: { value: { dataType: DataType.UInt16, value: 1234 } },
  });
  assert.equal(written.value, StatusCodes.Good.value);
  assert.equal((await value(session, "ns=2;s=Scalars.UInt16")).value, 1234);
  const refused = await session.write({
    nodeId: resolveNodeId("ns=2;s=ReadOnly.Int32"), attributeId: AttributeIds.Value,
    value: { value: { dataType: DataType.Int32, value: 1 } },
  });
  assert.equal(refused.value, StatusCodes.BadNotWritable.value);
  log("scalars, arrays, structures, dynamic values, write and read-only write: ok");
}

async function checkBigBrowse(session) {
  session.requestedMaxReferencesPerNode = 256;
  let result = await session.browse({
    nodeId: resolveNodeId("ns=2;s=Big"),
    browseDirection: BrowseDirection.Forward,
    referenceTypeId: resolveNodeId("HierarchicalReferences"),
    includeSubtypes: true,
    nodeClassMask: NodeClassMask.Variable,
    resultMask: 63,
  });
  const names = [];
  let requests = 1;
  for (;;) {
    assert.equal(result.statusCode.value, StatusCodes.Good.value, result.statusCode.toString());
    assert.ok(result.references.length <= 256, `${result.references.length} references in one answer`);
    names.push(...result.references.map((reference) => reference.browseName.name));
    if (!result.continuationPoint || result.continuationPoint.length === 0) break;
    result = await session.browseNext(result.continuationPoint, false);
    requests++;
  }
  assert.equal(names.length, 5000);
  assert.equal(new Set(names).size, 5000);
  assert.equal(names[0], "0000");
  assert.equal(names[4999], "4999");
  assert.equal(requests, Math.ceil(5000 / 256));
  log(`Big: 5000 children in ${requests} requests (1 Browse + ${requests - 1} BrowseNext): ok`);
}

async function expectFailure(promise, what) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error(`${what} was expected to fail`);
}

const trusting = startPeer({ pki: path.join(workDir, "server-pki") });
const refusing = startPeer({ pki: path.join(workDir, "refusing-pki"), extraArguments: ["--refuse-unknown-clients"] });
let exitCode = 1;
try {
  const [ready, refusingReady] = await Promise.all([trusting.ready, refusing.ready]);
  log(`peers ready after ${Date.now() - startedAt} ms (startup ${ready.startupMs} ms and ${refusingReady.startupMs} ms)`);
  assert.equal(ready.namespaceIndex, 2);
  const url = ready.endpointUrl;

  await withSession(url, {}, async (session) => {
    await checkScalars(session);
    await checkBigBrowse(session);
  });

  const client = makeClient();
  await client.connect(url);
  const endpoints = await client.getEndpoints();
  await client.disconnect();
  const offered = endpoints.map((e) => `${e.securityPolicyUri.split("#")[1]}/${MessageSecurityMode[e.securityMode]}`);
  assert.equal(endpoints.length, 7, offered.join(", "));
  log(`endpoints: ${offered.join(", ")}`);

  const user = { type: UserTokenType.UserName, userName: "operator", password: "operator-pass" };
  const policies = [SecurityPolicy.Basic256Sha256, SecurityPolicy.Aes128_Sha256_RsaOaep, SecurityPolicy.Aes256_Sha256_RsaPss];
  for (const securityPolicy of policies) {
    for (const securityMode of [MessageSecurityMode.Sign, MessageSecurityMode.SignAndEncrypt]) {
      await withSession(url, { securityMode, securityPolicy, identity: user }, async (session) => {
        assert.equal((await value(session, "ns=2;s=Scalars.Int32")).value, -2000000000);
      });
    }
  }
  log("user name session on every secure endpoint: ok");

  // On the None channel the password travels encrypted to the server certificate (user token policy).
  await withSession(url, { identity: user }, async () => {});
  log("user name session on the None endpoint: ok");

  const wrong = { ...user, password: "wrong-password" };
  const error = await expectFailure(withSession(url, {
    securityMode: MessageSecurityMode.SignAndEncrypt, securityPolicy: SecurityPolicy.Basic256Sha256, identity: wrong,
  }), "a wrong password");
  assert.match(String(error.message), /BadUserAccessDenied|BadIdentityTokenRejected|BadIdentityTokenInvalid/);
  log(`wrong password refused: ${String(error.message).split("\n")[0]}`);

  // The refusing peer accepts the None channel but not a client certificate it has never seen.
  await withSession(refusingReady.endpointUrl, {}, async () => {});
  await expectFailure(withSession(refusingReady.endpointUrl, {
    securityMode: MessageSecurityMode.Sign, securityPolicy: SecurityPolicy.Basic256Sha256,
  }), "an unknown client certificate on the refusing peer");
  const rejected = fs.readdirSync(refusingReady.rejectedClientCertificates);
  assert.ok(rejected.length >= 1, "no certificate in the refusing peer's rejected folder");
  log("unknown client certificate refused by --refuse-unknown-clients: ok");

  const codes = await Promise.all([trusting.stop(), refusing.stop()]);
  assert.deepEqual(codes, [0, 0]);
  log("both peers exited 0 when stdin closed");
  exitCode = 0;
} catch (error) {
  process.stderr.write(`smoke: FAILED: ${error && error.stack ? error.stack : error}\n`);
  process.stderr.write(`--- peer stderr ---\n${trusting.stderr()}\n--- refusing peer stderr ---\n${refusing.stderr()}\n`);
} finally {
  trusting.child.kill("SIGKILL");
  refusing.child.kill("SIGKILL");
  await clientCertificateManager.dispose?.();
  fs.rmSync(workDir, { recursive: true, force: true });
}
log(`${exitCode === 0 ? "passed" : "failed"} in ${Date.now() - startedAt} ms`);
process.exit(exitCode);
