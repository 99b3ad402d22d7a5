import { formatValue } from "../../api/bridge";
import type { DecodedValue } from "../../api/types";
import { CutText } from "../../controls/CutText";
import type { ArrayElementId } from "./arrayElements";
import { DETAIL_HEADING_STYLE } from "./headingStyle";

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
        <CutText className="badge cyan ellipsis" text={decoded.element_type} />
        <span className="badge">{`${decoded.elements.length} elements`}</span>
        <div className="spacer" />
      </div>
      <div className="detail-grid" style={{ marginTop: 12 }}>
        <div className="detail-cell">
          <div className="detail-key">parent</div>
          <CutText as="div" className="detail-val" text={element.parentId} />
        </div>
        <div className="detail-cell">
          <div className="detail-key">element type</div>
          <CutText as="div" className="detail-val" text={decoded.element_type} />
        </div>
      </div>
      <div className="decoded-struct" style={{ marginTop: 12 }}>
        <div className="panel-title">{`fields \u00B7 ${found.fields.length}`}</div>
        <div className="decoded-fields">
          {found.fields.map((field, i) => (
            <div className="decoded-field" key={i}>
              <CutText className="decoded-field-name" text={field.name} />
              <CutText className="decoded-field-type" text={field.data_type} />
              <CutText className="decoded-field-val" text={formatValue(field.value)} />
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
