import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { WriteResult } from "../../api/types";
import { sampleSavedNode } from "../../test/fakeMonitorsCommands";
import { deferred } from "../../test/renderWithStores";
import { snapshotKey, snapshotText } from "./snapshot";
import { snapshotEntry, snapshotOf } from "./snapshotFixtures";
import { line1, line2, plant, renderMonitors, resetAroundEachTest, snapshotCell, valueCell } from "./testSetup";

resetAroundEachTest();
const display = (id: string) => valueCell(id).querySelector<HTMLElement>(".value-display");
const editorInput = (id: string) => valueCell(id).querySelector<HTMLInputElement>(".value-edit input");
const editorError = (id: string) => valueCell(id).querySelector(".value-edit-error")?.textContent ?? null;

async function renderWithRows(connected = true) {
  const setup = await renderMonitors({
    connections: [{ ...plant, connected }],
    state: {
      monitors: [line1, line2],
      savedNodes: [
        sampleSavedNode("int", { monitored: true }),
        sampleSavedNode("text", { data_type: "LocalizedText" }),
        sampleSavedNode("list", { monitored: true, data_type: "Double" }),
        sampleSavedNode("idle", { data_type: "String" }),
      ],
    },
  });
  setup.dataChange(["ns=2;s=int", 7], ["ns=2;s=list", [1, 2]]);
  return setup;
}

const type = (id: string, text: string) => fireEvent.change(editorInput(id)!, { target: { value: text } });
const press = (id: string, key: string) => fireEvent.keyDown(editorInput(id)!, { key });

describe("the value cell", () => {
  it.each([
    ["int", true, "value-display editable", "click to edit"],
    ["idle", true, "value-display editable", "click to edit"], // not monitored, still writable
    ["text", true, "value-display", "type 'LocalizedText' is not writable"],
    ["list", true, "value-display", "array values cannot be written"],
    ["int", false, "value-display", "connection is not active"],
  ])("%s, connected %s: %s titled %s", async (id, connected, className, title) => {
    await renderWithRows(connected);
    expect([display(id)!.className, display(id)!.title]).toEqual([className, title]);
    fireEvent.click(display(id)!);
    expect(editorInput(id) !== null).toBe(className.includes("editable"));
  });

  it("opens with the live value's text, or empty without one, and moves to the row clicked next", async () => {
    await renderWithRows();
    fireEvent.click(display("int")!);
    expect([editorInput("int")!.value, document.activeElement]).toEqual(["7", editorInput("int")]);
    fireEvent.click(display("idle")!);
    expect([editorInput("int"), editorInput("idle")!.value]).toEqual([null, ""]);
    press("idle", "Escape");
    expect(editorInput("idle")).toBeNull();
  });
});

