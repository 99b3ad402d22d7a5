import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../api/bridge";
import type { DecodedValue, NodeDetails } from "../../api/types";
import { BrailleSpinner } from "../../controls/BrailleSpinner";
import { shallowEqual } from "../../store/equality";
import { useAppStore } from "../../store/StoresContext";
import { parseArrayElementId } from "./arrayElements";
import { copyText } from "./clipboard";
import { ElementView } from "./ElementView";
import { MonitorPicker } from "./MonitorPicker";
import { NodeView } from "./NodeView";

export const COPIED_MS = 1200;

export interface NodeDetailProps {
  connId: string;
  nodeId: string | null;
  /** a change reads the node again */
  refreshKey: number;
  /** whether an id is one the tree made up for an array element; none is when not given */
  isArrayElement?: (nodeId: string) => boolean;
}

interface Loaded {
  details: NodeDetails | null;
  decoded: DecodedValue | null;
  loading: boolean;
  error: string | null;
}

const EMPTY: Loaded = { details: null, decoded: null, loading: false, error: null };

/** The selected node's details, or the fields of a selected array element. */
export function NodeDetail({ connId, nodeId, refreshKey, isArrayElement }: NodeDetailProps) {
  const element = nodeId !== null && isArrayElement?.(nodeId) ? parseArrayElementId(nodeId) : null;
  const [loaded, setLoaded] = useState<Loaded>(EMPTY);
  const [saving, setSaving] = useState(false);
  const [savingInto, setSavingInto] = useState<string | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [fullValueOpen, setFullValueOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const saveNode = useAppStore((s) => s.saveNode);
  const commands = useAppStore((s) => s.commands);
  const activeMonitorId = useAppStore((s) => s.activeMonitorId);
  const monitors = useAppStore((s) => s.monitors.filter((m) => m.connection_id === connId), shallowEqual);
  const details = loaded.details;
  const inMonitors = useAppStore(
    (s) => details !== null && s.savedNodes.some((n) => n.node_id === details.node_id && n.connection_id === connId),
  );

  const parentId = element?.parentId;
  useEffect(() => {
    if (nodeId === null) {
      setLoaded((l) => ({ ...l, details: null, decoded: null }));
      return;
    }
    let current = true;
    const finish = (change: Partial<Loaded>): void => {
      if (current) setLoaded((l) => ({ ...l, ...change, loading: false }));
    };
    if (parentId !== undefined) {
      // the decoded value at hand stays until the answer replaces it
      setLoaded((l) => ({ ...l, loading: true, error: null, details: null }));
      commands.decodeNodeValue(connId, parentId).then(
        (decoded) => finish({ decoded }),
        (error: unknown) => finish({ error: errorText(error) }),
      );
    } else {
      // the details at hand stay, dimmed, until the answer replaces them
      setLoaded((l) => ({ ...l, decoded: null, loading: true, error: null }));
      commands.readNode(connId, nodeId).then(
        (read) => finish({ details: read }),
        (error: unknown) => finish({ error: errorText(error), details: null }),
      );
    }
    return () => {
      current = false;
    };
  }, [commands, connId, nodeId, parentId, refreshKey]);

  useEffect(() => {
    setCopied(false);
    setFullValueOpen(false);
    setPickerOpen(false);
  }, [nodeId]);

  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const copy = async (): Promise<void> => {
    if (!details) return;
    if (!(await copyText(details.node_id))) return;
    setCopied(true);
    clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  const save = async (monitorId: string): Promise<void> => {
    if (!details) return;
    const { node_id, browse_name, display_name, data_type } = details;
    setSaving(true);
    await saveNode({ node_id, browse_name, display_name, data_type }, monitorId);
    setSaving(false);
  };

  const add = (): void => {
    if (monitors.length >= 2) setPickerOpen(true);
    else void save("");
  };

  const pick = async (monitorId: string): Promise<void> => {
    setSavingInto(monitorId);
    await save(monitorId);
    setPickerOpen(false);
    setSavingInto(null);
  };

  const showFull = useCallback((open: boolean) => setFullValueOpen(open), []);

  if (nodeId === null) {
    return (
      <div className="empty-state">
        <div className="glyph">{"\u2317"}</div>
        <div className="title">select a node</div>
        <div className="dim">click a node in the tree to inspect it</div>
      </div>
    );
  }
  if (loaded.loading && !details && !loaded.decoded) {
    return (
      <div className="empty-state">
        <BrailleSpinner label={element ? "decoding element" : "reading node"} />
      </div>
    );
  }
  if (loaded.error !== null && !details) {
    return (
      <div className="empty-state">
        <div className="red">{`\u2717 ${loaded.error}`}</div>
      </div>
    );
  }
  if (element && loaded.decoded) return <ElementView element={element} decoded={loaded.decoded} />;
  if (!details) return null;
  return (
    <>
      <NodeView
        connId={connId}
        details={details}
        loading={loaded.loading}
        inMonitors={inMonitors}
        saving={saving}
        copied={copied}
        fullValueOpen={fullValueOpen}
        onAdd={add}
        onCopy={() => void copy()}
        onShowFull={showFull}
      />
      {pickerOpen && (
        <MonitorPicker
          monitors={monitors}
          activeMonitorId={activeMonitorId}
          savingInto={savingInto}
          onPick={(id) => void pick(id)}
          onCancel={() => setPickerOpen(false)}
        />
      )}
    </>
  );
}
