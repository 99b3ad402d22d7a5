// The test peer's address space: fixed values the client tests assert (listed in README.md), changing values,
// structures and a folder large enough to need continuation points.
import opcua from "node-opcua";

const {
  DataType, VariantArrayType, Variant, DataValue, DiagnosticInfo, StatusCodes, NodeId, NodeIdType, ExpandedNodeId,
  QualifiedName, LocalizedText,
} = opcua;

export const NAMESPACE_URI = "urn:quillmarden:test";
export const BIG_CHILDREN = 5000;

const READ_WRITE = "CurrentRead | CurrentWrite";

// node-opcua 2.182.2 copies every value it serves with Variant#clone, which turns an ExpandedNodeId into a plain
// NodeId (namespace URI and server index lost). The peer never mutates these values, so its copies share them.
const cloneVariant = Variant.prototype.clone;
Variant.prototype.clone = function cloneKeepingExpandedNodeIds() {
  const copy = cloneVariant.call(this);
  if (this.dataType === DataType.ExpandedNodeId && this.value) {
    copy.value = Array.isArray(this.value) ? this.value.slice() : this.value;
  }
  return copy;
};

// Splits a 64-bit integer into the [high, low] 32-bit words node-opcua uses for Int64 and UInt64.
function int64Words(value) {
  const bits = BigInt.asUintN(64, BigInt(value));
  return [Number(bits >> 32n), Number(bits & 0xffffffffn)];
}

// Scalars: one variable per built-in type. The values are what the client tests expect.
function scalarDefinitions() {
  return [
    ["Boolean", DataType.Boolean, true],
    ["SByte", DataType.SByte, -100],
    ["Byte", DataType.Byte, 200],
    ["Int16", DataType.Int16, -30000],
    ["UInt16", DataType.UInt16, 60000],
    ["Int32", DataType.Int32, -2000000000],
    ["UInt32", DataType.UInt32, 4000000000],
    ["Int64", DataType.Int64, int64Words(-9007199254740993n)],
    ["UInt64", DataType.UInt64, int64Words(18446744073709551615n)],
    ["Float", DataType.Float, 3.25],
    ["Double", DataType.Double, 2.718281828459045],
    ["String", DataType.String, "Grüße, 世界"],
    ["DateTime", DataType.DateTime, new Date("2024-02-29T12:34:56.789Z")],
    ["Guid", DataType.Guid, "72962B91-FA75-4AE6-8D28-B404DC7DAF63"],
    ["ByteString", DataType.ByteString, Buffer.from([0x00, 0x01, 0x02, 0xfe, 0xff])],
    ["XmlElement", DataType.XmlElement, '<a b="1">text</a>'],
    ["NodeId", DataType.NodeId, new NodeId(NodeIdType.STRING, "Scalars.Int32", 2)],
    ["ExpandedNodeId", DataType.ExpandedNodeId,
      new ExpandedNodeId(NodeIdType.NUMERIC, 1234, 0, "urn:quillmarden:other", 1)],
    ["StatusCode", DataType.StatusCode, StatusCodes.BadNodeIdUnknown],
    ["QualifiedName", DataType.QualifiedName, new QualifiedName({ namespaceIndex: 2, name: "Quill" })],
    ["LocalizedText", DataType.LocalizedText, new LocalizedText({ locale: "de-DE", text: "Hallo Welt" })],
    ["DataValue", DataType.DataValue, new DataValue({
      value: new Variant({ dataType: DataType.Int32, value: 42 }),
      statusCode: StatusCodes.UncertainInitialValue,
      sourceTimestamp: new Date("2024-01-02T03:04:05.678Z"),
    })],
    ["DiagnosticInfo", DataType.DiagnosticInfo, new DiagnosticInfo({
      symbolicId: 1, namespaceURI: 2, localizedText: 3, locale: 4, additionalInfo: "peer detail",
      innerStatusCode: StatusCodes.BadTimeout,
    })],
    ["NullString", DataType.String, null],
    ["EmptyString", DataType.String, ""],
    ["NullByteString", DataType.ByteString, null],
    ["EmptyByteString", DataType.ByteString, Buffer.alloc(0)],
  ];
}

function arrayDefinitions() {
  return [
    ["Int32", DataType.Int32, new Int32Array([1, -2, 3, 2147483647, -2147483648])],
    ["Double", DataType.Double, new Float64Array([0.5, -1.25, 1e300])],
    ["String", DataType.String, ["alpha", "", null, "δέλτα"]],
    ["Boolean", DataType.Boolean, [true, false, true]],
    ["ByteString", DataType.ByteString, [Buffer.from([0x01, 0x02]), Buffer.alloc(0), null]],
    ["EmptyInt32", DataType.Int32, new Int32Array([])],
  ];
}

function addFolder(namespace, parent, name) {
  return namespace.addFolder(parent, { browseName: name, nodeId: `s=${name}` });
}

function addVariable(namespace, folder, idText, browseName, dataType, variantOptions, extra = {}) {
  const variable = namespace.addVariable({
    organizedBy: folder,
    browseName,
    nodeId: `s=${idText}`,
    dataType: DataType[dataType],
    accessLevel: READ_WRITE,
    userAccessLevel: READ_WRITE,
    minimumSamplingInterval: 0,
    ...extra,
  });
  variable.setValueFromSource(new Variant({ dataType, ...variantOptions }));
  return variable;
}

