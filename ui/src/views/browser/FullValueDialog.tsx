import { useEffect } from "react";
import { createPortal } from "react-dom";
import { DialogResizeGrip } from "../../controls/DialogResizeGrip";
import { formatFullValue } from "./formatFullValue";

export interface FullValueDialogProps {
  name: string;
  value: unknown;
  onClose(): void;
}

/** The whole value of a node; Escape or "×" closes it, a click beside it does not. */
export function FullValueDialog({ name, value, onClose }: FullValueDialogProps) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent): void => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onClose]);

  return createPortal(
    <div className="modal-overlay">
      <div className="modal">
        <div className="modal-head">
          <span className="modal-title">{`value \u00B7 ${name}`}</span>
          <button type="button" className="modal-close" aria-label="close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="modal-body">
          <pre className="full-value">{formatFullValue(value)}</pre>
        </div>
        <DialogResizeGrip selector=".modal" minW={360} minH={200} />
      </div>
    </div>,
    document.body,
  );
}
