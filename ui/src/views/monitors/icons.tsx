// Line icons of the monitors view, drawn in the current text colour.

import { Icon } from "../../controls/Icon";

export function CameraIcon({ className = "icon", size }: { className?: string; size?: number }) {
  return (
    <Icon className={className} size={size}>
      <path d="M2 5.5h2.5l1.2-1.8h4.6l1.2 1.8H14v7H2z" />
      <circle cx="8" cy="8.8" r="2.3" />
    </Icon>
  );
}

export function UploadIcon() {
  return (
    <Icon className="icon">
      <path d="M8 11V3M4.8 6.2L8 3l3.2 3.2" />
      <path d="M3 10.5v2.5h10v-2.5" />
    </Icon>
  );
}

export function BroomIcon() {
  return (
    <Icon className="icon">
      <path d="M12.5 2.5L8.2 6.8" />
      <path d="M6.2 6.3l3.5 3.5-2.2 3.7c-1.8-.4-3.6-1.4-5-3l3.7-4.2z" />
      <path d="M4.6 11.2l1.6-1.7" />
    </Icon>
  );
}

export function BoxTickIcon() {
  return (
    <Icon className="icon">
      <rect x="2.5" y="2.5" width="11" height="11" rx="1.5" />
      <path d="M5.2 8.2l1.9 1.9 3.8-4" />
    </Icon>
  );
}

export function BoxCrossIcon() {
  return (
    <Icon className="icon">
      <rect x="2.5" y="2.5" width="11" height="11" rx="1.5" />
      <path d="M5.5 5.5l5 5M10.5 5.5l-5 5" />
    </Icon>
  );
}
