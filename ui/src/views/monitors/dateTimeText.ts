// DateTime texts as the user types them: a full calendar date, optionally
// with a time of day and an offset, read exactly (no partial dates, no
// guessing by the browser's date parser).

const DATE_TIME =
  /^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?(Z|z|[+-]\d{2}:\d{2})?)?$/;

function daysInMonth(year: number, month: number): number {
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  return [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]!;
}

/** Milliseconds since 1970 of a UTC wall time (years below 100 included). */
function utcMillis(year: number, month: number, day: number, hour: number, minute: number, second: number): number {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, 0);
  return date.getTime();
}

/** Milliseconds since 1970 of a wall time in the page's time zone. */
function localMillis(year: number, month: number, day: number, hour: number, minute: number, second: number): number {
  const date = new Date(0);
  date.setFullYear(year, month - 1, day);
  date.setHours(hour, minute, second, 0);
  return date.getTime();
}

/**
 * The instant `trimmed` names, as ISO 8601 in UTC ending in "Z" with at least
 * three fraction digits (more when more were typed, so nothing is rounded);
 * null when the text is not such a date. A date alone is midnight UTC; a time
 * without an offset is local time.
 */
export function parseDateTimeText(trimmed: string): string | null {
  const match = DATE_TIME.exec(trimmed);
  if (!match) return null;
  const [, y, mo, d, h = "00", mi = "00", s = "00", fraction = "", offset] = match;
  const [year, month, day, hour, minute, second] = [y, mo, d, h, mi, s].map(Number) as [
    number,
    number,
    number,
    number,
    number,
    number,
  ];
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  if (hour > 23 || minute > 59 || second > 59) return null;

  let millis: number;
  if (match[4] === undefined || offset !== undefined) {
    millis = utcMillis(year, month, day, hour, minute, second);
    if (offset !== undefined && offset.toUpperCase() !== "Z") {
      const offsetHours = Number(offset.slice(1, 3));
      const offsetMinutes = Number(offset.slice(4, 6));
      if (offsetHours > 23 || offsetMinutes > 59) return null;
      const sign = offset.startsWith("-") ? -1 : 1;
      millis -= sign * (offsetHours * 60 + offsetMinutes) * 60_000;
    }
  } else {
    millis = localMillis(year, month, day, hour, minute, second);
  }
  const whole = new Date(millis).toISOString(); // ends in ".000Z": whole seconds
  return `${whole.slice(0, -5)}.${fraction.padEnd(3, "0")}Z`;
}
