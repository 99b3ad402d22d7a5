import type { CSSProperties } from "react";

export interface CutTextProps {
  text: string;
  /** the classes whose style keeps the text on one line and cuts it with an ellipsis */
  className: string;
  as?: "span" | "div" | "h2";
  style?: CSSProperties;
}

/** A text on one line, cut with an ellipsis when it does not fit; its whole text shows on hover (its title). */
export function CutText({ text, className, as: Element = "span", style }: CutTextProps) {
  return (
    <Element className={className} style={style} title={text}>
      {text}
    </Element>
  );
}
