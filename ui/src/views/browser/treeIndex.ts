// What the tree learned about one connection's paths, kept for the life of
// the view so that a fresh tree (after a refresh, or on returning to the
// connection) and the detail pane can rely on it.
//
// A path joins node ids with "/", and string node ids may contain "/"
// themselves, so the node id of a path cannot be read back from its text:
// the index remembers it, with the parent path. It also remembers which ids
// the tree made up for array elements, so that a real node id containing
// "#" is never taken for one.

interface PathEntry {
  nodeId: string;
  parentPath: string | null;
}

export class ConnectionTreeIndex {
  private readonly paths = new Map<string, PathEntry>();
  private readonly elementIds = new Set<string>();

  recordPath(path: string, nodeId: string, parentPath: string | null): void {
    this.paths.set(path, { nodeId, parentPath });
  }

  /** The node id of a path; for a path never recorded, the text after its last "/". */
  nodeIdOf(path: string): string {
    return this.paths.get(path)?.nodeId ?? path.slice(path.lastIndexOf("/") + 1);
  }

  /** The path of the list that holds `path`, or null for a root or a path never recorded. */
  parentOf(path: string): string | null {
    return this.paths.get(path)?.parentPath ?? null;
  }

  /** The paths above `path`, nearest first; for a path never recorded, the prefixes that end before a "/". */
  ancestorsOf(path: string): string[] {
    const ancestors: string[] = [];
    if (!this.paths.has(path)) {
      for (let slash = path.lastIndexOf("/"); slash > 0; slash = path.lastIndexOf("/", slash - 1)) {
        ancestors.push(path.slice(0, slash));
      }
      return ancestors;
    }
    for (let parent = this.paths.get(path)!.parentPath; parent !== null; parent = this.paths.get(parent)?.parentPath ?? null) {
      ancestors.push(parent);
    }
    return ancestors;
  }

  recordArrayElement(nodeId: string): void {
    this.elementIds.add(nodeId);
  }

  isArrayElement(nodeId: string): boolean {
    return this.elementIds.has(nodeId);
  }
}

/** One index per connection id, made on first use. */
export class TreeIndexes {
  private readonly byConnection = new Map<string, ConnectionTreeIndex>();

  of(connId: string): ConnectionTreeIndex {
    let index = this.byConnection.get(connId);
    if (!index) this.byConnection.set(connId, (index = new ConnectionTreeIndex()));
    return index;
  }
}
