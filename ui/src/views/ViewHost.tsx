// Hosts for the three views. Each view keeps its own header and body; the
// servers, browser and monitors views fill these hosts as they are built.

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

export const ServersView = () => <ViewPlaceholder title="Servers" />;
export const BrowserView = () => <ViewPlaceholder title="Browser" />;
export { MonitorsView } from "./monitors/MonitorsView";
