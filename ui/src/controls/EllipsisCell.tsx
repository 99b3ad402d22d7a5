import type { CSSProperties } from "react";

export interface EllipsisCellProps {
  text: string;
  className?: string;
  style?: CSSProperties;
}

/** A table cell that gives way when the table is short of room: cut with an ellipsis, its whole text in the title. */
export function EllipsisCell({ text, className, style }: EllipsisCellProps) {
  return (
    <td className={className ? `${className} ellipsis` : "ellipsis"} style={style} title={text}>
      {text}
    </td>
  );
}
