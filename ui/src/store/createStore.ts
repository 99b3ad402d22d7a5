// A minimal observable store: a state object read through selectors and
// changed by updates that name only the fields they change. Components
// subscribe with useStore and are drawn again when their selected value
// changes (compared by identity unless the caller gives an equality).

import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import type { Equality } from "./equality";

export type Update<T> = Partial<T> | ((state: T) => Partial<T>);
export type SetState<T> = (update: Update<T>) => void;
export type GetState<T> = () => T;

export interface Store<T> {
  getState: GetState<T>;
  setState: SetState<T>;
  subscribe(listener: () => void): () => void;
}

/** Makes a store whose initial state (fields and actions) `init` builds. */
export function createStore<T extends object>(init: (set: SetState<T>, get: GetState<T>) => T): Store<T> {
  const listeners = new Set<() => void>();
  let state: T;

  const getState: GetState<T> = () => state;
  const setState: SetState<T> = (update) => {
    const changes = typeof update === "function" ? update(state) : update;
    const changed = (Object.keys(changes) as Array<keyof T>).some((key) => !Object.is(changes[key], state[key]));
    if (!changed) return;
    state = { ...state, ...changes };
    for (const listener of [...listeners]) listener();
  };

  state = init(setState, getState);
  return {
    getState,
    setState,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

const subscribeToNothing = (): (() => void) => () => {};

/**
 * Selects a value of the store; the caller is drawn again when it changes.
 * A new selection that `equal` finds equal to the last one is replaced by
 * the last one, so selectors may build new lists or records on each call.
 * While `paused`, the store is not listened to and the selection is made
 * from the state as it was when the pause began (or when the selector last
 * changed); when the pause ends the selection catches up with the store.
 */
export function useStore<T, U>(
  store: Store<T>,
  selector: (state: T) => U,
  equal: Equality<U> = Object.is,
  paused = false,
): U {
  // the selection last shown, kept across new selectors so equal ones keep their identity
  const shown = useRef<{ value: U } | null>(null);

  // React calls getSnapshot many times per state and requires the same result
  // for the same state, so the selection is cached per state
  const getSnapshot = useMemo(() => {
    const frozen = paused ? store.getState() : undefined;
    let cached: { state: T; value: U } | null = null;
    return (): U => {
      const state = paused ? (frozen as T) : store.getState();
      if (cached && Object.is(cached.state, state)) return cached.value;
      const selected = selector(state);
      const previous = cached ?? shown.current;
      const value = previous && equal(previous.value, selected) ? previous.value : selected;
      cached = { state, value };
      return value;
    };
  }, [store, selector, equal, paused]);

  const value = useSyncExternalStore(paused ? subscribeToNothing : store.subscribe, getSnapshot, getSnapshot);
  useEffect(() => {
    shown.current = { value };
  }, [value]);
  return value;
}
