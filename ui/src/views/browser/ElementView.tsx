import { formatValue } from "../../api/bridge";
import type { DecodedValue } from "../../api/types";
import type { ArrayElementId } from "./arrayElements";
import { DETAIL_HEADING_STYLE } from "./headingStyle";

const BREAK_ANYWHERE = { wordBreak: "break-all" } as const;

/** One element of a decoded array: its place, its type and its fields. */
export function ElementView({ element, decoded }: { element: ArrayElementId; decoded: DecodedValue }) {
  const found = decoded.elements.find((e) => e.index === element.index);
  if (!found) {
    return (
      <div className="empty-state">
        <div className="red">{`element [${element.index}] not found`}</div>
      </div>
    );
  }
  return (
    <div className="pane-body detail">
      <div className="row">
        <h2 style={DETAIL_HEADING_STYLE}>{`[${element.index}]`}</h2>
        <span className="badge cyan">{decoded.element_type}</span>
        <span className="badge">{`${decoded.elements.length} elements`}</span>
        <div className="spacer" />
      </div>
      <div className="detail-grid" style={{ marginTop: 12 }}>
        <div className="detail-cell">
          <div className="detail-key">parent</div>
          <div className="detail-val" style={BREAK_ANYWHERE}>
            {element.parentId}
          </div>
        </div>
        <div className="detail-cell">
          <div className="detail-key">element type</div>
          <div className="detail-val">{decoded.element_type}</div>
        </div>
      </div>
      <div className="decoded-struct" style={{ marginTop: 12 }}>
        <div className="panel-title">{`fields \u00B7 ${found.fields.length}`}</div>
        <div className="decoded-fields">
          {found.fields.map((field, i) => (
            <div className="decoded-field" key={i}>
              <span className="decoded-field-name">{field.name}</span>
              <span className="decoded-field-type">{field.data_type}</span>
              <span className="decoded-field-val">{formatValue(field.value)}</span>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
