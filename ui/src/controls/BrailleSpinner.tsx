import { useEffect, useState } from "react";

export const LIGHT_FRAMES = ["⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"] as const;
export const HEAVY_FRAMES = ["⣾", "⣷", "⣯", "⣟", "⡿", "⣟", "⣯", "⣷"] as const;

export interface BrailleSpinnerProps {
  /** milliseconds per frame */
  speed?: number;
  label?: string;
  heavy?: boolean;
  className?: string;
}

/**
 * Busy indicator. Driven by animation frames, but drawn again only when the
 * frame index changes.
 */
export function BrailleSpinner({ speed = 80, label, heavy = false, className }: BrailleSpinnerProps) {
  const frames = heavy ? HEAVY_FRAMES : LIGHT_FRAMES;
  const count = frames.length;
  const [index, setIndex] = useState(0);

  useEffect(() => {
    const start = performance.now();
    let handle = 0;
    const tick = (now: number): void => {
      const next = Math.floor(Math.max(0, now - start) / speed) % count;
      setIndex((current) => (current === next ? current : next));
      handle = requestAnimationFrame(tick);
    };
    handle = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(handle);
  }, [speed, count]);

  return (
    <span className={className ? `braille-spinner ${className}` : "braille-spinner"}>
      <span className="braille-glyph" aria-hidden="true">
        {frames[index % count]}
      </span>
      {label !== undefined && <span className="braille-label">{label}</span>}
    </span>
  );
}
