// A dialog box over the page. The box is a modal dialog named by its title; a
// click on the overlay does nothing, clicks inside the box stay inside it, and
// Escape closes the dialog only where the dialog asks for it.

import { useEffect, type CSSProperties, type ReactNode } from "react";
import { BrailleSpinner } from "./BrailleSpinner";
import { IconButton } from "./IconButton";

export interface DialogFrameProps {
  /** the dialog's name, as its title shows it */
  label: string;
  className: string;
  overlayClassName?: string;
  style?: CSSProperties;
  /** called on Escape anywhere on the page; without it Escape does nothing */
  onEscape?(): void;
  children: ReactNode;
}

/** The overlay and the dialog box, for a dialog that lays out its own inside. */
export function DialogFrame({ label, className, overlayClassName = "modal-overlay", style, onEscape, children }: DialogFrameProps) {
  useEffect(() => {
    if (!onEscape) return;
    const onKey = (event: KeyboardEvent): void => {
      if (event.key === "Escape") onEscape();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onEscape]);

  return (
    <div className={overlayClassName}>
      <div
        className={className}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        style={style}
        onClick={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
}

export interface ModalProps {
  title: string;
  /** the box's largest width in pixels; none for a wide box */
  maxWidth?: number;
  className?: string;
  headExtra?: ReactNode;
  /** shows the head's "×" button, which calls it */
  onClose?(): void;
  onEscape?(): void;
  foot?: ReactNode;
  bodyClassName?: string;
  bodyStyle?: CSSProperties;
  /** drawn last in the box: the resize grip */
  grip?: ReactNode;
  children: ReactNode;
}

/** A dialog with a head (title, extras, "×"), a body and a foot of buttons. */
export function Modal(props: ModalProps) {
  const { title, maxWidth, className = "modal", headExtra, onClose, foot, bodyClassName = "modal-body", children } = props;
  return (
    <DialogFrame
      label={title}
      className={className}
      style={maxWidth === undefined ? undefined : { maxWidth }}
      onEscape={props.onEscape}
    >
      <div className="modal-head">
        <span className="modal-title">{title}</span>
        {headExtra}
        {onClose && (
          <button type="button" className="modal-close" aria-label="close" onClick={() => onClose()}>
            ×
          </button>
        )}
      </div>
      <div className={bodyClassName} style={props.bodyStyle}>
        {children}
      </div>
      {foot !== undefined && <div className="modal-foot">{foot}</div>}
      {props.grip}
    </DialogFrame>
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
