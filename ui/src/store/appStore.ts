// The front end's single global state and its actions. Views read it through
// selectors and change it only through the actions; the actions reach the
// back end through backendApi. Failures of back-end calls are written to the
// console as "{method} failed" and leave the state as it was. Views run
// back-end commands only through the store: its actions, and `commands` for
// the calls whose replies and failures the view keeps itself (viewCommands.ts).

import { applyAccent, backendApi, errorText, onUpdateProgress, type StopListening } from "../api/bridge";
import type {
  ConnectionInfo,
  ConnectionSettings,
  ConnectionStatusEvent,
  DataChangeEvent,
  JsonValue,
  MonitorInfo,
  SavedNode,
  UpdateInfo,
} from "../api/types";
import { createStore, type Store } from "./createStore";
import { createFrameBatch } from "./frameBatch";
import { viewCommands, type ViewCommands } from "./viewCommands";
import { AUTO_BROWSE_KEY, ACCENT_KEY, monitorKey, readAccent, readAutoBrowse, readText, writeText } from "./preferences";

export type ViewId = "servers" | "browser" | "monitors";
export const VIEW_IDS: readonly ViewId[] = ["servers", "browser", "monitors"];
export type SettingsTab = "general" | "about" | "updates";

export type UpdatePhaseState = "idle" | "downloading" | "installing" | "error";
export interface UpdateProgressState {
  phase: UpdatePhaseState;
  percent: number;
  error: string | null;
}

/** The fields of a browsed node that saveNode sends. */
export interface NodeToSave {
  node_id: string;
  browse_name: string;
  display_name: string;
  data_type: string;
}

/** What the browser view remembers per connection for the life of the page. */
export interface BrowserState {
  rootId: string;
  findText: string;
  selectedNodeId: string | null;
  expanded: string[];
}

export const DEFAULT_BROWSER_STATE: Readonly<BrowserState> = {
  rootId: "ns=0;i=85",
  findText: "",
  selectedNodeId: null,
  expanded: [],
};

/**
 * Live values are kept per connection and node: two connections to servers
 * with the same node ids never show each other's values.
 */
export function liveValueKey(connectionId: string, nodeId: string): string {
  return `${connectionId}\u001f${nodeId}`;
}

export interface AppState {
  view: ViewId;
  connections: ConnectionInfo[];
  activeConnectionId: string | null;
  selectedNodeId: string | null;
  savedNodes: SavedNode[];
  monitors: MonitorInfo[];
  activeMonitorId: string | null;
  /** liveValueKey(connection id, node id) → the last value a "data-change" event carried */
  monitoredValues: ReadonlyMap<string, JsonValue>;
  /** liveValueKey(connection id, node id) → arrival time of that event, ms since 1970 */
  changeTimes: ReadonlyMap<string, number>;
  autoBrowseOnConnect: boolean;
  accent: string;
  connectionSettings: ConnectionSettings | null;
  /** the error text of the last failed get_connection_settings, null once one succeeded */
  connectionSettingsError: string | null;
  updateCheck: UpdateInfo | null;
  updateChecking: boolean;
  updateProgress: UpdateProgressState;
  settingsOpen: boolean;
  settingsTab: SettingsTab;
  /** the back-end calls a view runs itself */
  commands: ViewCommands;

  setView(view: ViewId): void;
  openSettings(tab?: SettingsTab): void;
  closeSettings(): void;
  setAutoBrowseOnConnect(on: boolean): void;
  refreshMonitors(): Promise<void>;
  setActiveMonitor(id: string | null): void;
  createMonitor(connId: string, name: string): Promise<MonitorInfo>;
  deleteMonitor(id: string): Promise<void>;
  setAccent(id: string): void;
  /** Opens an address in the system's browser; a failure is not shown. */
  openLink(url: string): void;
  refreshConnectionSettings(): Promise<void>;
  setConnectionSettings(settings: ConnectionSettings): Promise<void>;
  checkUpdates(): Promise<void>;
  startUpdate(): Promise<void>;
  refreshConnections(): Promise<void>;
  setActiveConnection(id: string | null): void;
  selectNode(nodeId: string | null): void;
  refreshSavedNodes(): Promise<void>;
  saveNode(node: NodeToSave, monitorId?: string | null): Promise<void>;
  removeSavedNode(id: string): Promise<void>;
  toggleMonitoring(id: string): Promise<void>;
  setAllMonitoring(ids: readonly string[], on: boolean): Promise<void>;
  applyDataChange(payload: DataChangeEvent): void;
  applyConnectionStatus(payload: ConnectionStatusEvent): void;
}

