/** The address-space roots the browser offers, in menu order; the first is the default. */
export const addressSpaceRoots: ReadonlyArray<{ id: string; name: string }> = [
  { id: "ns=0;i=85", name: "Objects" },
  { id: "ns=0;i=84", name: "Root" },
  { id: "ns=0;i=86", name: "Types" },
  { id: "ns=0;i=87", name: "Views" },
];

export const DEFAULT_ROOT_ID = "ns=0;i=85";

/** The name shown for a root id; an id outside the table shows as "Objects". */
export function rootName(rootId: string): string {
  return addressSpaceRoots.find((root) => root.id === rootId)?.name ?? "Objects";
}
