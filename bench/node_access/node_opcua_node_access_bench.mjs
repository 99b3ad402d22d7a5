// The node access benchmark with node-opcua's client (None, anonymous), the same work as
// headless_node_access_bench.mjs: browse of ns=2;s=Big (256 references per request, BrowseNext until done), one Read
// and one Write of Big.0000 .. Big.0999, and 200 browses of ns=2;s=Scalars sent at once. CPU time is this process's.
//   node bench/node_access/node_opcua_node_access_bench.mjs --endpoint URL [--repetitions 10] [--warmup 3]
// Prints one JSON line. The client's certificate folder is temporary and removed at the end.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import {
  BIG_CHILDREN, PARALLEL_BROWSES, PARALLEL_BROWSE_CHILDREN, PARALLEL_BROWSE_NODE, VALUE_COUNT, parseArguments,
  runSteps, valueNodes,
} from "./work.mjs";

console.log = console.error; // node-opcua's log lines must not mix with the result line
console.info = console.error;
console.warn = console.error;

const repositoryRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const opcua = createRequire(path.join(repositoryRoot, "tests/peer/package.json"))("node-opcua");
const {
  OPCUAClient, OPCUACertificateManager, AttributeIds, BrowseDirection, NodeClassMask, StatusCodes, resolveNodeId,
  DataType, MessageSecurityMode, SecurityPolicy,
} = opcua;

const options = parseArguments(process.argv.slice(2));
const workDir = fs.mkdtempSync(path.join(os.tmpdir(), "quillmarden-node-access-"));
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.once(signal, () => {
    fs.rmSync(workDir, { recursive: true, force: true });
    process.exit(128 + os.constants.signals[signal]);
  });
}

const cpuMs = () => {
  const usage = process.cpuUsage();
  return (usage.user + usage.system) / 1000;
};
const expectCount = (what, found, expected) => {
  if (found !== expected) throw new Error(`${what}: ${found}, expected ${expected}`);
};

async function browseAll(session, nodeId) {
  let result = await session.browse({
    nodeId: resolveNodeId(nodeId), browseDirection: BrowseDirection.Forward,
    referenceTypeId: resolveNodeId("HierarchicalReferences"), includeSubtypes: true,
    nodeClassMask: NodeClassMask.Unspecified, resultMask: 127,
  });
  let count = 0;
  for (;;) {
    count += result.references?.length ?? 0;
    if (!result.continuationPoint || result.continuationPoint.length === 0) return count;
    result = await session.browseNext(result.continuationPoint, false);
  }
}

try {
  const clientCertificateManager = new OPCUACertificateManager({
    rootFolder: path.join(workDir, "pki"), automaticallyAcceptUnknownCertificate: true,
  });
  await clientCertificateManager.initialize();
  const client = OPCUAClient.create({
    applicationName: "QuillMardenNodeAccessBench", applicationUri: "urn:quillmarden:node-access-bench",
    clientCertificateManager, securityMode: MessageSecurityMode.None, securityPolicy: SecurityPolicy.None,
    endpointMustExist: false, connectionStrategy: { maxRetry: 0 },
  });
  await client.connect(options.endpoint);
  const session = await client.createSession();
  session.requestedMaxReferencesPerNode = 256;
  const nodeIds = valueNodes().map((node) => resolveNodeId(node));
  const nodesToRead = nodeIds.map((nodeId) => ({ nodeId, attributeId: AttributeIds.Value }));
  const nodesToWrite = nodeIds.map((nodeId, i) => ({
    nodeId, attributeId: AttributeIds.Value, value: { value: { dataType: DataType.Int32, value: i } },
  }));
  const steps = {
    browse: async () => expectCount("browse", await browseAll(session, "ns=2;s=Big"), BIG_CHILDREN),
    read: async () => {
      const results = await session.read(nodesToRead);
      expectCount("good reads", results.filter((v) => v.statusCode.value === StatusCodes.Good.value).length,
        VALUE_COUNT);
    },
    write: async () => {
      const results = await session.write(nodesToWrite);
      expectCount("good writes", results.filter((s) => s.value === StatusCodes.Good.value).length, VALUE_COUNT);
    },
    parallelBrowse: async () => {
      const counts = await Promise.all(Array.from({ length: PARALLEL_BROWSES },
        () => browseAll(session, PARALLEL_BROWSE_NODE)));
      for (const count of counts) expectCount("parallel browse", count, PARALLEL_BROWSE_CHILDREN);
    },
  };
  const medians = await runSteps(options, steps, cpuMs);
  process.stdout.write(`${JSON.stringify({ client: "node-opcua", repetitions: options.repetitions,
    warmup: options.warmup, steps: medians })}\n`);
  await session.close();
  await client.disconnect();
} finally {
  fs.rmSync(workDir, { recursive: true, force: true });
}
