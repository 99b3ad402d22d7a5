// A small icon: an SVG drawing in a square grid, hidden from screen readers.
// The icon sets give it their grid, stroke and class.

import type { ReactNode, SVGProps } from "react";

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, "viewBox" | "width" | "height"> {
  /** side of the drawing's square grid, in its own units */
  grid?: number;
  /** drawn width and height in pixels */
  size?: number;
  children: ReactNode;
}

export function Icon({ grid = 16, size = 14, children, ...svg }: IconProps) {
  return (
    <svg viewBox={`0 0 ${grid} ${grid}`} width={size} height={size} aria-hidden="true" {...svg}>
      {children}
    </svg>
  );
}
