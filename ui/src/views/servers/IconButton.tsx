// A small button whose name is both its tooltip and its accessible label.

import type { CSSProperties, ReactNode } from "react";

export function IconButton({
  label,
  className = "icon-btn",
  style,
  disabled,
  onClick,
  children,
}: {
  label: string;
  className?: string;
  style?: CSSProperties;
  disabled?: boolean;
  onClick(): void;
  children: ReactNode;
}) {
  return (
    <button type="button" className={className} style={style} title={label} aria-label={label} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}
