import { formatValue } from "../../api/bridge";

/** The whole value for the full-value dialog: objects and lists as JSON indented by 2 spaces. */
export function formatFullValue(value: unknown): string {
  if (value === null || value === undefined) return "\u2014";
  if (typeof value === "object") return JSON.stringify(value, null, 2);
  return formatValue(value);
}
