import { useLayoutEffect, useRef, useState } from "react";

export interface ValueBlockProps {
  text: string;
  /** arrival time of the node's last live value; a new one replays the flash */
  changeTime: number | undefined;
  status: string;
  onShowFull(): void;
}

const STATUS_STYLE = { marginLeft: 12, flexShrink: 0 } as const;

/** Text with white space in it is prose and wraps; any other value (a number, a node id, a JSON text) is one line. */
const isProse = (text: string): boolean => /\s/.test(text);

/**
 * The value line: "$", the value text, "…" when it does not fit, and a status
 * that is not Good. A one-line value that does not fit is cut with an
 * ellipsis and has its whole text in its title.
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
        <button
          type="button"
          className="value-more"
          title="show full value"
          aria-label="show full value"
          onClick={onShowFull}
        >
          {"\u2026"}
        </button>
      )}
      {status !== "" && status !== "Good" && (
        <span className="badge red" style={STATUS_STYLE}>
          {status}
        </span>
      )}
    </div>
  );
}
