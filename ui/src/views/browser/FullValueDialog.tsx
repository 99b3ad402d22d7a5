import { createPortal } from "react-dom";
import { DialogResizeGrip } from "../../controls/DialogResizeGrip";
import { Modal } from "../../controls/Modal";
import { formatFullValue } from "./formatFullValue";

export interface FullValueDialogProps {
  name: string;
  value: unknown;
  onClose(): void;
}

/** The whole value of a node; Escape or "×" closes it, a click beside it does not. */
export function FullValueDialog({ name, value, onClose }: FullValueDialogProps) {
  return createPortal(
    <Modal
      title={`value \u00B7 ${name}`}
      onClose={onClose}
      onEscape={onClose}
      grip={<DialogResizeGrip selector=".modal" minW={360} minH={200} />}
    >
      <pre className="full-value">{formatFullValue(value)}</pre>
    </Modal>,
    document.body,
  );
}
