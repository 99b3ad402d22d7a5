import { useEffect, useState } from "react";
import productIcon from "../assets/icon.png";
import { close, isMaximized, minimize, onResized, toggleMaximize } from "../shell/ipc";
import { useZoomStore } from "../store/StoresContext";

// Window operations are fire-and-forget: their failures are ignored.
const ignore = (): void => {};

function MinimizeIcon() {
  return (
    <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
      <path d="M2 6h8" />
    </svg>
  );
}

function MaximizeIcon() {
  return (
    <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
      <rect x="2" y="2" width="8" height="8" />
    </svg>
  );
}

function RestoreIcon() {
  return (
    <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
      <rect x="2" y="4" width="6" height="6" />
      <path d="M4 4V2h6v6H8" />
    </svg>
  );
}

function CloseIcon() {
  return (
    <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
      <path d="M2.5 2.5l7 7M9.5 2.5l-7 7" />
    </svg>
  );
}

/** The page's own title bar: the main window has no system decorations. */
export function TitleBar() {
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let mounted = true;
    let stop: (() => Promise<void>) | undefined;

    // a failed query keeps the previous answer; answers after unmount are dropped
    const refresh = (): void => {
      isMaximized().then((value) => {
        if (mounted) setMaximized(value);
      }, ignore);
    };

    refresh();
    onResized(refresh).then((stopFn) => {
      if (mounted) stop = stopFn;
      else stopFn().catch(ignore);
    }, ignore);

    return () => {
      mounted = false;
      stop?.().catch(ignore);
    };
  }, []);

  const maximizeWord = maximized ? "Restore" : "Maximize";
  const zoom = useZoomStore((z) => z.zoom);
  const resetZoom = useZoomStore((z) => z.reset);

  return (
    <header className="titlebar" data-qm-drag-region="deep">
      <div className="titlebar-center">
        <img className="titlebar-icon" src={productIcon} alt="Quill Marden" draggable={false} />
        {zoom !== 1 && (
          <button type="button" className="zoom-chip" title="click to reset to 100% (Ctrl+0)" onClick={resetZoom}>
            {Math.round(zoom * 100)}%
          </button>
        )}
        <span className="titlebar-title">
          <span className="titlebar-title-accent">Quill</span>Marden
        </span>
      </div>
      <div className="titlebar-controls">
        <button type="button" className="titlebar-btn" title="Minimize" aria-label="Minimize" onClick={() => void minimize().catch(ignore)}>
          <MinimizeIcon />
        </button>
        <button type="button" className="titlebar-btn" title={maximizeWord} aria-label={maximizeWord} onClick={() => void toggleMaximize().catch(ignore)}>
          {maximized ? <RestoreIcon /> : <MaximizeIcon />}
        </button>
        <button type="button" className="titlebar-btn titlebar-close" title="Close" aria-label="Close" onClick={() => void close().catch(ignore)}>
          <CloseIcon />
        </button>
      </div>
    </header>
  );
}
