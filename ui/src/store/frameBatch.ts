// Collects keyed values that arrive between two animation frames and hands
// them over as one batch, so that a flood of events costs one store update
// per frame instead of one per event.

/** Runs a callback once, later; the returned function cancels it. */
export type ScheduleOnce = (callback: () => void) => () => void;

/**
 * The longest a batch waits when no animation frame comes: browsers stop
 * drawing frames for a hidden or minimised window but keep running (slowed)
 * timers, so the store still follows the values while nothing is drawn.
 */
export const FALLBACK_DELAY_MS = 250;

/** The next animation frame, or the fallback timer when that comes first. */
export const nextFrameOrTimeout: ScheduleOnce = (callback) => {
  let frame: number | undefined;
  const run = (): void => {
    cancel();
    callback();
  };
  const timer = setTimeout(run, FALLBACK_DELAY_MS);
  if (typeof requestAnimationFrame === "function") frame = requestAnimationFrame(run);
  function cancel(): void {
    clearTimeout(timer);
    if (frame !== undefined) cancelAnimationFrame(frame);
  }
  return cancel;
};

export interface FrameBatch<V> {
  /** Queues a value; a later value for the same key replaces the earlier one. */
  add(key: string, value: V): void;
  /** Hands the queued values over now (nothing when none is queued). */
  flush(): void;
  /** Hands over what is queued and ignores every later value; nothing stays scheduled. */
  dispose(): void;
}

/**
 * Queues values by key and passes them to `apply` at the next scheduled
 * moment, in the order their keys first arrived. Keeping only the latest
 * value per key bounds the queue by the number of keys, however long the
 * next frame takes.
 */
export function createFrameBatch<V>(
  apply: (batch: ReadonlyMap<string, V>) => void,
  schedule: ScheduleOnce = nextFrameOrTimeout,
): FrameBatch<V> {
  let pending = new Map<string, V>();
  let cancelScheduled: (() => void) | null = null;
  let disposed = false;

  const flush = (): void => {
    cancelScheduled?.();
    cancelScheduled = null;
    if (pending.size === 0) return;
    const batch = pending;
    pending = new Map();
    apply(batch);
  };

  return {
    add(key, value) {
      if (disposed) return;
      pending.set(key, value);
      cancelScheduled ??= schedule(flush);
    },
    flush,
    dispose() {
      flush();
      disposed = true;
    },
  };
}
