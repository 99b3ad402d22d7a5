import { type CSSProperties, useLayoutEffect, useRef, useState } from "react";
import { IconButton } from "../../controls/IconButton";

export interface ValueBlockProps {
  text: string;
  /** arrival time of the node's last live value; a new one replays the flash */
  changeTime: number | undefined;
  status: string;
  onShowFull(): void;
}

/** Beside a status the value keeps room for up to this many of its first characters: a longer one is cut down to
 * them before the status is cut. */
const VALUE_CHARS_KEPT = 3;

/** Text with white space in it is prose and wraps; any other value (a number, a node id, a JSON text) is one line. */
const isProse = (text: string): boolean => /\s/.test(text);

/** The number of the value's characters the status leaves room for, for the style sheet to reserve. */
const statusRoom = (text: string): CSSProperties =>
  ({ "--value-chars": Math.min([...text].length, VALUE_CHARS_KEPT) }) as CSSProperties;

/**
 * The value line: "$", the value text, "…" when it does not fit, and a status
 * that is not Good. A one-line value that does not fit is cut with an
 * ellipsis and has its whole text in its title; so is a status that would
 * leave the value no room.
 */
export function ValueBlock({ text, changeTime, status, onShowFull }: ValueBlockProps) {
  const valueRef = useRef<HTMLSpanElement>(null);
  const [overflows, setOverflows] = useState(false);

  // the value element is made anew for every change time, so it is observed anew too
  useLayoutEffect(() => {
    const element = valueRef.current;
    if (!element) return;
    const measure = (): void =>
      setOverflows(element.scrollHeight - element.clientHeight > 1 || element.scrollWidth - element.clientWidth > 1);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [text, changeTime]);

  const prose = isProse(text);
  const classes = ["value-text", ...(prose ? ["prose"] : []), ...(changeTime !== undefined ? ["flash"] : [])];
  return (
    <div className="value-block" style={{ marginTop: 12 }}>
      <span className="prompt">$</span>
      <span
        key={changeTime ?? "read"}
        ref={valueRef}
        className={classes.join(" ")}
        title={prose ? undefined : text}
      >
        {text}
      </span>
      {overflows && (
        <IconButton className="icon-btn value-more" label="show full value" onClick={onShowFull}>
          {"\u2026"}
        </IconButton>
      )}
      {status !== "" && status !== "Good" && (
        // the pill keeps its shape and centres its text; the text inside it is what gets cut
        <span className="badge red value-status" title={status} style={statusRoom(text)}>
          <span className="ellipsis">{status}</span>
        </span>
      )}
    </div>
  );
}
