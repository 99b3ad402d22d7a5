// 64-bit integers beyond 2^53 on their whole way through the monitors view:
// the shell hands over the JSON text of a value that holds one, and the view
// shows, edits, captures and writes back every digit.

import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { onDataChange } from "../../api/bridge";
import { FakeJsonText } from "../../test/fakeBackend";
import { sampleSavedNode } from "../../test/fakeMonitorsCommands";
import { loadSnapshot } from "./snapshot";
import { dialog, line1, renderMonitors, resetAroundEachTest, snapshotCell, valueCell } from "./testSetup";

resetAroundEachTest();
const INT64 = "-9007199254740993";
const UINT64_MAX = "18446744073709551615";
const rows = [
  sampleSavedNode("i64", { monitored: true, data_type: "Int64" }),
  sampleSavedNode("u64", { monitored: true, data_type: "UInt64" }),
];
const valueOf = { i64: INT64, u64: UINT64_MAX };
const exact = [
  { node_id: "ns=2;s=i64", data_type: "Int64", value: BigInt(INT64) },
  { node_id: "ns=2;s=u64", data_type: "UInt64", value: BigInt(UINT64_MAX) },
];

async function setup() {
  const result = await renderMonitors({ state: { monitors: [line1], savedNodes: rows } });
  const { backend, app } = result;
  backend.setCommands({
    read_node_values: () =>
      new FakeJsonText(
        `[${Object.entries(valueOf).map(([id, digits]) => `{"node_id":"ns=2;s=${id}","value":${digits},"status":"Good"}`)}]`,
      ),
  });
  await act(() => onDataChange((payload) => app.getState().applyDataChange(payload)));
  act(() => {
    for (const [id, digits] of Object.entries(valueOf)) {
      const text = `{"connection_id":"c1","node_id":"ns=2;s=${id}","value":${digits},"status":"Good","source_timestamp":null}`;
      backend.emit("data-change", new FakeJsonText(text));
    }
    app.flushDataChanges();
  });
  return result;
}

const display = (id: string) => valueCell(id).querySelector<HTMLElement>(".value-display")!;
const editorInput = (id: string) => valueCell(id).querySelector<HTMLInputElement>(".value-edit input");

describe("integers a double cannot hold", () => {
  it("are shown, and written back unchanged from the editor, with every digit", async () => {
    const { backend } = await setup();
    expect([display("i64").textContent, display("u64").textContent]).toEqual([INT64, UINT64_MAX]);
    for (const id of ["i64", "u64"]) {
      fireEvent.click(display(id));
      expect(editorInput(id)!.value).toBe(valueOf[id as keyof typeof valueOf]);
      await act(async () => fireEvent.keyDown(editorInput(id)!, { key: "Enter" }));
      expect(editorInput(id)).toBeNull();
    }
    expect(backend.callsOf("write_values")).toEqual(exact.map((entry) => ({ connId: "c1", entries: [entry] })));
  });

  it("are captured, stored and uploaded with every digit", async () => {
    const { backend } = await setup();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "capture snapshot" })));
    expect([snapshotCell("i64").textContent, snapshotCell("u64").textContent]).toEqual([INT64, UINT64_MAX]);
    expect(loadSnapshot("m1")!.entries.map((e) => e.text)).toEqual([INT64, UINT64_MAX]);
    fireEvent.click(screen.getByRole("button", { name: "upload snapshot values" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "write selected values" })));
    expect(backend.callsOf("write_values")).toEqual([{ connId: "c1", entries: exact }]);
    const statuses = [...dialog("upload snapshot values")!.querySelectorAll("tbody tr")].map((tr) => tr.querySelectorAll("td")[4]!.textContent);
    expect(statuses).toEqual(["Good", "Good"]);
  });
});
