import { createPortal } from "react-dom";
import type { MonitorInfo } from "../../api/types";
import { BrailleSpinner } from "../../controls/BrailleSpinner";
import { Modal } from "../../controls/Modal";

export interface MonitorPickerProps {
  monitors: readonly MonitorInfo[];
  activeMonitorId: string | null;
  /** the monitor a save is running into; everything is disabled meanwhile */
  savingInto: string | null;
  onPick(monitorId: string): void;
  onCancel(): void;
}

/** Chooses the monitor a node is added to; only "cancel" or a finished save closes it. */
export function MonitorPicker({ monitors, activeMonitorId, savingInto, onPick, onCancel }: MonitorPickerProps) {
  const busy = savingInto !== null;
  return createPortal(
    <Modal
      title="add to monitor"
      maxWidth={340}
      foot={
        <button
          type="button"
          className="icon-btn danger"
          title="cancel"
          aria-label="cancel"
          disabled={busy}
          onClick={onCancel}
        >
          ×
        </button>
      }
    >
      <div className="result-list">
        {monitors.map((monitor) => (
          <button
            key={monitor.id}
            type="button"
            className={monitor.id === activeMonitorId ? "result-item selected" : "result-item"}
            disabled={busy}
            onClick={() => onPick(monitor.id)}
          >
            <span className="r-name">{monitor.name}</span>
            {monitor.id === savingInto ? (
              <BrailleSpinner />
            ) : (
              monitor.id === activeMonitorId && <span className="r-sub">current</span>
            )}
          </button>
        ))}
      </div>
    </Modal>,
    document.body,
  );
}
