// Array elements as the tree shows them: one made-up child per element of a
// decoded array value, identified by the parent's node id, "#" and the index.

import type { BrowseChild, DecodedValue } from "../../api/types";

export const ARRAY_ELEMENT_CLASS = "ArrayElement";

/** A child record whose node class is one the tree makes up, not one a server sends. */
export type TreeChild = Omit<BrowseChild, "node_class"> & { node_class: string };

export interface ArrayElementId {
  parentId: string;
  index: number;
}

/**
 * Splits an element id at its last "#". The part after it is read as a
 * lenient base-10 integer (leading blanks and sign, then digits: "3abc" is 3);
 * without "#" or without such a number the id is not an element id.
 */
export function parseArrayElementId(nodeId: string): ArrayElementId | null {
  const hash = nodeId.lastIndexOf("#");
  if (hash < 0) return null;
  const index = parseInt(nodeId.slice(hash + 1), 10);
  if (Number.isNaN(index)) return null;
  return { parentId: nodeId.slice(0, hash), index };
}

/** One child per element of an array value, in element order; none for anything else. */
export function arrayElementChildren(parentId: string, decoded: DecodedValue): TreeChild[] {
  if (!decoded.is_array) return [];
  return decoded.elements.map((element) => ({
    node_id: `${parentId}#${element.index}`,
    browse_name: `[${element.index}]`,
    display_name: `[${element.index}] ${decoded.element_type}`,
    node_class: ARRAY_ELEMENT_CLASS,
    type_definition: "",
    reference_type: "",
    is_forward: true,
  }));
}
