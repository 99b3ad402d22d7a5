import { useState } from "react";
import { shortVersion } from "../controls/shortVersion";
import { useAppStore } from "../store/StoresContext";

function DismissButton({ label, onDismiss }: { label: string; onDismiss(): void }) {
  return (
    <button type="button" className="update-banner-close" aria-label={label} onClick={onDismiss}>
      ×
    </button>
  );
}

/**
 * The strip above the views that announces a newer release, installs it with
 * one click, shows the download and install progress, and a failed install
 * with a retry. Dismissing hides it for that version only, for this run.
 */
export function UpdateBanner() {
  const check = useAppStore((s) => s.updateCheck);
  const progress = useAppStore((s) => s.updateProgress);
  const startUpdate = useAppStore((s) => s.startUpdate);
  const openSettings = useAppStore((s) => s.openSettings);
  const [dismissedVersion, setDismissedVersion] = useState<string | null>(null);

  if (check === null || check.status !== "update-available") return null;
  const version = check.latest_version ?? "";
  if (dismissedVersion === version) return null;

  if (progress.phase === "error") {
    return (
      <div className="update-banner" role="status">
        <span className="update-banner-text update-banner-text--error">{"Update failed: " + (progress.error ?? "")}</span>
        <div className="update-banner-actions">
          <button type="button" className="btn btn-sm" onClick={() => void startUpdate()}>
            Retry
          </button>
          <DismissButton label="Dismiss update error" onDismiss={() => setDismissedVersion(version)} />
        </div>
      </div>
    );
  }

  const busy = progress.phase === "downloading" || progress.phase === "installing";
  const installing = progress.phase === "installing";
  return (
    <div className="update-banner" role="status">
      <span className="update-banner-text">
        {busy ? (
          `Updating to v${shortVersion(version)}…`
        ) : (
          <>
            Update available: <strong>v{shortVersion(version)}</strong>
          </>
        )}
      </span>
      {busy && (
        <div className="update-progress" aria-hidden="true">
          {installing ? (
            <div className="update-progress-fill indeterminate" />
          ) : (
            <div className="update-progress-fill" style={{ width: `${progress.percent}%` }} />
          )}
        </div>
      )}
      <div className="update-banner-actions">
        {busy ? (
          <span className="update-banner-pct">{installing ? "installing…" : `${progress.percent}%`}</span>
        ) : (
          <>
            <button type="button" className="btn btn-sm btn-primary" onClick={() => void startUpdate()}>
              Update now
            </button>
            <button type="button" className="btn btn-sm" onClick={() => openSettings("updates")}>
              Details
            </button>
            <DismissButton label="Dismiss update notification" onDismiss={() => setDismissedVersion(version)} />
          </>
        )}
      </div>
    </div>
  );
}
