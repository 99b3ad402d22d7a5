// Runs probes a few at a time, in the order they were queued, so that a list
// of thousands of children does not start thousands of calls at once.

export const PROBES_IN_FLIGHT = 8;

export interface Pacer {
  /** Queues a task; it starts once fewer than the limit are running. */
  run(task: () => Promise<void>): void;
  /** Drops every queued task; running ones finish on their own. */
  cancel(): void;
}

const noTask = (): Promise<void> => Promise.resolve();

export function createPacer(limit = PROBES_IN_FLIGHT): Pacer {
  let queue: Array<() => Promise<void>> = [];
  let next = 0;
  let running = 0;
  let cancelled = false;

  const startNext = (): void => {
    while (!cancelled && running < limit && next < queue.length) {
      const task = queue[next]!;
      queue[next++] = noTask;
      running++;
      void task()
        .catch(() => {})
        .finally(() => {
          running--;
          startNext();
        });
    }
    if (next === queue.length) {
      queue = [];
      next = 0;
    }
  };

  return {
    run(task) {
      if (cancelled) return;
      queue.push(task);
      startNext();
    },
    cancel() {
      cancelled = true;
      queue = [];
      next = 0;
    },
  };
}
