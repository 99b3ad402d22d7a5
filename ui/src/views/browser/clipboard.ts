import { invokeCommand } from "../../api/bridge";

/** Writes a text to the clipboard through the shell; rejects when the shell refuses or fails. */
export function writeClipboardText(text: string, options: { label?: string } = {}): Promise<unknown> {
  return invokeCommand("plugin:clipboard-manager|write_text", { label: options.label, text });
}

/**
 * Copies through the shell's clipboard, else through the web view's own.
 * Resolves true when either took the text; a double failure is logged.
 */
export async function copyText(text: string): Promise<boolean> {
  try {
    await writeClipboardText(text);
    return true;
  } catch {
    // the shell grants the page no clipboard access; the web view's own clipboard follows
  }
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (error) {
    console.error("copy failed", error);
    return false;
  }
}