function buildScalars(namespace, objects) {
  const folder = addFolder(namespace, objects, "Scalars");
  for (const [name, dataType, value] of scalarDefinitions()) {
    addVariable(namespace, folder, `Scalars.${name}`, name, dataType, { arrayType: VariantArrayType.Scalar, value });
  }
}

function buildArrays(namespace, objects) {
  const folder = addFolder(namespace, objects, "Arrays");
  for (const [name, dataType, value] of arrayDefinitions()) {
    addVariable(namespace, folder, `Arrays.${name}`, name, dataType, { arrayType: VariantArrayType.Array, value },
      { valueRank: 1, arrayDimensions: [0] });
  }
  // 2 rows of 3 columns, row-major: [[1, 2, 3], [4, 5, 6]].
  addVariable(namespace, folder, "Arrays.Matrix", "Matrix", DataType.Int32,
    { arrayType: VariantArrayType.Matrix, dimensions: [2, 3], value: new Int32Array([1, 2, 3, 4, 5, 6]) },
    { valueRank: 2, arrayDimensions: [2, 3] });
}

// Counter and Sine change every 100 ms for subscriptions.
function buildDynamic(namespace, objects) {
  const folder = addFolder(namespace, objects, "Dynamic");
  const counter = addVariable(namespace, folder, "Dynamic.Counter", "Counter", DataType.Int32, { value: 0 });
  const sine = addVariable(namespace, folder, "Dynamic.Sine", "Sine", DataType.Double, { value: 0 });
  let tick = 0;
  const timer = setInterval(() => {
    tick = (tick + 1) | 0;
    counter.setValueFromSource(new Variant({ dataType: DataType.Int32, value: tick }));
    sine.setValueFromSource(new Variant({ dataType: DataType.Double, value: Math.sin(tick / 10) }));
  }, 100);
  timer.unref();
}

function buildStructures(namespace, objects, addressSpace) {
  const folder = addFolder(namespace, objects, "Structures");
  const ns = namespace.index;
  const pointType = addressSpace.findDataType(new NodeId(NodeIdType.NUMERIC, 3001, ns));
  const segmentType = addressSpace.findDataType(new NodeId(NodeIdType.NUMERIC, 3002, ns));
  const tagType = addressSpace.findDataType(new NodeId(NodeIdType.NUMERIC, 3003, ns));
  if (!pointType || !segmentType || !tagType) throw new Error("structure data types missing from the nodeset");

  const point = (x, y, label) => addressSpace.constructExtensionObject(pointType, { x, y, label });
  const add = (name, dataTypeNode, value, isArray) => {
    const variable = namespace.addVariable({
      organizedBy: folder,
      browseName: name,
      nodeId: `s=Structures.${name}`,
      dataType: dataTypeNode,
      valueRank: isArray ? 1 : -1,
      arrayDimensions: isArray ? [0] : null,
      accessLevel: READ_WRITE,
      userAccessLevel: READ_WRITE,
      minimumSamplingInterval: 0,
    });
    variable.setValueFromSource(new Variant({
      dataType: DataType.ExtensionObject,
      arrayType: isArray ? VariantArrayType.Array : VariantArrayType.Scalar,
      value,
    }));
  };
  add("Point", pointType, point(1.5, -2.25, "origin"), false);
  add("PointArray", pointType, [point(0, 0, "A"), point(1, 0.5, "B"), point(-3.75, 1e6, "C")], true);
  add("PointArrayOfOne", pointType, [point(7, 8, "only")], true);
  add("EmptyPointArray", pointType, [], true);
  add("Segment", segmentType,
    addressSpace.constructExtensionObject(segmentType, { start: point(0, 0, "from"), end: point(10, 20, "to") }),
    false);
  add("Tag", tagType, addressSpace.constructExtensionObject(tagType, { name: "speed", value: 1200 }), false);
}

function buildBig(namespace, objects) {
  const folder = addFolder(namespace, objects, "Big");
  for (let i = 0; i < BIG_CHILDREN; i++) {
    const name = String(i).padStart(4, "0");
    addVariable(namespace, folder, `Big.${name}`, name, DataType.Int32, { value: i });
  }
}

function buildReadOnly(namespace, objects) {
  const folder = addFolder(namespace, objects, "ReadOnly");
  addVariable(namespace, folder, "ReadOnly.Int32", "Int32", DataType.Int32, { value: 42 },
    { accessLevel: "CurrentRead", userAccessLevel: "CurrentRead" });
}

export function buildAddressSpace(addressSpace) {
  const namespace = addressSpace.getNamespace(NAMESPACE_URI);
  if (!namespace) throw new Error(`namespace ${NAMESPACE_URI} not loaded`);
  const objects = addressSpace.rootFolder.objects;
  buildScalars(namespace, objects);
  buildArrays(namespace, objects);
  buildDynamic(namespace, objects);
  buildStructures(namespace, objects, addressSpace);
  buildBig(namespace, objects);
  buildReadOnly(namespace, objects);
  return { namespaceIndex: namespace.index };
}

