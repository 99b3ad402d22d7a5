// A minimal observable store: a state object read through selectors and
// changed by updates that name only the fields they change. Components
// subscribe with useStore and are drawn again when their selected value
// changes (compared by identity).

import { useCallback, useSyncExternalStore } from "react";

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

/** Selects a value of the store; the caller is drawn again when it changes. */
export function useStore<T, U>(store: Store<T>, selector: (state: T) => U): U {
  const select = useCallback(() => selector(store.getState()), [store, selector]);
  return useSyncExternalStore(store.subscribe, select, select);
}
