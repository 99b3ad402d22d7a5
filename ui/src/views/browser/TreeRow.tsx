import { memo, useCallback, useMemo, useRef, useSyncExternalStore, type MouseEvent } from "react";
import { BrailleSpinner } from "../../controls/BrailleSpinner";
import type { TreeChild } from "./arrayElements";
import { isExpandableNodeClass, nodeClassIcon, nodeClassStyleName } from "./nodeClass";
import type { NodeTreeModel } from "./treeModel";
import { useChildWindow, WINDOW_FROM } from "./useChildWindow";

/** The shown name with the first case-insensitive occurrence of the find text marked. */
export function HighlightedName({ name, findText }: { name: string; findText: string }) {
  const query = findText.toLowerCase();
  const at = query === "" ? -1 : name.toLowerCase().indexOf(query);
  // lower-casing can change the length of a few letters; such names are drawn plainly
  if (at < 0 || name.toLowerCase().length !== name.length) return <>{name}</>;
  return (
    <>
      {name.slice(0, at)}
      <span className="tree-hl">{name.slice(at, at + query.length)}</span>
      {name.slice(at + query.length)}
    </>
  );
}

const MESSAGE_STYLE = { padding: "4px 8px" } as const;
// each level of the tree sits one twist further in
const CHILDREN_STYLE = { paddingLeft: 14 } as const;

export interface TreeRowProps {
  model: NodeTreeModel;
  path: string;
  child: TreeChild;
  findText: string;
  onSelect(path: string, nodeId: string): void;
}

/** One row and, when it is open, the block of its children below it. */
export const TreeRow = memo(function TreeRow({ model, path, child, findText, onSelect }: TreeRowProps) {
  const subscribe = useCallback((listener: () => void) => model.subscribe(path, listener), [model, path]);
  const getRow = useCallback(() => model.row(path), [model, path]);
  const row = useSyncExternalStore(subscribe, getRow, getRow);

  const expandable = isExpandableNodeClass(child.node_class) && row.probe !== false;
  const twist = row.loading ? "\u00B7" : row.expanded ? "\u2212" : expandable ? "+" : "";
  const onTwist = (event: MouseEvent): void => {
    event.stopPropagation();
    if (expandable) model.toggle(path);
  };

  return (
    <>
      <div
        className={row.selected ? "tree-row selected" : "tree-row"}
        data-path={path}
        title={child.node_id}
        onClick={() => onSelect(path, child.node_id)}
      >
        <span className="tree-twist" onClick={onTwist}>
          {twist}
        </span>
        <span className={`tree-icon node-class-${nodeClassStyleName(child.node_class)}`}>
          {nodeClassIcon(child.node_class)}
        </span>
        <span className="tree-name">
          <HighlightedName name={child.display_name || child.browse_name} findText={findText} />
        </span>
      </div>
      {row.expanded && (
        <div className="tree-children" style={CHILDREN_STYLE}>
          {row.error !== null && (
            <div className="dim" style={MESSAGE_STYLE}>
              {`\u2717 ${row.error}`}
            </div>
          )}
          {row.loading && (
            <div className="dim" style={MESSAGE_STYLE}>
              <BrailleSpinner label="loading" />
            </div>
          )}
          {row.loaded && !row.loading && row.children?.length === 0 && (
            <div className="dim" style={MESSAGE_STYLE}>
              {"\u2205 no children"}
            </div>
          )}
          {row.children &&
            (row.children.length < WINDOW_FROM ? (
              row.children.map((grandchild) => (
                <TreeRow
                  key={`${path}/${grandchild.node_id}`}
                  model={model}
                  path={`${path}/${grandchild.node_id}`}
                  child={grandchild}
                  findText={findText}
                  onSelect={onSelect}
                />
              ))
            ) : (
              <WindowedRows model={model} path={path} list={row.children} findText={findText} onSelect={onSelect} />
            ))}
        </div>
      )}
    </>
  );
});

interface WindowedRowsProps {
  model: NodeTreeModel;
  path: string;
  list: readonly TreeChild[];
  findText: string;
  onSelect(path: string, nodeId: string): void;
}

/**
 * The rows of a long list: those near the visible part of the pane, and the
 * open and the selected ones wherever they are; a spacer of the same height
 * stands for each run of rows left out.
 */
function WindowedRows({ model, path, list, findText, onSelect }: WindowedRowsProps) {
  const anchor = useRef<HTMLDivElement>(null);
  const paths = useMemo(() => list.map((child) => `${path}/${child.node_id}`), [path, list]);
  const { start, end, rowHeight } = useChildWindow(paths, anchor);
  const drawn = [<div key="start" ref={anchor} />];
  let left = 0;
  list.forEach((child, index) => {
    const childPath = paths[index]!;
    if ((index < start || index >= end) && !model.keepsDrawn(childPath)) {
      left++;
      return;
    }
    if (left > 0) drawn.push(<div key={`gap-${index}`} style={{ height: left * rowHeight }} />);
    left = 0;
    drawn.push(
      <TreeRow key={childPath} model={model} path={childPath} child={child} findText={findText} onSelect={onSelect} />,
    );
  });
  if (left > 0) drawn.push(<div key="gap-end" style={{ height: left * rowHeight }} />);
  return <>{drawn}</>;
}