export interface AppStore extends Store<AppState> {
  getBrowserState(connId: string | null): BrowserState | undefined;
  updateBrowserState(connId: string, fields: Partial<BrowserState>): BrowserState;
  /** Applies the "data-change" events queued for the next frame now. */
  flushDataChanges(): void;
  /** Applies what is queued and stops applying events; for when the page goes away. */
  dispose(): void;
}

function logFailure(method: string, error: unknown): void {
  console.error(`${method} failed`, error);
}

type Outcome<T> = { ok: true; value: T } | { ok: false; error: unknown };

/** Runs one back-end call; a failure is logged as "{method} failed" and handed back, never thrown. */
async function attempt<T>(method: string, call: () => Promise<T>): Promise<Outcome<T>> {
  try {
    return { ok: true, value: await call() };
  } catch (error) {
    logFailure(method, error);
    return { ok: false, error };
  }
}

/** A list reply that is not a list is a failure of the call, not an empty list. */
function asList<T>(reply: T[] | unknown): T[] {
  if (!Array.isArray(reply)) throw `unexpected reply: ${JSON.stringify(reply)}`;
  return reply as T[];
}

export interface AppStoreOptions {
  /** accent id applied at start (read from local storage when not given) */
  accent?: string;
  /** clock for changeTimes */
  now?: () => number;
}

/** A "data-change" value waiting for the next frame, with its arrival time. */
interface ArrivedValue {
  value: JsonValue;
  at: number;
}

