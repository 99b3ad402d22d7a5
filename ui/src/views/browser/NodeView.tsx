import { formatValue } from "../../api/bridge";
import type { NodeDetails } from "../../api/types";
import { BrailleSpinner } from "../../controls/BrailleSpinner";
import { CutText } from "../../controls/CutText";
import { useLiveValue } from "../useLiveValue";
import { CopyIcon, TickIcon } from "./BrowserIcons";
import { FullValueDialog } from "./FullValueDialog";
import { DETAIL_HEADING_STYLE } from "./headingStyle";
import { ValueBlock } from "./ValueBlock";

// Attributes whose value is prose and wraps; every other one is a value, a name or a node id, kept on one line.
const PROSE_ATTRIBUTES: ReadonlySet<string> = new Set(["Description"]);

export interface NodeViewProps {
  connId: string;
  details: NodeDetails;
  loading: boolean;
  inMonitors: boolean;
  saving: boolean;
  copied: boolean;
  fullValueOpen: boolean;
  onAdd(): void;
  onCopy(): void;
  onShowFull(open: boolean): void;
}

/** A read node: header, value, the four key facts and the attributes. */
export function NodeView({
  connId,
  details,
  loading,
  inMonitors,
  saving,
  copied,
  fullValueOpen,
  onAdd,
  onCopy,
  onShowFull,
}: NodeViewProps) {
  // a live value replaces the read one; the status stays the one read
  const live = useLiveValue(connId, details.node_id);
  const shownValue = live.value !== undefined ? live.value : details.value;
  const name = details.display_name || details.browse_name;
  const cells: Array<[string, string]> = [
    ["browse name", details.browse_name],
    ["display name", details.display_name],
    ["data type", details.data_type],
  ];

  return (
    <div className={loading ? "pane-body detail loading" : "pane-body detail"}>
      <div className="row">
        {loading && <BrailleSpinner />}
        <CutText as="h2" className="ellipsis" style={DETAIL_HEADING_STYLE} text={name} />
        <CutText className="badge cyan ellipsis" text={details.node_class} />
        <CutText className="badge ellipsis" text={details.data_type} />
        <div className="spacer" />
        {inMonitors ? (
          <span className="badge green">{"\u25C9 in monitors"}</span>
        ) : (
          <button type="button" className="btn btn-sm btn-primary" disabled={saving} onClick={onAdd}>
            {saving ? <BrailleSpinner label="saving" /> : "+ add to monitors"}
          </button>
        )}
      </div>
      <ValueBlock
        text={formatValue(shownValue)}
        changeTime={live.changeTime}
        status={details.value_status}
        onShowFull={() => onShowFull(true)}
      />
      <div className="detail-grid" style={{ marginTop: 12 }}>
        <div className="detail-cell">
          <div className="detail-key">node id</div>
          <div className="detail-val-row">
            <CutText className="detail-val" text={details.node_id} />
            <button
              type="button"
              className={copied ? "icon-btn copied" : "icon-btn"}
              title={copied ? "copied" : "copy node id"}
              aria-label="copy node id"
              onClick={onCopy}
            >
              {copied ? <TickIcon /> : <CopyIcon />}
            </button>
          </div>
        </div>
        {cells.map(([key, value]) => (
          <div className="detail-cell" key={key}>
            <div className="detail-key">{key}</div>
            <CutText as="div" className="detail-val" text={value} />
          </div>
        ))}
      </div>
      {details.attributes.length > 0 && (
        <div style={{ marginTop: 12 }}>
          <div className="panel-title" style={{ marginBottom: 8 }}>
            {`attributes \u00B7 ${details.attributes.length}`}
          </div>
          <div className="attr-list">
            {details.attributes.map((attribute, i) => (
              <div className="attr-row" key={i}>
                <CutText className="attr-name" text={attribute.name} />
                <CutText
                  className={PROSE_ATTRIBUTES.has(attribute.name) ? "attr-val prose" : "attr-val"}
                  text={formatValue(attribute.value)}
                />
              </div>
            ))}
          </div>
        </div>
      )}
      {fullValueOpen && <FullValueDialog name={name} value={shownValue} onClose={() => onShowFull(false)} />}
    </div>
  );
}
