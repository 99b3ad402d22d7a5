// ByteString texts as the user types them: hexadecimal after "0x", or base64
// (the form in which byte strings are shown). The back end reads a text that
// could be either as hexadecimal, so base64 is sent as the hexadecimal of its
// bytes and always arrives as the bytes the user saw.

const HEX_TEXT = /^0[xX][0-9a-fA-F]+$/;
const BASE64_TEXT = /^[A-Za-z0-9+/]+={0,2}$/;

/** The lower-case hexadecimal of a base64 text in its one canonical form, or null. */
function base64ToHex(text: string): string | null {
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    return null;
  }
  // atob ignores bits that carry no data; a text that does not round-trip would be written as other bytes
  if (btoa(binary) !== text) return null;
  let hex = "";
  for (let i = 0; i < binary.length; i += 1) hex += binary.charCodeAt(i).toString(16).padStart(2, "0");
  return hex;
}

/**
 * The text to send for a ByteString typed as `trimmed` (white space at both
 * ends already removed), or null when it is neither form: hexadecimal is
 * sent as typed, base64 as "0x" and the hexadecimal of its bytes, the empty
 * text as itself.
 */
export function parseByteStringText(trimmed: string): string | null {
  if (trimmed === "") return "";
  const compact = trimmed.replace(/\s+/g, "");
  if (HEX_TEXT.test(compact)) return trimmed;
  if (compact.length % 4 !== 0 || !BASE64_TEXT.test(compact)) return null;
  const hex = base64ToHex(compact);
  return hex === null ? null : `0x${hex}`;
}