export function createAppStore(options: AppStoreOptions = {}): AppStore {
  const now = options.now ?? Date.now;
  const browserStateCache = new Map<string, BrowserState>();

  const getBrowserState = (connId: string | null): BrowserState | undefined =>
    connId === null ? undefined : browserStateCache.get(connId);
  const updateBrowserState = (connId: string, fields: Partial<BrowserState>): BrowserState => {
    const next = { ...(browserStateCache.get(connId) ?? DEFAULT_BROWSER_STATE), ...fields };
    browserStateCache.set(connId, next);
    return next;
  };

  // "data-change" events arrive by the thousand per second; those of one frame
  // are applied together: one copy of each map, one notification
  const dataChanges = createFrameBatch<ArrivedValue>((batch) => {
    store.setState((s) => {
      const monitoredValues = new Map(s.monitoredValues);
      const changeTimes = new Map(s.changeTimes);
      for (const [key, { value, at }] of batch) {
        monitoredValues.set(key, value);
        changeTimes.set(key, at);
      }
      return { monitoredValues, changeTimes };
    });
  });

  const store = createStore<AppState>((set, get) => {
    const setActiveMonitor = (id: string | null): void => {
      set({ activeMonitorId: id });
      const monitor = id === null ? undefined : get().monitors.find((m) => m.id === id);
      if (monitor) writeText(monitorKey(monitor.connection_id), monitor.id);
    };

    const refreshMonitors = async (): Promise<void> => {
      const outcome = await attempt("listMonitors", async () => asList<MonitorInfo>(await backendApi.listMonitors()));
      if (!outcome.ok) return;
      const reply = outcome.value;
      set((s) => {
        const own = reply.filter((m) => m.connection_id === s.activeConnectionId);
        let active = s.activeMonitorId;
        if (active !== null && !reply.some((m) => m.id === active)) {
          active = own[0]?.id ?? null;
        } else if (active === null && s.activeConnectionId !== null) {
          const stored = readText(monitorKey(s.activeConnectionId));
          active = (own.find((m) => m.id === stored) ?? own[0])?.id ?? null;
        }
        return { monitors: reply, activeMonitorId: active };
      });
    };

    const refreshSavedNodes = async (): Promise<void> => {
      const outcome = await attempt("listSavedNodes", async () => asList<SavedNode>(await backendApi.listSavedNodes()));
      if (outcome.ok) set({ savedNodes: outcome.value });
    };

    return {
      view: "servers",
      connections: [],
      activeConnectionId: null,
      selectedNodeId: null,
      savedNodes: [],
      monitors: [],
      activeMonitorId: null,
      monitoredValues: new Map(),
      changeTimes: new Map(),
      autoBrowseOnConnect: readAutoBrowse(),
      accent: options.accent ?? readAccent(),
      connectionSettings: null,
      connectionSettingsError: null,
      updateCheck: null,
      updateChecking: false,
      updateProgress: { phase: "idle", percent: 0, error: null },
      settingsOpen: false,
      settingsTab: "general",
      commands: viewCommands,

      setView: (view) => set({ view }),
      openSettings: (tab = "general") => set({ settingsOpen: true, settingsTab: tab }),
      closeSettings: () => set({ settingsOpen: false }),

      setAutoBrowseOnConnect(on) {
        writeText(AUTO_BROWSE_KEY, on ? "1" : "0");
        set({ autoBrowseOnConnect: on });
      },

      refreshMonitors,
      setActiveMonitor,

      async createMonitor(connId, name) {
        const outcome = await attempt("createMonitor", () => backendApi.createMonitor({ connId, name }));
        if (!outcome.ok) throw outcome.error;
        const created = outcome.value;
        await refreshMonitors();
        setActiveMonitor(created.id);
        return created;
      },

      async deleteMonitor(id) {
        if (!(await attempt("deleteMonitor", () => backendApi.deleteMonitor(id))).ok) return;
        await Promise.all([refreshMonitors(), refreshSavedNodes()]);
      },

      setAccent(id) {
        writeText(ACCENT_KEY, id);
        set({ accent: id });
        applyAccent(id);
      },

      openLink(url) {
        void backendApi.openInBrowser(url).catch(() => {});
      },

      async refreshConnectionSettings() {
        const outcome = await attempt("getConnectionSettings", backendApi.getConnectionSettings);
        set(
          outcome.ok
            ? { connectionSettings: outcome.value, connectionSettingsError: null }
            : { connectionSettingsError: errorText(outcome.error) },
        );
      },

      async setConnectionSettings(settings) {
        const outcome = await attempt("setConnectionSettings", () => backendApi.setConnectionSettings(settings));
        if (outcome.ok) set({ connectionSettings: outcome.value });
      },

      async checkUpdates() {
        if (get().updateChecking) return;
        set({ updateChecking: true });
        const outcome = await attempt("checkForUpdates", backendApi.checkForUpdates);
        if (outcome.ok) set({ updateCheck: outcome.value });
        else {
          const error = outcome.error;
          set((s) => ({
            updateCheck: {
              current_version: s.updateCheck?.current_version ?? "0.0.0",
              latest_version: null,
              has_update: false,
              status: "offline",
              notes: null,
              published_at: null,
              release_url: null,
              assets: [],
              error: errorText(error),
            },
          }));
        }
        set({ updateChecking: false });
      },

      async startUpdate() {
        const phase = get().updateProgress.phase;
        if (phase === "downloading" || phase === "installing") return;
        set({ updateProgress: { phase: "downloading", percent: 0, error: null } });
        let stop: StopListening | undefined;
        try {
          stop = await onUpdateProgress((p) =>
            set({ updateProgress: { phase: p.phase, percent: p.percent, error: null } }),
          );
          await backendApi.installUpdate();
        } catch (error) {
          await stop?.();
          logFailure("installUpdate", error);
          set({ updateProgress: { phase: "error", percent: 0, error: errorText(error) } });
        }
      },

      async refreshConnections() {
        const outcome = await attempt("listConnections", async () => asList<ConnectionInfo>(await backendApi.listConnections()));
        if (!outcome.ok) return;
        const reply = outcome.value;
        set((s) =>
          s.activeConnectionId !== null && !reply.some((c) => c.id === s.activeConnectionId)
            ? { connections: reply, activeConnectionId: null, selectedNodeId: null, activeMonitorId: null }
            : { connections: reply },
        );
      },

      setActiveConnection(id) {
        const s = get();
        if (id !== s.activeConnectionId && s.activeConnectionId !== null) {
          updateBrowserState(s.activeConnectionId, { selectedNodeId: s.selectedNodeId });
        }
        let activeMonitorId: string | null = null;
        if (id !== null) {
          const stored = readText(monitorKey(id)) ?? "";
          const monitor =
            s.monitors.find((m) => m.id === stored && m.connection_id === id) ??
            s.monitors.find((m) => m.connection_id === id);
          activeMonitorId = monitor?.id ?? null;
        }
        set({
          activeConnectionId: id,
          selectedNodeId: getBrowserState(id)?.selectedNodeId ?? null,
          view: s.view === "servers" ? "browser" : s.view,
          activeMonitorId,
        });
      },

      selectNode(nodeId) {
        const active = get().activeConnectionId;
        if (active !== null) updateBrowserState(active, { selectedNodeId: nodeId });
        set({ selectedNodeId: nodeId });
      },

      refreshSavedNodes,

      async saveNode(node, monitorId) {
        const connId = get().activeConnectionId;
        if (connId === null) return;
        const outcome = await attempt("saveNode", () =>
          backendApi.saveNode({
            connId,
            monitorId: monitorId ?? get().activeMonitorId ?? "",
            nodeId: node.node_id,
            browseName: node.browse_name,
            displayName: node.display_name,
            dataType: node.data_type,
          }),
        );
        if (!outcome.ok) return;
        const saved = outcome.value;
        await Promise.all([refreshSavedNodes(), refreshMonitors()]);
        const active = get().activeMonitorId;
        if (saved.monitor_id && saved.monitor_id !== active && active === null) setActiveMonitor(saved.monitor_id);
      },

      async removeSavedNode(id) {
        if (!(await attempt("removeSavedNode", () => backendApi.removeSavedNode(id))).ok) return;
        await refreshSavedNodes();
      },

      async toggleMonitoring(id) {
        const node = get().savedNodes.find((n) => n.id === id);
        if (!node) return;
        const toggle = () => (node.monitored ? backendApi.stopMonitoring(id) : backendApi.startMonitoring(id));
        if (!(await attempt("toggleMonitoring", toggle)).ok) return;
        await refreshSavedNodes();
      },

      async setAllMonitoring(ids, on) {
        const setEach = async (): Promise<void> => {
          for (const id of ids) await (on ? backendApi.startMonitoring(id) : backendApi.stopMonitoring(id));
        };
        if (!(await attempt("setAllMonitoring", setEach)).ok) return;
        await refreshSavedNodes();
      },

      applyDataChange(payload) {
        // an event without its two ids cannot be filed under a connection and node
        if (typeof payload?.connection_id !== "string" || typeof payload.node_id !== "string") return;
        dataChanges.add(liveValueKey(payload.connection_id, payload.node_id), { value: payload.value ?? null, at: now() });
      },

      applyConnectionStatus(payload) {
        if (typeof payload?.id !== "string" || typeof payload.status !== "string") return;
        const { id, status, connected } = payload;
        set((s) =>
          s.connections.some((c) => c.id === id)
            ? { connections: s.connections.map((c) => (c.id === id ? { ...c, status, connected: connected === true } : c)) }
            : {},
        );
      },
    };
  });

  return {
    ...store,
    getBrowserState,
    updateBrowserState,
    flushDataChanges: dataChanges.flush,
    dispose: dataChanges.dispose,
  };
}

/** The live value of one node of one connection, undefined when none arrived yet. */
export function selectLiveValue(state: AppState, connectionId: string, nodeId: string): JsonValue | undefined {
  return state.monitoredValues.get(liveValueKey(connectionId, nodeId));
}

export function selectChangeTime(state: AppState, connectionId: string, nodeId: string): number | undefined {
  return state.changeTimes.get(liveValueKey(connectionId, nodeId));
}
