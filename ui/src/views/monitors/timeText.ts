// Texts for times shown in the monitors view.

/**
 * How long ago `time` (ms since 1970) was, in the largest whole unit up to
 * hours: "now" under one second (also for a time ahead of the clock), then
 * 42s, 59m, 48h.
 */
export function formatAge(time: number, now: number = Date.now()): string {
  const seconds = Math.floor((now - time) / 1000);
  if (seconds < 1) return "now";
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  return `${Math.floor(minutes / 60)}h`;
}

const twoDigits = (n: number): string => String(n).padStart(2, "0");

/** Local time of day on a 24-hour clock: 03:04:05. */
export function formatClock(date: Date): string {
  return `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}:${twoDigits(date.getSeconds())}`;
}

/** The local date in the user's default form, a blank and the clock time. */
export function formatDateTime(date: Date): string {
  return `${date.toLocaleDateString()} ${formatClock(date)}`;
}
