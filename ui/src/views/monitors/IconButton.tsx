// A small square button whose title doubles as its accessible label.

import type { ReactNode } from "react";

export interface IconButtonProps {
  label: string;
  /** the tooltip, when it differs from the label */
  title?: string;
  className?: string;
  disabled?: boolean;
  onClick(): void;
  children: ReactNode;
}

export function IconButton({ label, title = label, className = "icon-btn", disabled, onClick, children }: IconButtonProps) {
  return (
    <button type="button" className={className} title={title} aria-label={label} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}
