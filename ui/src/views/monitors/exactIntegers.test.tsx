// 64-bit integers beyond 2^53 on their whole way through the monitors view:
// the shell hands over the JSON text of a value that holds one, and the view
// shows, edits, captures and writes back every digit; a typed integer leaves
// the page as its own digits.

import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { onDataChange } from "../../api/bridge";
import { FakeJsonText, type FakeBackend } from "../../test/fakeBackend";
import { sampleSavedNode } from "../../test/fakeMonitorsCommands";
import { loadSnapshot } from "./snapshot";
import { dialog, line1, renderMonitors, resetAroundEachTest, snapshotCell, valueCell } from "./testSetup";

resetAroundEachTest();
const INT64 = "-9007199254740993";
const UINT64_MAX = "18446744073709551615";
const INT64_MIN = "-9223372036854775808";
const TWO_TO_60 = "1152921504606846976"; // a double holds it exactly, but writes it as 1152921504606847000
const rowsOf = { i64: "Int64", u64: "UInt64", min: "Int64", p60: "UInt64" };
const rows = Object.entries(rowsOf).map(([id, data_type]) => sampleSavedNode(id, { monitored: true, data_type }));
const valueOf = { i64: INT64, u64: UINT64_MAX, min: INT64_MIN, p60: TWO_TO_60 };
const exact = Object.entries(rowsOf).map(([id, data_type]) => ({
  node_id: `ns=2;s=${id}`,
  data_type,
  value: BigInt(valueOf[id as keyof typeof valueOf]),
}));

/** The JSON text of every write_values request as it leaves the page. */
function sentWriteTexts(backend: FakeBackend): string[] {
  const texts: string[] = [];
  const invoke = backend.ipc.invoke.bind(backend.ipc);
  backend.ipc.invoke = (cmd, payload) => {
    if (cmd === "write_values") texts.push((payload as FakeJsonText).text);
    return invoke(cmd, payload);
  };
  return texts;
}
const writeText = (entries: Array<{ id: string; type: string; digits: string }>) =>
  `{"connId":"c1","entries":[${entries.map((e) => `{"node_id":"ns=2;s=${e.id}","data_type":"${e.type}","value":${e.digits}}`)}]}`;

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
    expect(Object.keys(rowsOf).map((id) => display(id).textContent)).toEqual(Object.values(valueOf));
    for (const id of Object.keys(rowsOf)) {
      fireEvent.click(display(id));
      expect(editorInput(id)!.value).toBe(valueOf[id as keyof typeof valueOf]);
      await act(async () => fireEvent.keyDown(editorInput(id)!, { key: "Enter" }));
      expect(editorInput(id)).toBeNull();
    }
    expect(backend.callsOf("write_values")).toEqual(exact.map((entry) => ({ connId: "c1", entries: [entry] })));
  });

  it("are captured, stored and uploaded with every digit", async () => {
    const { backend } = await setup();
    const sent = sentWriteTexts(backend);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "capture snapshot" })));
    expect(Object.keys(rowsOf).map((id) => snapshotCell(id).textContent)).toEqual(Object.values(valueOf));
    expect(loadSnapshot("m1")!.entries.map((e) => e.text)).toEqual(Object.values(valueOf));
    fireEvent.click(screen.getByRole("button", { name: "upload snapshot values" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "write selected values" })));
    expect(backend.callsOf("write_values")).toEqual([{ connId: "c1", entries: exact }]);
    expect(sent).toEqual([
      writeText(Object.entries(rowsOf).map(([id, type]) => ({ id, type, digits: valueOf[id as keyof typeof valueOf] }))),
    ]);
    const statuses = [...dialog("upload snapshot values")!.querySelectorAll("tbody tr")].map((tr) => tr.querySelectorAll("td")[4]!.textContent);
    expect(statuses).toEqual(["Good", "Good", "Good", "Good"]);
  });
});

describe("a typed 64-bit integer", () => {
  it.each([
    ["1152921504606846976", "UInt64"], // 2^60
    ["1152921504606846976", "Int64"],
    ["4611686018427387904", "Int64"], // 2^62
    ["9223372036854775808", "UInt64"], // 2^63
    ["9223372036854775808", "Int64"], // out of range: the back end answers, given the digits
    ["18446744073709551615", "UInt64"], // 2^64 − 1
    ["-9223372036854775808", "Int64"], // −2^63
    ["9223372036854775807", "Int64"], // 2^63 − 1
    ["9007199254740992", "Int64"], // 2^53, the first integer that is not safe
    ["-9007199254740991", "Int64"], // the last safe one, sent as a number
    ["42", "UInt64"],
    ["42", "Int64"],
  ])("%s as %s leaves the page with exactly those digits", async (digits, type) => {
    const { backend } = await renderMonitors({
      state: { monitors: [line1], savedNodes: [sampleSavedNode("x", { data_type: type })] },
    });
    const sent = sentWriteTexts(backend);
    fireEvent.click(display("x"));
    fireEvent.change(editorInput("x")!, { target: { value: ` ${digits} ` } });
    await act(async () => fireEvent.keyDown(editorInput("x")!, { key: "Enter" }));
    expect(sent).toEqual([writeText([{ id: "x", type, digits }])]);
  });
});
