// Nodes and hooks for the monitoring tests and benchmarks:
//   ns=2;s=Monitoring.Counter       Int32, +1 every 100 ms
//   ns=2;s=Monitoring.Fast.0000 … ns=2;s=Monitoring.Fast.0999   Int32, all +1 every 100 ms
// and, with --request-log FILE, one line per service request received: the request's type name
// ("CreateSubscriptionRequest", "ReadRequest", …) followed, for CreateMonitoredItems, DeleteMonitoredItems, Read
// and Browse, by a blank and the number of items it carries, and for a Read of the server's operation limits
// (i=11704 to i=11714), by the ids it reads ("ReadRequest 2 i=11705 i=11710"). Lines are appended as the requests
// arrive.
import fs from "node:fs";

import { NAMESPACE_URI } from "./address_space.mjs";

export const FAST_VARIABLES = 1000;

// Called by server.mjs once the address space is built and before the server starts.
export function addMonitoring(opcua, server, options) {
  const addressSpace = server.engine.addressSpace;
  buildMonitoring(opcua, addressSpace.getNamespace(NAMESPACE_URI), addressSpace.rootFolder.objects);
  if (options.requestLog) logRequests(server, options.requestLog);
}

function buildMonitoring(opcua, namespace, objects) {
  const { DataType, Variant } = opcua;
  const folder = namespace.addFolder(objects, { browseName: "Monitoring", nodeId: "s=Monitoring" });
  const variable = (name) => namespace.addVariable({
    organizedBy: folder,
    browseName: name.split(".").pop(),
    nodeId: `s=Monitoring.${name}`,
    dataType: "Int32",
    minimumSamplingInterval: 0,
    value: new Variant({ dataType: DataType.Int32, value: 0 }),
  });
  const counter = variable("Counter");
  const fast = [];
  for (let index = 0; index < FAST_VARIABLES; index++) fast.push(variable(`Fast.${String(index).padStart(4, "0")}`));
  let tick = 0;
  const timer = setInterval(() => {
    tick = (tick + 1) | 0;
    const value = new Variant({ dataType: DataType.Int32, value: tick });
    counter.setValueFromSource(value);
    for (const node of fast) node.setValueFromSource(value);
  }, 100);
  timer.unref();
}

const COUNTED = {
  CreateMonitoredItemsRequest: (request) => request.itemsToCreate?.length ?? 0,
  DeleteMonitoredItemsRequest: (request) => request.monitoredItemIds?.length ?? 0,
  ReadRequest: (request) => request.nodesToRead?.length ?? 0,
  BrowseRequest: (request) => request.nodesToBrowse?.length ?? 0,
};

// " i=… i=…" for a Read of any of the operation limits' nodes, else "".
function limitNodes(name, request) {
  const nodes = name === "ReadRequest" ? (request.nodesToRead ?? []).map((item) => item.nodeId) : [];
  const isLimit = (node) => node.namespace === 0 && node.value >= 11704 && node.value <= 11714;
  if (!nodes.some(isLimit)) return "";
  return nodes.map((node) => ` ${node.toString().replace(/^ns=0;/, "")}`).join("");
}

function logRequests(server, file) {
  const descriptor = fs.openSync(file, "a");
  server.on("request", (request) => {
    const name = request.schema?.name ?? request.constructor.name;
    const count = COUNTED[name];
    fs.writeSync(descriptor, count ? `${name} ${count(request)}${limitNodes(name, request)}\n` : `${name}\n`);
  });
}
