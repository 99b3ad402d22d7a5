// Hosts for the three views. Each view keeps its own header and body; the
// servers, browser and monitors views fill these hosts as they are built.

export { ServersView } from "./servers/ServersView";

export function ViewPlaceholder({ title }: { title: string }) {
  return (
    <div className="view">
      <div className="view-header">
        <h1 className="view-title">{title}</h1>
      </div>
      <div className="view-body" />
    </div>
  );
}

export { BrowserView } from "./browser/BrowserView";
export { MonitorsView } from "./monitors/MonitorsView";
