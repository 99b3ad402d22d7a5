// The line icons of the servers view, drawn in the current text colour.

import { Icon } from "../../controls/Icon";

// inline so that the icon button's own thinner stroke does not apply
const LINE = { stroke: "currentColor", strokeWidth: 2.4, strokeLinecap: "round", strokeLinejoin: "round" } as const;
const OPEN = { ...LINE, fill: "none" } as const;
const FILLED = { ...LINE, fill: "currentColor" } as const;

export function PinIcon({ filled }: { filled: boolean }) {
  return (
    <Icon grid={24} style={filled ? FILLED : OPEN}>
      <path d="M9 3h6l-1 6 4 4H6l4-4z" />
      <path d="M12 13v8" />
    </Icon>
  );
}

export function LinkIcon() {
  return (
    <Icon grid={24} style={OPEN}>
      <path d="M10 14a4.5 4.5 0 0 0 6.4 0l3-3a4.5 4.5 0 0 0-6.4-6.4l-1.2 1.2" />
      <path d="M14 10a4.5 4.5 0 0 0-6.4 0l-3 3a4.5 4.5 0 0 0 6.4 6.4l1.2-1.2" />
    </Icon>
  );
}

export function BrokenLinkIcon() {
  return (
    <Icon grid={24} style={OPEN}>
      <path d="M15 7l1.6-1.6a3.2 3.2 0 0 1 4.5 4.5L19.5 11.5" />
      <path d="M9 17l-1.6 1.6a3.2 3.2 0 0 1-4.5-4.5L4.5 12.5" />
      <path d="M4 4l3 3M20 20l-3-3M9 2v3M2 9h3M15 22v-3M22 15h-3" />
    </Icon>
  );
}

export function PencilIcon() {
  return (
    <Icon grid={24} style={OPEN}>
      <path d="M4 20h4L19 9l-4-4L4 16z" />
      <path d="M13.5 6.5l4 4" />
    </Icon>
  );
}

export function BinIcon() {
  return (
    <Icon grid={24} style={OPEN}>
      <path d="M4 7h16" />
      <path d="M9 7V4h6v3" />
      <path d="M6 7l1 13h10l1-13" />
      <path d="M10 11v5M14 11v5" />
    </Icon>
  );
}
