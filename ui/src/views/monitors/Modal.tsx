// A dialog box over the page. A click on the overlay does nothing, and
// clicks inside the box stay inside it.

import type { ReactNode } from "react";
import { BrailleSpinner } from "../../controls/BrailleSpinner";
import { IconButton } from "../../controls/IconButton";

export interface ModalProps {
  title: string;
  /** the box's largest width in pixels; none for a wide box */
  maxWidth?: number;
  className?: string;
  headExtra?: ReactNode;
  foot: ReactNode;
  bodyClassName?: string;
  children: ReactNode;
}

export function Modal({ title, maxWidth, className = "modal", headExtra, foot, bodyClassName = "modal-body", children }: ModalProps) {
  return (
    <div className="modal-overlay">
      <div
        className={className}
        role="dialog"
        aria-label={title}
        style={maxWidth === undefined ? undefined : { maxWidth }}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal-head">
          <span className="modal-title">{title}</span>
          {headExtra}
        </div>
        <div className={bodyClassName}>{children}</div>
        <div className="modal-foot">{foot}</div>
      </div>
    </div>
  );
}

/** The "✓" of a dialog's confirm button, or a spinner while its work runs. */
export function TickOrSpinner({ busy }: { busy: boolean }) {
  return busy ? <BrailleSpinner /> : <>{"\u2713"}</>;
}

export interface DialogButtonsProps {
  /** label of the "×" button that hides the dialog */
  dismissLabel: string;
  onDismiss(): void;
  /** label of the "✓" button */
  confirmLabel: string;
  confirmTitle?: string;
  confirmClassName?: string;
  onConfirm(): void;
  /** the work runs: both buttons are disabled and the "✓" spins */
  busy: boolean;
  confirmDisabled?: boolean;
}

/** A dialog's foot: the "×" that hides it and the "✓" that does its work. */
export function DialogButtons(props: DialogButtonsProps) {
  return (
    <>
      <IconButton label={props.dismissLabel} className="icon-btn danger" disabled={props.busy} onClick={props.onDismiss}>
        {"\u00D7"}
      </IconButton>
      <IconButton
        label={props.confirmLabel}
        title={props.confirmTitle}
        className={props.confirmClassName ?? "icon-btn primary"}
        disabled={props.busy || props.confirmDisabled}
        onClick={props.onConfirm}
      >
        <TickOrSpinner busy={props.busy} />
      </IconButton>
    </>
  );
}
