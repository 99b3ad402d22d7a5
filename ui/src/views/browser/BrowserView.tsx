import { useCallback, useRef, useState, type KeyboardEvent } from "react";
import { CutText } from "../../controls/CutText";
import { Select } from "../../controls/Select";
import { useActiveConnection } from "../../controls/useActiveConnection";
import { useAppStore, useAppStoreApi } from "../../store/StoresContext";
import { addressSpaceRoots, DEFAULT_ROOT_ID, rootName } from "./addressSpaceRoots";
import { CrossIcon, RefreshIcon } from "./BrowserIcons";
import { NodeDetail } from "./NodeDetail";
import { NodeTree, type NodeTreeHandle } from "./NodeTree";
import { TreeIndexes } from "./treeIndex";
import { IconButton } from "../../controls/IconButton";
import { useSplitPane } from "./useSplitPane";

const ROOT_OPTIONS = addressSpaceRoots.map((root) => ({ value: root.id, label: root.name }));
const CONNECTED_SUFFIX = ":1";

function EmptyBrowser({ title, hint }: { title: string; hint: string }) {
  return (
    <div className="view">
      <div className="view-header">
        <h1>~ browser</h1>
      </div>
      <div className="view-body">
        <div className="empty-state">
          <div className="glyph">{"\u2317"}</div>
          <div className="title">{title}</div>
          <div className="dim">{hint}</div>
        </div>
      </div>
    </div>
  );
}

/**
 * The address space of the active connection: a tree on the left, the
 * selected node on the right. The frame keeps the view alive while hidden, so
 * what it remembers per connection is kept even when another view is shown.
 */
export function BrowserView() {
  const store = useAppStoreApi();
  const connection = useActiveConnection();
  const selectedNodeId = useAppStore((s) => s.selectedNodeId);
  const selectNode = useAppStore((s) => s.selectNode);
  const commands = useAppStore((s) => s.commands);

  const [rootId, setRootId] = useState(DEFAULT_ROOT_ID);
  const [treeRefresh, setTreeRefresh] = useState(0);
  const [detailRefresh, setDetailRefresh] = useState(0);
  const [findText, setFindText] = useState("");
  const [keySeen, setKeySeen] = useState<string | null>(null);
  const [treeInstance, setTreeInstance] = useState(0);
  const latestExpanded = useRef<string[]>([]);
  const [indexes] = useState(() => new TreeIndexes());
  const treeHandle = useRef<NodeTreeHandle>(null);
  const splitArea = useRef<HTMLDivElement>(null);
  const split = useSplitPane(splitArea);

  // leaving a connection keeps its root, find text and open paths; returning
  // (or reconnecting) brings them back in a fresh tree
  const connectedKey = connection?.connected ? connection.id + CONNECTED_SUFFIX : "";
  if (connectedKey !== keySeen) {
    setKeySeen(connectedKey);
    if (keySeen) {
      const previousId = keySeen.slice(0, -CONNECTED_SUFFIX.length);
      store.updateBrowserState(previousId, { rootId, findText, expanded: latestExpanded.current });
    }
    if (connection?.connected) {
      const saved = store.getBrowserState(connection.id);
      if (saved && saved.rootId !== rootId) setRootId(saved.rootId);
      if (saved && saved.findText !== findText) setFindText(saved.findText);
      setTreeInstance((n) => n + 1);
    }
  }

  const keepExpanded = useCallback((paths: string[]) => {
    latestExpanded.current = paths;
  }, []);

  if (!connection) return <EmptyBrowser title="no active connection" hint="select a connected server from the sidebar" />;
  if (!connection.connected) {
    return <EmptyBrowser title="connection is not active" hint="reconnect from the servers view" />;
  }

  const index = indexes.of(connection.id);
  const onFindKey = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (event.key !== "Enter") return;
    const text = findText.trim();
    if (text !== "") treeHandle.current?.findNext(text);
  };

  return (
    <div className="view">
      <div className="view-header">
        <div className="view-title row">
          <h1>~ browser</h1>
          <span className="path">
            <CutText className="ellipsis" text={connection.name} />
          </span>
        </div>
        <div className="view-actions">
          <Select value={rootId} options={ROOT_OPTIONS} onValue={setRootId} width={150} title="address space root" />
        </div>
      </div>
      <div className="browser-split" ref={splitArea}>
        <div className="browser-pane tree-pane" style={{ width: `${split.leftPercent}%` }}>
          <div className="pane-head column">
            <div className="row" style={{ justifyContent: "space-between" }}>
              <span className="panel-title">address space</span>
              <IconButton title="refresh tree" label="refresh tree" onClick={() => setTreeRefresh((n) => n + 1)}>
                <RefreshIcon />
              </IconButton>
            </div>
            <div className="find-row">
              <input
                className="tree-filter"
                placeholder="find…"
                aria-label="find nodes"
                value={findText}
                onChange={(event) => setFindText(event.target.value)}
                onKeyDown={onFindKey}
              />
              {findText !== "" && (
                <IconButton className="icon-btn find-clear" title="clear find" label="clear find" onClick={() => setFindText("")}>
                  <CrossIcon />
                </IconButton>
              )}
            </div>
          </div>
          <div className="pane-body">
            <NodeTree
              key={`${connection.id}:${treeInstance}`}
              ref={treeHandle}
              connId={connection.id}
              commands={commands}
              rootId={rootId}
              rootName={rootName(rootId)}
              selectedNodeId={selectedNodeId}
              onSelect={selectNode}
              refreshKey={treeRefresh}
              findText={findText}
              initialExpanded={store.getBrowserState(connection.id)?.expanded ?? []}
              onExpandedChange={keepExpanded}
              index={index}
            />
          </div>
        </div>
        <div
          className={split.dragging ? "split-divider active" : "split-divider"}
          role="separator"
          aria-orientation="vertical"
          aria-label="resize panes"
          title="drag to resize · double-click to reset · ←/→ to nudge"
          tabIndex={0}
          {...split.dividerProps}
        />
        <div className="browser-pane detail-pane">
          <div className="pane-head">
            <span className="panel-title">node detail</span>
            <div className="row" style={{ gap: 20, marginLeft: "auto" }}>
              <IconButton title="refresh" label="refresh node detail" onClick={() => setDetailRefresh((n) => n + 1)}>
                <RefreshIcon />
              </IconButton>
              <IconButton title="clear selection" label="clear selection" onClick={() => selectNode(null)}>
                <CrossIcon />
              </IconButton>
            </div>
          </div>
          <NodeDetail
            connId={connection.id}
            nodeId={selectedNodeId}
            refreshKey={detailRefresh}
            isArrayElement={(nodeId) => index.isArrayElement(nodeId)}
          />
        </div>
      </div>
    </div>
  );
}
