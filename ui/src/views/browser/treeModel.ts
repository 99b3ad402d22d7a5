// The state of one node tree and the calls that fill it. A tree instance
// lives until its connection changes; within it, resets (a refresh or a new
// root) start again from the root and the paths to restore. Rows subscribe to
// their own path, so an answer for one path draws only that row; answers are
// handed to the rows once per frame (a folder of thousands of children gets
// thousands of probe answers), the user's own actions at once.

import { errorText } from "../../api/bridge";
import { nextFrameOrTimeout, type ScheduleOnce } from "../../store/frameBatch";
import type { BrowseChild, DecodedValue } from "../../api/types";
import { arrayElementChildren, type TreeChild } from "./arrayElements";
import { isExpandableNodeClass } from "./nodeClass";
import type { ConnectionTreeIndex } from "./treeIndex";

export interface TreeCommands {
  browseNode(connId: string, nodeId: string): Promise<BrowseChild[]>;
  decodeNodeValue(connId: string, nodeId: string): Promise<DecodedValue>;
}

/** What one row draws; replaced (never changed) when any of it changes. */
export interface RowState {
  expanded: boolean;
  loading: boolean;
  loaded: boolean;
  error: string | null;
  /** true: has children, false: has none, undefined: not probed yet */
  probe: boolean | undefined;
  children: readonly TreeChild[] | undefined;
  selected: boolean;
}

export interface FindMatch {
  path: string;
  nodeId: string;
}

const NO_ROW: RowState = {
  expanded: false,
  loading: false,
  loaded: false,
  error: null,
  probe: undefined,
  children: undefined,
  selected: false,
};

const childPath = (parentPath: string, child: TreeChild): string => `${parentPath}/${child.node_id}`;

export class NodeTreeModel {
  private lists = new Map<string, readonly TreeChild[]>();
  private loaded = new Set<string>();
  private readonly loading = new Set<string>();
  private errors = new Map<string, string>();
  private expanded = new Set<string>();
  private selectedPath: string | null = null;
  private selectedNodeId: string | null = null;
  private probes = new Map<string, boolean>();
  private find: { query: string; matches: FindMatch[]; position: number } = { query: "", matches: [], position: -1 };

  private rootPath = "";
  private resets = 0;
  private disposed = false;

  private readonly rows = new Map<string, RowState>();
  private readonly rowListeners = new Map<string, Set<() => void>>();
  private pendingPaths = new Set<string>();
  private cancelScheduled: (() => void) | null = null;

  constructor(
    private readonly connId: string,
    private readonly commands: TreeCommands,
    private readonly index: ConnectionTreeIndex,
    private readonly onExpandedChange: (paths: string[]) => void,
    private readonly schedule: ScheduleOnce = nextFrameOrTimeout,
  ) {}

  // ---- reading, for the rows ----

  row(path: string): RowState {
    let row = this.rows.get(path);
    if (!row) {
      const built: RowState = {
        expanded: this.expanded.has(path),
        loading: this.loading.has(path),
        loaded: this.loaded.has(path),
        error: this.errors.get(path) ?? null,
        probe: this.probes.get(path),
        children: this.lists.get(path),
        selected: this.selectedPath === path,
      };
      row = shallowSameRow(built, NO_ROW) ? NO_ROW : built;
      this.rows.set(path, row);
    }
    return row;
  }

  /** Whether a long list draws this child wherever it is: it is open or selected. */
  keepsDrawn(path: string): boolean {
    return this.expanded.has(path) || this.selectedPath === path;
  }

