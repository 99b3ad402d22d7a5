// A folder whose browse answer is large: ns=2;s=LongNames holds 250 objects ns=2;s=LongNames.000 … .249, each with
// a browse name (and so a display name) of 1,000 characters: its three digits, "-", and "n" repeated. One browse
// of it answers about half a megabyte; forty at once in one request exceed a 16 MiB message.
export const LONG_NAME_CHILDREN = 250;
export const LONG_NAME_LENGTH = 1000;

export function longName(index) {
  const digits = String(index).padStart(3, "0");
  return `${digits}-${"n".repeat(LONG_NAME_LENGTH - digits.length - 1)}`;
}

// Called by server.mjs once the address space is built and before the server starts.
export function buildLongNames(addressSpace, namespaceUri) {
  const namespace = addressSpace.getNamespace(namespaceUri);
  const folder = namespace.addFolder(addressSpace.rootFolder.objects,
    { browseName: "LongNames", nodeId: "s=LongNames" });
  for (let i = 0; i < LONG_NAME_CHILDREN; i++) {
    namespace.addObject({
      organizedBy: folder,
      browseName: longName(i),
      nodeId: `s=LongNames.${String(i).padStart(3, "0")}`,
    });
  }
}
