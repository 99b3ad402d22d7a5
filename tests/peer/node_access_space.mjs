// Nodes for the node access tests, beside the fixed address space: a node id text with "/" and "#", a structure
// served as a raw body whose encoding node lists a field typed by a namespace-1 structure and an Object component
// (whose DataType cannot be read), and structures that only their DataTypeDefinition describes.
import opcua from "node-opcua";
import { OpaqueStructure } from "node-opcua-extension-object";

const { DataType, Variant, VariantArrayType, NodeId, NodeIdType, resolveNodeId } = opcua;

export const GAUGE_ENCODING_ID = 5010;
const CHAIN_LINKS = 20;
const DEEP_TYPES = 20;

// A body served as raw bytes (its variable's DataType is Structure: node-opcua checks a value against the
// constructor of the variable's DataType). The server copies every value it serves by calling the value's constructor with the
// value; OpaqueStructure's own constructor would lose the encoding id and the bytes.
class RawBody extends OpaqueStructure {
  constructor(encodingIdOrCopy, bytes) {
    if (encodingIdOrCopy instanceof OpaqueStructure) super(encodingIdOrCopy.nodeId, encodingIdOrCopy.buffer);
    else super(encodingIdOrCopy, bytes);
  }
}

// The Gauge body: Level (Double 0.5), Inner (not decoded), Extra (a Variant: Int32 42), Count (UInt16 7).
function gaugeBody() {
  const body = Buffer.alloc(8 + 5 + 2);
  body.writeDoubleLE(0.5, 0);
  body.writeUInt8(6, 8);
  body.writeInt32LE(42, 9);
  body.writeUInt16LE(7, 13);
  return body;
}

function addStructureVariable(namespace, folder, name, dataType, body) {
  const variable = namespace.addVariable({
    organizedBy: folder,
    browseName: name,
    nodeId: `s=NodeAccess.${name}`,
    dataType,
    minimumSamplingInterval: 0,
  });
  variable.setValueFromSource(new Variant({
    dataType: DataType.ExtensionObject,
    arrayType: VariantArrayType.Scalar,
    value: body,
  }));
}

function buildGauge(addressSpace, namespace, folder) {
  const own = addressSpace.getOwnNamespace();
  const innerType = own.createDataType({ browseName: "Inner", isAbstract: false, subtypeOf: "Structure" });
  const encoding = namespace.addObject({
    nodeId: `i=${GAUGE_ENCODING_ID}`,
    browseName: "Gauge Default Binary",
    organizedBy: folder,
  });
  namespace.addVariable({ componentOf: encoding, browseName: "Level", nodeId: "s=Types.Gauge.Level",
    dataType: "Double" });
  namespace.addVariable({ componentOf: encoding, browseName: "Inner", nodeId: "s=Types.Gauge.Inner",
    dataType: innerType.nodeId });
  namespace.addObject({ componentOf: encoding, browseName: "Extra", nodeId: "s=Types.Gauge.Extra" });
  namespace.addVariable({ componentOf: encoding, browseName: "Count", nodeId: "s=Types.Gauge.Count",
    dataType: "UInt16" });

  const encodingId = new NodeId(NodeIdType.NUMERIC, GAUGE_ENCODING_ID, namespace.index);
  addStructureVariable(namespace, folder, "Gauge", "Structure", new RawBody(encodingId, gaugeBody()));
}

// A structure data type with only a DataTypeDefinition (no HasComponent field nodes) and its binary encoding node.
// node-opcua gives the fields ValueRank 0 unless told otherwise; it encodes them as scalars all the same.
function addDefinedType(namespace, typeId, encodingId, name, fields) {
  const type = namespace.createDataType({
    browseName: name,
    nodeId: `i=${typeId}`,
    isAbstract: false,
    subtypeOf: "Structure",
    partialDefinition: fields,
  });
  namespace.addObject({
    browseName: `${name} Default Binary`,
    nodeId: `i=${encodingId}`,
    references: [{ referenceType: "HasEncoding", isForward: false, nodeId: type.nodeId }],
  });
  return new NodeId(NodeIdType.NUMERIC, encodingId, namespace.index);
}

