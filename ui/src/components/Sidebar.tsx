import { useEffect, useState, type MouseEvent } from "react";
import { errorText } from "../api/bridge";
import type { AppInfo, ConnectionInfo } from "../api/types";
import { BrailleSpinner } from "../controls/BrailleSpinner";
import { shortVersion } from "../controls/shortVersion";
import type { ViewId } from "../store/appStore";
import { useAppStore } from "../store/StoresContext";
import { BrokenChainIcon, ChainIcon } from "./icons";

export const navItems: ReadonlyArray<{ id: ViewId; label: string; icon: string }> = [
  { id: "servers", label: "Servers", icon: "▚" },
  { id: "browser", label: "Browser", icon: "⌗" },
  { id: "monitors", label: "Monitors", icon: "◉" },
];

type InfoState = { kind: "loading" } | { kind: "ready"; info: AppInfo } | { kind: "error"; message: string };

/** The status dot's state: connected wins over an error text. */
export function statusDotClass(c: ConnectionInfo): string {
  if (c.connected) return "status-dot on";
  if (c.status.startsWith("error")) return "status-dot error";
  return "status-dot";
}

/** The left column: build, navigation, pinned or connected servers, settings, footer. */
export function Sidebar() {
  const view = useAppStore((s) => s.view);
  const connections = useAppStore((s) => s.connections);
  const activeConnectionId = useAppStore((s) => s.activeConnectionId);
  const setView = useAppStore((s) => s.setView);
  const setActiveConnection = useAppStore((s) => s.setActiveConnection);
  const refreshConnections = useAppStore((s) => s.refreshConnections);
  const openSettings = useAppStore((s) => s.openSettings);
  const commands = useAppStore((s) => s.commands);

  const [info, setInfo] = useState<InfoState>({ kind: "loading" });
  const [busyId, setBusyId] = useState<string | null>(null);

  useEffect(() => {
    let mounted = true;
    commands.getAppInfo().then(
      (reply) => mounted && setInfo({ kind: "ready", info: reply }),
      (error: unknown) => mounted && setInfo({ kind: "error", message: errorText(error) }),
    );
    return () => {
      mounted = false;
    };
  }, [commands]);

  const listed = connections.filter((c) => c.pinned || c.connected);
  const connectedCount = connections.filter((c) => c.connected).length;

  const toggle = async (event: MouseEvent, c: ConnectionInfo): Promise<void> => {
    event.stopPropagation();
    setBusyId(c.id);
    try {
      await (c.connected ? commands.disconnect(c.id) : commands.reconnect(c.id));
      await refreshConnections();
    } catch {
      // the entry simply looks as before; a later refresh brings any error status
    } finally {
      setBusyId(null);
    }
  };

  const appInfo = info.kind === "ready" ? info.info : null;

  return (
    <aside className="sidebar">
      <button
        type="button"
        id="app-info"
        className="sidebar-version"
        title="About QuillMarden"
        data-state={info.kind}
        data-name={appInfo?.name}
        data-version={appInfo?.version}
        data-identifier={appInfo?.identifier}
        data-commit={appInfo?.commit}
        data-error={info.kind === "error" ? info.message : undefined}
        onClick={() => openSettings("about")}
      >
        <span className="sidebar-version-num">v{appInfo ? shortVersion(appInfo.version) : "…"}</span>
        <span className="sidebar-version-commit">{appInfo ? appInfo.commit : "…"}</span>
      </button>

      <div className="sidebar-sep" />

      <nav className="nav">
        {navItems.map((item) => (
          <button
            key={item.id}
            type="button"
            className={view === item.id ? "nav-item active" : "nav-item"}
            onClick={() => setView(item.id)}
          >
            <span className="nav-icon">{item.icon}</span>
            {item.label}
          </button>
        ))}
      </nav>

      <div className="sidebar-section">
        <div className="sidebar-section-title">Connections</div>
        {connections.length === 0 && <div className="empty-hint">no connections yet</div>}
        {connections.length > 0 && listed.length === 0 && (
          <div className="empty-hint">pin a server or connect one to show it here</div>
        )}
        {listed.map((c) => (
          <div
            key={c.id}
            className={c.id === activeConnectionId ? "conn-item active" : "conn-item"}
            title={c.url}
            onClick={() => setActiveConnection(c.id)}
          >
            <span className={statusDotClass(c)} />
            <span className="conn-name">{c.name}</span>
            {busyId === c.id ? (
              <BrailleSpinner className="conn-busy" />
            ) : (
              <button
                type="button"
                className={c.connected ? "icon-btn conn-toggle warn" : "icon-btn conn-toggle"}
                title={c.connected ? "disconnect" : "connect"}
                aria-label={c.connected ? "disconnect" : "connect"}
                onClick={(e) => void toggle(e, c)}
              >
                {c.connected ? <BrokenChainIcon /> : <ChainIcon />}
              </button>
            )}
          </div>
        ))}
      </div>

      <div className="sidebar-settings">
        <button type="button" className="nav-item" title="Settings" aria-label="Settings" onClick={() => openSettings()}>
          <span className="nav-icon">⚙</span>
          Settings
        </button>
      </div>

      <div className="sidebar-footer">
        <span className="dim">opc ua client</span>
        <span className="dim">{connectedCount} up</span>
      </div>
    </aside>
  );
}
