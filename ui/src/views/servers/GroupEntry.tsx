// The row below the servers table that creates a group: a "+" button, or
// while open the name input with its ok and cancel buttons.

import { IconButton } from "../../controls/IconButton";

export interface GroupEntryProps {
  open: boolean;
  text: string;
  onOpen(): void;
  onChange(text: string): void;
  onCreate(): void;
  onCancel(): void;
}

export function GroupEntry({ open, text, onOpen, onChange, onCreate, onCancel }: GroupEntryProps) {
  return (
    <div className="group-add-row" style={{ display: "flex", alignItems: "center", gap: 8, padding: "8px 10px" }}>
      {open ? (
        <>
          <input
            className="input"
            style={{ width: 180 }}
            placeholder="group name"
            autoFocus
            value={text}
            onChange={(event) => onChange(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") onCreate();
              else if (event.key === "Escape") onCancel();
            }}
          />
          <IconButton label="ok" onClick={onCreate}>
            ✓
          </IconButton>
          <IconButton label="cancel" className="icon-btn danger" onClick={onCancel}>
            ×
          </IconButton>
        </>
      ) : (
        <IconButton label="new group" onClick={onOpen}>
          +
        </IconButton>
      )}
    </div>
  );
}
