// A clock for the ages of live values: one timer for the whole table, ticking
// only while someone can see an age change.

import { useEffect, useState } from "react";
import { createStore, type Store } from "../../store/createStore";

export const AGE_TICK_MS = 1000;

export type ClockStore = Store<{ now: number }>;

/** A clock that ticks every second while `running`, and reads the time again when it starts. */
export function useClock(running: boolean): ClockStore {
  const [clock] = useState(() => createStore<{ now: number }>(() => ({ now: Date.now() })));
  useEffect(() => {
    if (!running) return;
    clock.setState({ now: Date.now() });
    const timer = setInterval(() => clock.setState({ now: Date.now() }), AGE_TICK_MS);
    return () => clearInterval(timer);
  }, [running, clock]);
  return clock;
}