describe("writing one value", () => {
  it("writes the typed value and closes on Good", async () => {
    const { backend } = await renderWithRows();
    fireEvent.click(display("int")!);
    type("int", " 0012 ");
    await act(async () => press("int", "Enter"));
    expect(backend.callsOf("write_values")).toEqual([
      { connId: "c1", entries: [{ node_id: "ns=2;s=int", data_type: "Int32", value: 12 }] },
    ]);
    expect(editorInput("int")).toBeNull();
  });

  it("refuses a text that is not of the type and keeps the editor as typed", async () => {
    const { backend } = await renderWithRows();
    fireEvent.click(display("int")!);
    type("int", "1.5");
    press("int", "Enter");
    expect([editorError("int"), editorInput("int")!.value, backend.callsOf("write_values")]).toEqual([
      "\u2717 not a valid Int32",
      "1.5",
      [],
    ]);
    type("int", "1");
    expect(editorError("int")).toBeNull();
  });

  it("refuses to write back the text of an integer that may have reached the page rounded", async () => {
    const setup = await renderMonitors({
      state: { monitors: [line1], savedNodes: [sampleSavedNode("big", { monitored: true, data_type: "Int64" })] },
    });
    // the server's 9007199254740993 reaches the page as the double 9007199254740992
    setup.dataChange(["ns=2;s=big", 9007199254740993]);
    fireEvent.click(display("big")!);
    expect(editorInput("big")!.value).toBe("9007199254740992");
    press("big", "Enter");
    expect(editorError("big")).toBe("\u2717 not a valid Int64");
    type("big", "5");
    await act(async () => press("big", "Enter"));
    expect(setup.backend.callsOf("write_values")).toEqual([
      { connId: "c1", entries: [{ node_id: "ns=2;s=big", data_type: "Int64", value: 5 }] },
    ]);
  });

  it("refuses a value that became a list while the editor was open", async () => {
    const { dataChange, backend } = await renderWithRows();
    fireEvent.click(display("int")!);
    dataChange(["ns=2;s=int", [1]]);
    press("int", "Enter");
    expect([editorError("int"), backend.callsOf("write_values")]).toEqual(["\u2717 array values cannot be written", []]);
  });

  it.each([
    ["a status that is not Good", () => [{ node_id: "ns=2;s=int", status: "BadNotWritable" }], "BadNotWritable"],
    ["a conversion message", () => [{ node_id: "ns=2;s=int", status: "value 300 is out of range for Byte" }], "value 300 is out of range for Byte"],
    ["an empty reply", () => [], "write failed"],
    ["a failed call", () => Promise.reject("connection 'c1' is not connected"), "connection 'c1' is not connected"],
  ])("shows %s and stays open", async (_name, reply, shown) => {
    const { backend } = await renderWithRows();
    backend.setCommands({ write_values: reply as () => WriteResult[] });
    fireEvent.click(display("int")!);
    await act(async () => press("int", "Enter"));
    expect([editorError("int"), editorInput("int")!.disabled]).toEqual([`\u2717 ${shown}`, false]);
  });

  it("is busy while the write runs: input disabled, a second Enter sends nothing", async () => {
    const { backend } = await renderWithRows();
    const reply = deferred<WriteResult[]>();
    backend.setCommands({ write_values: () => reply.promise });
    fireEvent.click(display("int")!);
    press("int", "Enter");
    expect([editorInput("int")!.disabled, valueCell("int").querySelector(".value-edit-status .braille-spinner") !== null]).toEqual([
      true,
      true,
    ]);
    press("int", "Enter");
    await act(async () => reply.resolve([{ node_id: "ns=2;s=int", status: "Good" }]));
    expect([backend.callsOf("write_values").length, editorInput("int")]).toEqual([1, null]);
  });

  it("closes when the monitor changes, and a late reply does not reach the editor opened since", async () => {
    const { backend, app } = await renderWithRows();
    const reply = deferred<WriteResult[]>();
    backend.setCommands({ write_values: () => reply.promise });
    fireEvent.click(display("int")!);
    press("int", "Enter");
    act(() => app.getState().setActiveMonitor("m2"));
    act(() => app.getState().setActiveMonitor("m1"));
    expect(editorInput("int")).toBeNull();
    fireEvent.click(display("int")!);
    type("int", "8");
    await act(async () => reply.resolve([{ node_id: "ns=2;s=int", status: "BadNotWritable" }]));
    expect([editorInput("int")?.value, screen.queryByText(/BadNotWritable/)]).toEqual(["8", null]);
  });
});

it("at most one editor is open: the value editor and the snapshot editor close each other", async () => {
  localStorage.setItem(snapshotKey("m1"), snapshotText(snapshotOf([snapshotEntry({ node_id: "ns=2;s=int", text: "5" })])));
  await renderWithRows();
  const snapshotInput = () => snapshotCell("int").querySelector<HTMLInputElement>(".value-edit input");
  fireEvent.click(display("int")!);
  fireEvent.click(snapshotCell("int").querySelector(".value-display")!);
  expect([editorInput("int"), snapshotInput()?.value]).toEqual([null, "5"]);
  fireEvent.click(display("int")!);
  expect([editorInput("int")?.value, snapshotInput()]).toEqual(["7", null]);
});