// Batch (from the NodeSet): nested, array, optional, enumeration and UtcTime fields, encoded by node-opcua.
function buildBatch(addressSpace, namespace, folder) {
  const ns = namespace.index;
  const type = (id) => addressSpace.findDataType(new NodeId(NodeIdType.NUMERIC, id, ns));
  const [batchType, pointType, tagType] = [type(3004), type(3001), type(3003)];
  if (!batchType || !pointType || !tagType) throw new Error("structure data types missing from the nodeset");
  const value = addressSpace.constructExtensionObject(batchType, {
    id: 7,
    origin: addressSpace.constructExtensionObject(pointType, { x: 1, y: 2, label: "home" }),
    readings: [0.5, 1.5, -2],
    tags: [addressSpace.constructExtensionObject(tagType, { name: "a", value: 1 }),
      addressSpace.constructExtensionObject(tagType, { name: "b", value: -2 })],
    stamp: new Date("2024-05-06T07:08:09Z"),
    state: 3,
    note: "hello",
  });
  addStructureVariable(namespace, folder, "Batch", batchType.nodeId, value);
}

// Chain: its optional field Next is a Chain again; the value is CHAIN_LINKS links deep, each link's Depth its
// depth from 0. Raw body: per link the encoding mask (1 while a Next follows) and Depth.
function buildChain(namespace, folder) {
  const chainId = new NodeId(NodeIdType.NUMERIC, 3010, namespace.index);
  const encoding = addDefinedType(namespace, 3010, 5011, "Chain", [
    { name: "Depth", dataType: resolveNodeId("Int32") },
    { name: "Next", dataType: chainId, isOptional: true },
  ]);
  const body = Buffer.alloc(8 * CHAIN_LINKS);
  for (let link = 0; link < CHAIN_LINKS; link++) {
    body.writeUInt32LE(link + 1 < CHAIN_LINKS ? 1 : 0, 8 * link);
    body.writeInt32LE(link, 8 * link + 4);
  }
  addStructureVariable(namespace, folder, "Chain", "Structure", new RawBody(encoding, body));
}

// Deep: DEEP_TYPES distinct types, each the only field (Inner) of the one before; the last holds Value (Int32 5).
function buildDeep(namespace, folder) {
  const typeId = (level) => 3020 + level;
  let encoding = null;
  for (let level = DEEP_TYPES - 1; level >= 0; level--) {
    const fields = level + 1 < DEEP_TYPES
      ? [{ name: "Inner", dataType: new NodeId(NodeIdType.NUMERIC, typeId(level + 1), namespace.index) }]
      : [{ name: "Value", dataType: resolveNodeId("Int32") }];
    encoding = addDefinedType(namespace, typeId(level), 5020 + level, `Deep${level}`, fields);
  }
  const body = Buffer.alloc(4);
  body.writeInt32LE(5, 0);
  addStructureVariable(namespace, folder, "Deep", "Structure", new RawBody(encoding, body));
}

// Mystery: a raw body whose encoding node the server does not have (no field nodes, no definition).
function buildMystery(namespace, folder) {
  addStructureVariable(namespace, folder, "Mystery", "Structure",
    new RawBody(new NodeId(NodeIdType.NUMERIC, 5999, namespace.index), Buffer.from([1, 2, 3, 4])));
}

export function buildNodeAccessSpace(addressSpace, namespaceUri) {
  const namespace = addressSpace.getNamespace(namespaceUri);
  const folder = namespace.addFolder(addressSpace.rootFolder.objects, { browseName: "NodeAccess", nodeId: "s=NodeAccess" });
  const path = namespace.addVariable({
    organizedBy: folder,
    browseName: "Path#1",
    nodeId: "s=NodeAccess/Path#1",
    dataType: "Int32",
    accessLevel: "CurrentRead | CurrentWrite",
    userAccessLevel: "CurrentRead | CurrentWrite",
    minimumSamplingInterval: 0,
  });
  path.setValueFromSource(new Variant({ dataType: DataType.Int32, value: 7 }));
  buildGauge(addressSpace, namespace, folder);
  buildBatch(addressSpace, namespace, folder);
  buildChain(namespace, folder);
  buildDeep(namespace, folder);
  buildMystery(namespace, folder);
}
