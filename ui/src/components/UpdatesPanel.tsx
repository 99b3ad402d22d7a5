import type { AppInfo, UpdateInfo } from "../api/types";
import { BrailleSpinner } from "../controls/BrailleSpinner";
import { shortVersion } from "../controls/shortVersion";
import { useAppStore } from "../store/StoresContext";

const UNITS = ["KB", "MB", "GB"] as const;

/** Bytes as a short size: "512 B", "1.5 KB", "23.0 MB"; GB is the largest unit. */
export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  let value = n / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${UNITS[unit]}`;
}

/** A release date in the local short form ("Mar 5, 2026"); a text that is no date stays as it is. */
export function formatReleaseDate(text: string): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return date.toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
}

/** One check's result, by its status. Feed texts are shown as plain text only. */
export function UpdateCheckResult({ check }: { check: UpdateInfo }) {
  const startUpdate = useAppStore((s) => s.startUpdate);
  // the back end opens only http and https addresses
  const openLink = useAppStore((s) => s.openLink);

  switch (check.status) {
    case "update-available":
      return (
        <div className="updates-result">
          <div className="updates-banner">
            <span className="updates-banner-dot" aria-hidden="true" />
            <span>
              Update available: <strong>v{shortVersion(check.latest_version ?? "")}</strong>
            </span>
            {check.published_at ? <span className="updates-date">{formatReleaseDate(check.published_at)}</span> : null}
          </div>
          <div>
            <button type="button" className="btn btn-sm btn-primary" onClick={() => void startUpdate()}>
              Update now
            </button>
          </div>
          {check.notes ? <pre className="release-notes">{check.notes}</pre> : null}
          {check.assets.length > 0 && (
            <div className="updates-assets">
              {check.assets.map((asset) => (
                <div key={asset.url} className="updates-asset">
                  <span className="updates-asset-name" title={asset.name}>
                    {asset.name}
                  </span>
                  <span className="updates-asset-size">{asset.size === null ? "" : formatBytes(asset.size)}</span>
                  <button type="button" className="btn btn-sm btn-primary" onClick={() => openLink(asset.url)}>
                    <span aria-hidden="true">↓</span> Download
                  </button>
                </div>
              ))}
            </div>
          )}
          {check.release_url ? (
            <div>
              <button type="button" className="btn btn-sm" onClick={() => openLink(check.release_url!)}>
                Open release page
              </button>
            </div>
          ) : null}
        </div>
      );
    case "up-to-date":
      return (
        <div className="updates-status updates-status--ok">
          <span aria-hidden="true">✓</span> You&apos;re up to date (v
          {shortVersion(check.latest_version ?? check.current_version)}).
        </div>
      );
    case "no-releases":
      return <div className="updates-status updates-status--idle">No releases have been published yet.</div>;
    default:
      return (
        <div className="updates-status updates-status--error">
          <span aria-hidden="true">⚠</span> Couldn&apos;t reach the update server.
          {check.error ? ` (${check.error})` : ""}
        </div>
      );
  }
}

/** The Updates tab: the running version, a check on demand, and the last check's result. */
export function UpdatesPanel({ buildInfo }: { buildInfo: AppInfo | null }) {
  const check = useAppStore((s) => s.updateCheck);
  const checking = useAppStore((s) => s.updateChecking);
  const checkUpdates = useAppStore((s) => s.checkUpdates);
  const current = buildInfo?.version ?? check?.current_version ?? "…";

  return (
    <div className="settings-section">
      <section className="setting-card">
        <div className="setting-row">
          <div className="updates-current">
            <span className="updates-current-label">Current version</span>
            <span className="updates-current-value">v{shortVersion(current)}</span>
          </div>
          <button type="button" className="btn btn-sm" disabled={checking} onClick={() => void checkUpdates()}>
            <span aria-hidden="true">⟳</span> {checking ? "Checking…" : "Check for updates"}
          </button>
        </div>
        <p className="setting-desc">
          Checks the QuillMarden release feed for a newer build. When one is out, “Update now” downloads and installs
          it automatically.
        </p>
      </section>
      {checking ? (
        <div className="updates-status updates-status--checking">
          <BrailleSpinner label="Checking for updates…" />
        </div>
      ) : check === null ? (
        <div className="updates-status updates-status--idle">No check yet — run “Check for updates”.</div>
      ) : (
        <UpdateCheckResult check={check} />
      )}
    </div>
  );
}
