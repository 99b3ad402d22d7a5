// Small line icons drawn in the current text colour.

import { Icon } from "../controls/Icon";

export function ChainIcon() {
  return (
    <Icon className="icon">
      <path d="M6.5 9.5l3-3" />
      <path d="M7 4.5l1.2-1.2a2.6 2.6 0 0 1 3.7 3.7L10.7 8.2" />
      <path d="M9 11.5l-1.2 1.2a2.6 2.6 0 0 1-3.7-3.7l1.2-1.2" />
    </Icon>
  );
}

export function BrokenChainIcon() {
  return (
    <Icon className="icon">
      <path d="M7 4.5l1.2-1.2a2.6 2.6 0 0 1 3.7 3.7L10.7 8.2" />
      <path d="M9 11.5l-1.2 1.2a2.6 2.6 0 0 1-3.7-3.7l1.2-1.2" />
      <path d="M2.5 2.5l2 2M13.5 13.5l-2-2M11 2v2M2 11h2" />
    </Icon>
  );
}
