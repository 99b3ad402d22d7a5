// Renders the monitors view on the fake back end, with the store loaded as
// the frame loads it at start, and small readers of what the view shows.

import { act, cleanup, within } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";
import type { ConnectionInfo, ConnectionSettings, DataChangeEvent, JsonValue } from "../../api/types";
import { defaultSettings, installFakeBackend, sampleConnection, scenarioCommands, type FakeBackend } from "../../test/fakeBackend";
import { monitorsCommands, monitorsState, type MonitorsState } from "../../test/fakeMonitorsCommands";
import { renderWithStores } from "../../test/renderWithStores";
import { MonitorsView } from "./MonitorsView";

/** Fresh local storage, a quiet console and real timers for each test of the file. */
export function resetAroundEachTest(): void {
  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });
}

export const line1 = { id: "m1", connection_id: "c1", name: "line-1" };
export const line2 = { id: "m2", connection_id: "c1", name: "line-2" };

export const plant = sampleConnection({ id: "c1", name: "plant", connected: true, status: "connected" });

export interface SetupOptions {
  connections?: ConnectionInfo[];
  state?: Partial<MonitorsState>;
  settings?: ConnectionSettings;
  /** the connection made active; null for none */
  active?: string | null;
}

export async function renderMonitors(options: SetupOptions = {}) {
  const state = monitorsState(options.state);
  const backend: FakeBackend = installFakeBackend({
    ...scenarioCommands({ connections: options.connections ?? [plant], settings: options.settings ?? defaultSettings }),
    ...monitorsCommands(state),
  });
  const result = renderWithStores(<MonitorsView />);
  const { app } = result;
  await act(async () => {
    const s = app.getState();
    await Promise.all([s.refreshConnections(), s.refreshMonitors(), s.refreshSavedNodes(), s.refreshConnectionSettings()]);
  });
  const active = options.active === undefined ? "c1" : options.active;
  if (active !== null) act(() => app.getState().setActiveConnection(active));

  /** Delivers "data-change" events and applies them as the next frame would. */
  const dataChange = (...changes: Array<[string, JsonValue] | [string, JsonValue, string]>) =>
    act(() => {
      for (const [node_id, value, connection_id = "c1"] of changes) {
        const event: DataChangeEvent = { connection_id, node_id, value, status: "Good", source_timestamp: null };
        app.getState().applyDataChange(event);
      }
      app.flushDataChanges();
    });
  return { ...result, backend, state, dataChange };
}

export const pathLine = (): string => document.querySelector(".view-header .path")?.textContent ?? "";

export function row(id: string): HTMLElement {
  const element = document.querySelector<HTMLElement>(`tr[data-row-id="${id}"]`);
  if (!element) throw new Error(`no row ${id}`);
  return element;
}

export const rowIds = (): string[] =>
  [...document.querySelectorAll<HTMLElement>("tr[data-row-id]")].map((r) => r.dataset.rowId!);

/** The cells of a row: 0 state, 1 variable, 2 node id, 3 type, 4 value, 5 snapshot, 6 updated, 7 remove. */
export const cell = (id: string, index: number): HTMLElement => row(id).querySelectorAll<HTMLElement>("td")[index]!;
export const valueCell = (id: string) => cell(id, 4);
export const snapshotCell = (id: string) => cell(id, 5);
export const inRow = (id: string) => within(row(id));

export const dialog = (title: string): HTMLElement | null =>
  document.querySelector<HTMLElement>(`[role="dialog"][aria-label="${title}"]`);
