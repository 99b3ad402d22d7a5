import { afterEach, expect, it, vi } from "vitest";
import { formatAge, formatClock, formatDateTime } from "./timeText";

const NOW = 1_800_000_000_000;

it.each([
  [0, "now"],
  [900, "now"],
  [-5000, "now"], // the clock was set back
  [1000, "1s"],
  [59_999, "59s"],
  [60_000, "1m"],
  [3_599_000, "59m"],
  [3_600_000, "1h"],
  [49 * 3_600_000, "49h"],
])("an age of %i ms reads %s", (age, text) => {
  expect(formatAge(NOW - age, NOW)).toBe(text);
});

afterEach(() => {
  vi.unstubAllEnvs();
});

it("shows clock and date in local time with leading zeros", () => {
  vi.stubEnv("TZ", "Asia/Kolkata");
  const date = new Date("2026-01-01T21:34:05.678Z");
  expect([formatClock(date), formatDateTime(date)]).toEqual(["03:04:05", `${date.toLocaleDateString()} 03:04:05`]);
  expect(date.toLocaleDateString()).toContain("2026");
});
