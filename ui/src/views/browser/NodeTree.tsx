import { useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState, type Ref } from "react";
import type { TreeChild } from "./arrayElements";
import { ConnectionTreeIndex } from "./treeIndex";
import { NodeTreeModel, type TreeCommands } from "./treeModel";
import { TreeRow } from "./TreeRow";

export interface NodeTreeHandle {
  /** Selects the next loaded row whose name contains `text` and scrolls it into view. */
  findNext(text: string): void;
}

export interface NodeTreeProps {
  connId: string;
  /** the browse and decode calls, the store's commands */
  commands: TreeCommands;
  rootId: string;
  rootName: string;
  selectedNodeId: string | null;
  onSelect(nodeId: string): void;
  /** a change resets the tree */
  refreshKey: number;
  findText: string;
  /** paths to open when the tree (re)starts */
  initialExpanded: readonly string[];
  onExpandedChange(paths: string[]): void;
  /** what is known about the connection's paths beyond this tree instance */
  index?: ConnectionTreeIndex;
  ref?: Ref<NodeTreeHandle>;
}

/** The lazily browsed tree of one connection's address space below one root. */
export function NodeTree({
  connId,
  commands,
  rootId,
  rootName,
  selectedNodeId,
  onSelect,
  refreshKey,
  findText,
  initialExpanded,
  onExpandedChange,
  index,
  ref,
}: NodeTreeProps) {
  const latest = useRef({ onSelect, onExpandedChange, initialExpanded });
  latest.current = { onSelect, onExpandedChange, initialExpanded };
  const [model] = useState(
    () =>
      new NodeTreeModel(connId, commands, index ?? new ConnectionTreeIndex(), (paths) =>
        latest.current.onExpandedChange(paths),
      ),
  );
  const treeRef = useRef<HTMLDivElement>(null);

  useEffect(() => () => model.dispose(), [model]);
  useEffect(() => model.reset(rootId, latest.current.initialExpanded), [model, rootId, refreshKey]);
  useEffect(() => model.followSelectedNode(selectedNodeId), [model, selectedNodeId]);

  useImperativeHandle(
    ref,
    () => ({
      findNext(text) {
        const match = model.findNext(text);
        if (!match) return;
        latest.current.onSelect(match.nodeId);
        requestAnimationFrame(() => {
          const rows = treeRef.current?.querySelectorAll<HTMLElement>(".tree-row") ?? [];
          const row = [...rows].find((r) => r.getAttribute("data-path") === match.path);
          row?.scrollIntoView({ block: "nearest", inline: "nearest", behavior: "smooth" });
        });
      },
    }),
    [model],
  );

  const select = useCallback(
    (path: string, nodeId: string) => {
      model.selectPath(path);
      latest.current.onSelect(nodeId);
    },
    [model],
  );
  const root = useMemo<TreeChild>(
    () => ({
      node_id: rootId,
      browse_name: rootName,
      display_name: rootName,
      node_class: "Object",
      type_definition: "",
      reference_type: "",
      is_forward: true,
    }),
    [rootId, rootName],
  );

  return (
    <div className="tree" ref={treeRef}>
      <TreeRow key={rootId} model={model} path={rootId} child={root} findText={findText} onSelect={select} />
    </div>
  );
}
