// The browser's line icons, 24 by 24, drawn in the current text colour.

import { Icon } from "../../controls/Icon";

const LINE = { grid: 24, fill: "none", stroke: "currentColor", strokeLinecap: "round", strokeLinejoin: "round" } as const;
// inline, so that the style sheet's thinner stroke for icon buttons does not win
const THICK = { strokeWidth: 2.4 } as const;
const THIN = { strokeWidth: 2 } as const;

export function RefreshIcon() {
  return (
    <Icon {...LINE} style={THICK}>
      <path d="M21 12a9 9 0 1 1-2.64-6.36" />
      <path d="M21 3v6h-6" />
    </Icon>
  );
}

export function CrossIcon() {
  return (
    <Icon {...LINE} style={THICK}>
      <path d="M18 6L6 18M6 6l12 12" />
    </Icon>
  );
}

export function TickIcon() {
  return (
    <Icon {...LINE} style={THICK}>
      <path d="M20 6 9 17l-5-5" />
    </Icon>
  );
}

export function CopyIcon() {
  return (
    <Icon {...LINE} style={THIN}>
      <rect x="9" y="9" width="13" height="13" rx="2" />
      <path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1" />
    </Icon>
  );
}
