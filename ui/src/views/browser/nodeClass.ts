// How a node class looks in the tree and whether its rows can open.

/** Objects, methods and variables may have children (variables also through an array value). */
export function isExpandableNodeClass(nodeClass: string): boolean {
  return nodeClass === "Object" || nodeClass === "Method" || nodeClass === "Variable";
}

const CLASS_GLYPHS: Readonly<Record<string, string>> = {
  Object: "\u25A3",
  Variable: "\u25C6",
  Method: "\u0192",
  ObjectType: "\u25A4",
  VariableType: "\u25C7",
  ReferenceType: "\u2194",
  DataType: "\u2261",
  ArrayElement: "\u25AA",
};

/** The glyph in front of a row. */
export function nodeClassIcon(nodeClass: string): string {
  return Object.hasOwn(CLASS_GLYPHS, nodeClass) ? CLASS_GLYPHS[nodeClass]! : "\u00B7";
}

/** The class name part of the glyph's style: lower-case letters only, "other" when none remain. */
export function nodeClassStyleName(nodeClass: string): string {
  return nodeClass.toLowerCase().replace(/[^a-z]/g, "") || "other";
}
