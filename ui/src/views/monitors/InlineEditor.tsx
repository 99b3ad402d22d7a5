// The text box that replaces a table cell while its value is being edited.

import type { KeyboardEvent } from "react";
import { BrailleSpinner } from "../../controls/BrailleSpinner";

export interface InlineEditorProps {
  draft: string;
  error: string | null;
  busy?: boolean;
  onDraft(text: string): void;
  onSubmit(): void;
  onCancel(): void;
}

export function InlineEditor({ draft, error, busy = false, onDraft, onSubmit, onCancel }: InlineEditorProps) {
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (event.key === "Enter") {
      event.preventDefault();
      onSubmit();
    } else if (event.key === "Escape") {
      event.preventDefault();
      onCancel();
    }
  };
  return (
    <div className="value-edit">
      <input
        className="input"
        autoFocus
        value={draft}
        disabled={busy}
        onChange={(e) => onDraft(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {busy && (
        <div className="value-edit-status">
          <BrailleSpinner />
        </div>
      )}
      {error !== null && <div className="red value-edit-error">{"\u2717 " + error}</div>}
    </div>
  );
}
