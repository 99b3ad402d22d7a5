// The box a monitors-table value is shown in. A value is one line, cut with an ellipsis when it is wider than its
// box; when the pointer comes over a cut value, the title shows the whole value above the box's own title.

import { useState, type MouseEvent, type ReactNode } from "react";

export interface ValueDisplayProps {
  className: string;
  /** the box's own title ("click to edit" and the like) */
  title: string;
  /** the whole text of the value shown, empty when none */
  text: string;
  onClick?: () => void;
  children: ReactNode;
}

export function ValueDisplay({ className, title, text, onClick, children }: ValueDisplayProps) {
  const [cut, setCut] = useState(false);
  const measure = (event: MouseEvent<HTMLSpanElement>): void => {
    const box = event.currentTarget;
    setCut(box.scrollWidth > box.clientWidth);
  };
  return (
    <span
      className={className}
      title={cut && text !== "" ? `${text}\n${title}` : title}
      onMouseEnter={measure}
      onClick={onClick}
    >
      {children}
    </span>
  );
}
