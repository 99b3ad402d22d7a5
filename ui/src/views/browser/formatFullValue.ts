import { formatValue } from "../../api/bridge";
import { writeJson } from "../../shell/exactJson";

/** The whole value for the full-value dialog: objects and lists as JSON indented by 2 spaces. */
export function formatFullValue(value: unknown): string {
  if (value === null || value === undefined) return "\u2014";
  if (typeof value === "object") return writeJson(value, 2);
  return formatValue(value);
}