  subscribe(path: string, listener: () => void): () => void {
    let listeners = this.rowListeners.get(path);
    if (!listeners) this.rowListeners.set(path, (listeners = new Set()));
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0) this.rowListeners.delete(path);
    };
  }

  // ---- operations ----

  /** Starts again from the root: clears what was loaded and loads the root and the paths to restore. */
  reset(rootId: string, initialExpanded: readonly string[]): void {
    const rootPath = rootId;
    this.rootPath = rootPath;
    this.index.recordPath(rootPath, rootId, null);
    const restore = initialExpanded.filter((path) => path === rootPath || path.startsWith(`${rootPath}/`));
    this.lists = new Map();
    this.loaded = new Set();
    this.errors = new Map();
    this.probes = new Map();
    this.selectedPath = null;
    this.expanded = new Set(restore.length > 0 ? restore : [rootPath]);
    const reset = ++this.resets;
    this.loading.add(rootPath);
    this.reportExpanded();
    void this.loadRoot(rootPath, rootId, reset);
    for (const path of this.expanded) if (path !== rootPath) void this.load(path);
    this.notifyAll();
  }

  /** Opens or closes a row; opening loads it unless it is loaded or loading. */
  toggle(path: string): void {
    if (this.disposed) return;
    if (this.expanded.delete(path)) {
      this.changedDrawing(path);
    } else {
      this.expanded.add(path);
      this.changedDrawing(path);
      void this.load(path);
    }
    this.reportExpanded();
    this.notify();
  }

  /** A click on a row: marks that row. */
  selectPath(path: string): void {
    this.setSelectedPath(path);
    this.notify();
  }

  /** Follows the selected node id to its first listing in the stored lists. */
  followSelectedNode(nodeId: string | null): void {
    this.selectedNodeId = nodeId;
    this.matchSelection();
    this.notify();
  }

  /** Moves to the next match of `text` among the loaded lists; null when there is none. */
  findNext(text: string): FindMatch | null {
    const query = text.toLowerCase();
    if (query !== this.find.query) {
      this.find = { query, matches: this.matchesOf(query), position: -1 };
    }
    const { matches } = this.find;
    if (matches.length === 0) return null;
    this.find.position = (this.find.position + 1) % matches.length;
    const match = matches[this.find.position]!;
    const closed = this.index.ancestorsOf(match.path).filter((ancestor) => !this.expanded.has(ancestor));
    // outermost first, so the expanded set lists them in the order a user would open them
    for (const ancestor of closed.reverse()) {
      this.expanded.add(ancestor);
      this.changedDrawing(ancestor);
    }
    if (closed.length > 0) this.reportExpanded();
    this.setSelectedPath(match.path);
    this.notify();
    return match;
  }

  /** Ends the instance: no answer is applied any more. */
  dispose(): void {
    this.disposed = true;
    this.cancelScheduled?.();
    this.cancelScheduled = null;
  }

  // ---- loading ----

  private async loadRoot(rootPath: string, rootId: string, reset: number): Promise<void> {
    let result: { list: BrowseChild[] } | { error: string };
    try {
      result = { list: await this.commands.browseNode(this.connId, rootId) };
    } catch (error) {
      result = { error: errorText(error) };
    }
    // the root load belongs to its reset: a later reset started its own
    if (this.disposed || reset !== this.resets) return;
    if ("list" in result) this.store(rootPath, result.list);
    else this.fail(rootPath, result.error);
    this.loading.delete(rootPath);
    this.changed(rootPath);
  }

  private async load(path: string): Promise<void> {
    if (this.loaded.has(path) || this.loading.has(path)) return;
    this.loading.add(path);
    this.changed(path);
    const nodeId = this.index.nodeIdOf(path);
    try {
      let browsed: BrowseChild[];
      try {
        browsed = await this.commands.browseNode(this.connId, nodeId);
      } catch (error) {
        if (!this.disposed) this.fail(path, errorText(error));
        return;
      }
      if (this.disposed) return;
      let elements: TreeChild[] = [];
      if (path !== this.rootPath) {
        try {
          elements = arrayElementChildren(nodeId, await this.commands.decodeNodeValue(this.connId, nodeId));
        } catch {
          // a value that does not decode simply gives no element rows
        }
        if (this.disposed) return;
      }
      for (const element of elements) this.index.recordArrayElement(element.node_id);
      this.store(path, browsed.length > 0 ? browsed : elements);
    } finally {
      if (!this.disposed) {
        this.loading.delete(path);
        this.changed(path);
      }
    }
  }

  private store(path: string, list: readonly TreeChild[]): void {
    this.lists.set(path, list);
    this.loaded.add(path);
    this.changed(path);
    for (const child of list) this.index.recordPath(childPath(path, child), child.node_id, path);
    for (const child of list) this.probe(childPath(path, child), child);
    this.matchSelection();
  }

  private fail(path: string, error: string): void {
    this.errors.set(path, error);
    this.changed(path);
  }

  // ---- probing ----

  // Every child of a list is probed at once: the back end combines the calls
  // that arrive together into few requests to the server.
  private probe(path: string, child: TreeChild): void {
    if (!isExpandableNodeClass(child.node_class)) return;
    const { connId, commands } = this;
    void (async () => {
      let hasChildren: boolean;
      if (child.node_class === "Variable") {
        const [browsed, decoded] = await Promise.allSettled([
          commands.browseNode(connId, child.node_id),
          commands.decodeNodeValue(connId, child.node_id),
        ]);
        hasChildren =
          (browsed.status === "fulfilled" && browsed.value.length > 0) ||
          (decoded.status === "fulfilled" && decoded.value.is_array && decoded.value.elements.length > 0);
      } else {
        try {
          hasChildren = (await commands.browseNode(connId, child.node_id)).length > 0;
        } catch {
          hasChildren = false;
        }
      }
      if (this.disposed) return;
      this.probes.set(path, hasChildren);
      this.changed(path);
    })();
  }

  // ---- selection and find ----

  private matchSelection(): void {
    const nodeId = this.selectedNodeId;
    if (nodeId === null) {
      this.setSelectedPath(null);
      return;
    }
    for (const [path, list] of this.lists) {
      if (list.some((child) => child.node_id === nodeId)) {
        this.setSelectedPath(`${path}/${nodeId}`);
        return;
      }
    }
  }

  private setSelectedPath(path: string | null): void {
    if (path === this.selectedPath) return;
    const previous = this.selectedPath;
    this.selectedPath = path;
    if (previous !== null) this.changedDrawing(previous);
    if (path !== null) this.changedDrawing(path);
  }

  private matchesOf(query: string): FindMatch[] {
    const matches: FindMatch[] = [];
    for (const [path, list] of this.lists) {
      for (const child of list) {
        if (child.display_name.toLowerCase().includes(query) || child.browse_name.toLowerCase().includes(query)) {
          matches.push({ path: childPath(path, child), nodeId: child.node_id });
        }
      }
    }
    return matches;
  }

  // ---- notification ----

  private reportExpanded(): void {
    this.onExpandedChange([...this.expanded]);
  }

  /** Marks a row changed; its listeners hear of it with the next notification. */
  private changed(path: string): void {
    this.rows.delete(path);
    this.pendingPaths.add(path);
    if (!this.disposed) this.cancelScheduled ??= this.schedule(() => this.notify());
  }

  /** Marks a row changed whose parent's list draws it or not by its state (keepsDrawn): the parent too. */
  private changedDrawing(path: string): void {
    this.changed(path);
    const parent = this.index.parentOf(path);
    if (parent !== null) this.changed(parent);
  }

  /** Tells the listeners of every changed row now. */
  private notify(): void {
    this.cancelScheduled?.();
    this.cancelScheduled = null;
    const paths = this.pendingPaths;
    this.pendingPaths = new Set();
    for (const path of paths) {
      const listeners = this.rowListeners.get(path);
      if (listeners) for (const listener of [...listeners]) listener();
    }
  }

  /** Tells every row now: after a reset everything may have changed. */
  private notifyAll(): void {
    this.rows.clear();
    this.cancelScheduled?.();
    this.cancelScheduled = null;
    this.pendingPaths = new Set();
    for (const listeners of [...this.rowListeners.values()]) for (const listener of [...listeners]) listener();
  }
}

function shallowSameRow(a: RowState, b: RowState): boolean {
  return (Object.keys(a) as Array<keyof RowState>).every((key) => Object.is(a[key], b[key]));
}
