/** The heading of the node and element views. */
export const DETAIL_HEADING_STYLE = { margin: 0, fontSize: "0.95rem", color: "var(--text-bright)" } as const;
