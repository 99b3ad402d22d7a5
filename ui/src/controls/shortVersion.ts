/** The version text without one trailing ".0" ("0.2.0" → "0.2", "3.0" → "3"). */
export function shortVersion(text: string): string {
  return text.endsWith(".0") ? text.slice(0, -2) : text;
}
