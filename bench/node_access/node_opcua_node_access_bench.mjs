// The node access benchmark with node-opcua's client (None, anonymous), the same work as
// headless_node_access_bench.mjs: browse of ns=2;s=Big (256 references per request, BrowseNext until done), one Read
// and one Write of Big.0000 .. Big.0999, and 200 browses of ns=2;s=Scalars sent at once (--steps picks some of
// them). CPU time and peak memory are this process's.
//   node bench/node_access/node_opcua_node_access_bench.mjs --endpoint URL [--repetitions 10] [--warmup 3]
//        [--steps browse,read,write,parallelBrowse]
// Prints one JSON line. The client's certificate folder is temporary and removed at the end.
import { ownCpuMs, peakRssKiB, printResult, timeSteps } from "../common/figures.mjs";
import { clientFactory, nodeOpcuaVersion, opcua, openSession, temporaryFolder } from "../common/node_opcua.mjs";
import {
  BIG_CHILDREN, PARALLEL_BROWSES, PARALLEL_BROWSE_CHILDREN, PARALLEL_BROWSE_NODE, VALUE_COUNT, chosenSteps,
  expectCount, parseArguments, valueNodes,
} from "./work.mjs";

const { AttributeIds, BrowseDirection, NodeClassMask, StatusCodes, resolveNodeId, DataType } = opcua;

const options = parseArguments(process.argv.slice(2));
const { folder, remove } = temporaryFolder("qm-node-opcua-node-access-");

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
  const { session, close } = await openSession(await clientFactory(folder), options.endpoint);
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
  const medians = await timeSteps(options, chosenSteps(options, steps), ownCpuMs);
  printResult({ client: "node-opcua", clientVersion: nodeOpcuaVersion, repetitions: options.repetitions,
    warmup: options.warmup, steps: medians, peakRssKiB: peakRssKiB() });
  await close();
} finally {
  remove();
}
