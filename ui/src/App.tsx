import { useEffect, type ComponentType } from "react";
import { onConnectionStatus, onDataChange, type StopListening } from "./api/bridge";
import { SettingsDialog } from "./components/SettingsDialog";
import { Sidebar } from "./components/Sidebar";
import { TitleBar } from "./components/TitleBar";
import { UpdateBanner } from "./components/UpdateBanner";
import { WindowResizeCursors } from "./components/WindowResizeCursors";
import type { ViewId } from "./store/appStore";
import { useAppStore, useAppStoreApi } from "./store/StoresContext";
import { BrowserView, MonitorsView, ServersView } from "./views/ViewHost";
import { ViewVisibility } from "./views/ViewVisibility";

const views: ReadonlyArray<[ViewId, ComponentType]> = [
  ["servers", ServersView],
  ["browser", BrowserView],
  ["monitors", MonitorsView],
];

/** The window's frame: title bar, sidebar, the three views and the settings dialog. */
export function App() {
  const store = useAppStoreApi();
  const view = useAppStore((s) => s.view);
  const settingsOpen = useAppStore((s) => s.settingsOpen);
  const settingsTab = useAppStore((s) => s.settingsTab);
  const closeSettings = useAppStore((s) => s.closeSettings);

  useEffect(() => {
    const s = store.getState();
    // started together, none waits for another
    void s.refreshConnections();
    void s.refreshSavedNodes();
    void s.refreshMonitors();
    void s.refreshConnectionSettings();
    void s.checkUpdates();

    let mounted = true;
    const stops: StopListening[] = [];
    const keep = (stopFn: StopListening) => {
      if (mounted) stops.push(stopFn);
      else void stopFn();
    };
    onDataChange((payload) => store.getState().applyDataChange(payload)).then(keep, () => {
      // without the subscription the page simply shows no live values
    });
    onConnectionStatus((payload) => store.getState().applyConnectionStatus(payload)).then(keep, () => {
      // without it a connection's state shows at the next refresh
    });
    return () => {
      mounted = false;
      for (const stopFn of stops) void stopFn();
    };
  }, [store]);

  return (
    <div className="app">
      <TitleBar />
      <div className="app-body">
        <Sidebar />
        <main className="main">
          <UpdateBanner />
          {views.map(([id, View]) => (
            <section key={id} className={id === view ? "view-keep on" : "view-keep"} data-view={id}>
              <ViewVisibility visible={id === view}>
                <View />
              </ViewVisibility>
            </section>
          ))}
        </main>
      </div>
      {settingsOpen && <SettingsDialog initialTab={settingsTab} onClose={closeSettings} />}
      <WindowResizeCursors />
    </div>
  );
}
