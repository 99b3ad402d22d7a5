const ZONES = ["top", "bottom", "left", "right", "tl", "tr", "bl", "br"] as const;

/**
 * Resize cursors along the window's edges. The zones only show the cursor and
 * stop a press at the edge from starting a window drag; they call nothing.
 */
export function WindowResizeCursors() {
  return (
    <div className="window-resize-cursors" aria-hidden="true">
      {ZONES.map((zone) => (
        <div key={zone} className={`wrc wrc-${zone}`} data-qm-drag-region="false" />
      ))}
      <svg className="wrc-grip" viewBox="0 0 11 11" width="11" height="11">
        <path d="M10 2L2 10M10 5.5L5.5 10M10 9L9 10" />
      </svg>
    </div>
  );
}
