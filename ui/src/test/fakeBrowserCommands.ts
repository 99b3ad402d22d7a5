// A small address space for the browser view's tests, described as data:
// browse_node, decode_node_value and read_node answer from it the way the
// back end does. Pass the table to installFakeBackend or setCommands.

import type { BrowseChild, DecodedValue, NodeDetails } from "../api/types";
import type { CommandTable } from "./fakeBackend";

export interface FakeNode {
  node_class?: BrowseChild["node_class"];
  browse_name?: string;
  /** defaults to the browse name */
  display_name?: string;
  /** node ids listed by browse_node, in order */
  children?: string[];
  /** what decode_node_value answers; without it the decode fails */
  decoded?: DecodedValue;
  /** read_node's answer, laid over one made from the fields above */
  details?: Partial<NodeDetails>;
  /** browse_node fails with this text */
  browseError?: string;
}

export type FakeAddressSpace = Record<string, FakeNode>;

const lastPart = (nodeId: string): string => nodeId.slice(Math.max(nodeId.lastIndexOf(";") + 1, 0)).replace(/^[isgb]=/, "");

export function browseChildOf(space: FakeAddressSpace, nodeId: string): BrowseChild {
  const node = space[nodeId] ?? {};
  const browseName = node.browse_name ?? lastPart(nodeId);
  return {
    node_id: nodeId,
    browse_name: browseName,
    display_name: node.display_name ?? browseName,
    node_class: node.node_class ?? "Object",
    type_definition: "i=58",
    reference_type: "i=35",
    is_forward: true,
  };
}

export function detailsOf(space: FakeAddressSpace, nodeId: string): NodeDetails {
  const child = browseChildOf(space, nodeId);
  return {
    node_id: nodeId,
    browse_name: child.browse_name,
    display_name: child.display_name,
    node_class: child.node_class,
    data_type: "BaseDataType",
    value: null,
    value_status: "Good",
    attributes: [],
    ...space[nodeId]?.details,
  };
}

/** An array of `count` structures of `type`, each with the fields Id (its index) and Name. */
export function structureArray(type: string, count: number): DecodedValue {
  return {
    element_type: type,
    is_array: true,
    elements: Array.from({ length: count }, (_, index) => ({
      index,
      fields: [
        { name: "Id", data_type: "Int32", value: index },
        { name: "Name", data_type: "String", value: `item ${index}` },
      ],
    })),
  };
}

const nodeIdOf = (payload: unknown): string => (payload as { nodeId: string }).nodeId;

/** browse_node, decode_node_value and read_node over `space`; unknown nodes browse as empty. */
export function addressSpaceCommands(space: FakeAddressSpace): CommandTable {
  return {
    browse_node: (payload) => {
      const node = space[nodeIdOf(payload)];
      if (node?.browseError !== undefined) throw node.browseError;
      return (node?.children ?? []).map((id) => browseChildOf(space, id));
    },
    decode_node_value: (payload) => {
      const decoded = space[nodeIdOf(payload)]?.decoded;
      if (!decoded) throw "value is not a structure or array of structures";
      return decoded;
    },
    read_node: (payload) => detailsOf(space, nodeIdOf(payload)),
  };
}
