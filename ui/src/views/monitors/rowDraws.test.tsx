import { act, fireEvent } from "@testing-library/react";
import { beforeEach, expect, it, vi } from "vitest";
import type { ValueCellProps } from "./cells";
import { sampleSavedNode } from "../../test/fakeMonitorsCommands";
import { line1, renderMonitors, resetAroundEachTest, valueCell } from "./testSetup";

// counts how often each row draws its value cell
const draws = vi.hoisted(() => new Map<string, number>());
vi.mock("./cells", async (importOriginal) => {
  const real = await importOriginal<typeof import("./cells")>();
  return {
    ...real,
    ValueCell: (props: ValueCellProps) => {
      draws.set(props.row.id, (draws.get(props.row.id) ?? 0) + 1);
      return real.ValueCell(props);
    },
  };
});

resetAroundEachTest();
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
});

const ROWS = 100;
const ids = Array.from({ length: ROWS }, (_, i) => `r${i}`);

it("a value arriving, an age ticking or an editor opening draws no other row", async () => {
  const { dataChange } = await renderMonitors({
    state: {
      monitors: [line1],
      savedNodes: ids.map((id) => sampleSavedNode(id, { monitored: true })),
    },
  });
  dataChange(...ids.map((id, i): [string, number] => [`ns=2;s=${id}`, i]));
  draws.clear();

  dataChange(["ns=2;s=r7", 1], ["ns=2;s=r7", 2], ["ns=2;s=r7", 3], ["ns=2;s=r95", 4]);
  expect(Object.fromEntries(draws)).toEqual({ r7: 1, r95: 1 });
  expect(valueCell("r7").textContent).toBe("3");

  draws.clear();
  act(() => vi.advanceTimersByTime(3000)); // ages tick without drawing the rows
  expect([draws.size, valueCell("r7").closest("tr")!.querySelectorAll("td")[6]!.textContent]).toEqual([0, "3s"]);

  fireEvent.click(valueCell("r9").querySelector(".value-display")!);
  expect(Object.fromEntries(draws)).toEqual({ r9: 1 });
}, 30_000);
