// A small square button whose name is its accessible label and, unless another is given, its tooltip.

import type { CSSProperties, ReactNode } from "react";

export interface IconButtonProps {
  label: string;
  /** the tooltip, when it differs from the label */
  title?: string;
  className?: string;
  style?: CSSProperties;
  disabled?: boolean;
  onClick(): void;
  children: ReactNode;
}

export function IconButton({ label, title = label, className = "icon-btn", style, disabled, onClick, children }: IconButtonProps) {
  return (
    <button type="button" className={className} style={style} title={title} aria-label={label} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}
