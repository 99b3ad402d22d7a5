// Nodes for the node access tests, beside the fixed address space: a node id text with "/" and "#", and a
// structure served as a raw body whose encoding node lists a field typed by a namespace-1 structure and an Object
// component (whose DataType cannot be read).
import opcua from "node-opcua";
import { OpaqueStructure } from "node-opcua-extension-object";

const { DataType, Variant, VariantArrayType, NodeId, NodeIdType } = opcua;

export const GAUGE_ENCODING_ID = 5010;

// A body served as raw bytes. The server copies every value it serves by calling the value's constructor with the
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

  const gauge = namespace.addVariable({
    organizedBy: folder,
    browseName: "Gauge",
    nodeId: "s=NodeAccess.Gauge",
    dataType: "Structure",
    minimumSamplingInterval: 0,
  });
  const encodingId = new NodeId(NodeIdType.NUMERIC, GAUGE_ENCODING_ID, namespace.index);
  gauge.setValueFromSource(new Variant({
    dataType: DataType.ExtensionObject,
    arrayType: VariantArrayType.Scalar,
    value: new RawBody(encodingId, gaugeBody()),
  }));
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
}
