import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { NodeValueRow, WriteResult } from "../../api/types";
import { sampleSavedNode } from "../../test/fakeMonitorsCommands";
import { deferred } from "../../test/renderWithStores";
import { loadSnapshot, snapshotKey, snapshotText, type SnapshotEntry } from "./snapshot";
import { snapshotEntry, snapshotOf } from "./snapshotFixtures";
import { formatClock, formatDateTime } from "./timeText";
import {
  dialog,
  line1,
  line2,
  pathLine,
  plant,
  renderMonitors,
  resetAroundEachTest,
  snapshotCell,
  type SetupOptions,
} from "./testSetup";

resetAroundEachTest();
const rows = [
  sampleSavedNode("speed", { monitored: true }),
  sampleSavedNode("label", { data_type: "LocalizedText" }),
  sampleSavedNode("blob", { data_type: "ByteString" }),
];
const values: Record<string, Omit<NodeValueRow, "node_id">> = {
  "ns=2;s=speed": { value: 7, status: "Good" },
  "ns=2;s=label": { value: "hello", status: "Good" },
  "ns=2;s=blob": { value: "AQID", status: "BadNotReadable" },
};
const CAPTURED_AT = "2026-01-02T03:04:05.678Z";

const store = (entries: SnapshotEntry[], monitorId = "m1") =>
  localStorage.setItem(snapshotKey(monitorId), snapshotText(snapshotOf(entries, monitorId)));
const setup = (options: SetupOptions = {}) =>
  renderMonitors({ ...options, state: { monitors: [line1, line2], savedNodes: rows, values, ...options.state } });
const button = (name: string) => screen.getByRole("button", { name });
const snapshotTexts = () => rows.map((r) => snapshotCell(r.id).textContent);
const captureError = () => document.querySelector(".snap-error")?.textContent ?? null;

describe("capture", () => {
  it("reads every row once, stores the snapshot and shows it in the column and the header", async () => {
    vi.useFakeTimers({ now: new Date(CAPTURED_AT), toFake: ["Date"] });
    const { backend } = await setup();
    expect(snapshotTexts()).toEqual(["\u2014", "\u2014", "\u2014"]);
    await act(async () => fireEvent.click(button("capture snapshot")));
    expect(backend.callsOf("read_node_values")).toEqual([
      { connId: "c1", nodeIds: ["ns=2;s=speed", "ns=2;s=label", "ns=2;s=blob"] },
    ]);
    expect(snapshotTexts()).toEqual(["7", "hello", "\u2014"]);
    expect(loadSnapshot("m1")).toEqual({
      connection_id: "c1",
      monitor_id: "m1",
      captured_at: CAPTURED_AT,
      entries: [
        { node_id: "ns=2;s=speed", display_name: "speed", data_type: "Int32", text: "7", ok: true },
        { node_id: "ns=2;s=label", display_name: "label", data_type: "LocalizedText", text: "hello", ok: true },
        { node_id: "ns=2;s=blob", display_name: "blob", data_type: "ByteString", text: "", ok: false },
      ],
    });
    expect(pathLine()).toBe(`1 live \u00B7 3 saved \u00B7 line-1 \u00B7  ${formatClock(new Date(CAPTURED_AT))}`);
    expect(document.querySelector(".view-header .path .path-icon")).not.toBeNull();
  });

  it("asks before replacing a shown snapshot; cancel keeps it", async () => {
    store([snapshotEntry({ node_id: "ns=2;s=speed", text: "1" })]);
    const { backend } = await setup();
    fireEvent.click(button("capture snapshot"));
    const replace = dialog("replace snapshot?")!;
    expect(replace.querySelector(".modal-body")!.textContent).toBe(
      `Replace the snapshot from ${formatDateTime(new Date(CAPTURED_AT))}?`,
    );
    fireEvent.click(within(replace).getByRole("button", { name: "cancel" }));
    expect([dialog("replace snapshot?"), backend.callsOf("read_node_values")]).toEqual([null, []]);
    fireEvent.click(button("capture snapshot"));
    await act(async () => fireEvent.click(button("replace")));
    expect([dialog("replace snapshot?"), snapshotTexts()[0]]).toEqual([null, "7"]);
  });

  it("shows a failed read below the toolbar, keeps the snapshot shown before, and clears the error on the next capture", async () => {
    store([snapshotEntry({ node_id: "ns=2;s=speed", text: "1" })]);
    const { backend } = await setup();
    const reply = deferred<NodeValueRow[]>();
    backend.setCommands({ read_node_values: () => reply.promise });
    fireEvent.click(button("capture snapshot"));
    fireEvent.click(button("replace"));
    expect(document.querySelector('[aria-label="capture snapshot"] .braille-spinner')).not.toBeNull();
    await act(async () => reply.reject("connection 'c1' is not connected"));
    expect([captureError(), snapshotTexts()[0]]).toEqual(["\u2717 connection 'c1' is not connected", "1"]);
    backend.setCommands({ read_node_values: () => [] });
    fireEvent.click(button("capture snapshot"));
    await act(async () => fireEvent.click(button("replace")));
    expect([captureError(), snapshotTexts()]).toEqual([null, ["\u2014", "\u2014", "\u2014"]]);
  });

  it("reports a full local storage in the capture error line", async () => {
    await setup();
    const prototype = Object.getPrototypeOf(localStorage) as Storage;
    const setItem = vi.spyOn(prototype, "setItem").mockImplementation(() => {
      throw new DOMException("the quota has been exceeded", "QuotaExceededError");
    });
    await act(async () => fireEvent.click(button("capture snapshot")));
    setItem.mockRestore();
    expect(captureError()).toMatch(/^\u2717 the snapshot could not be stored: .*the quota has been exceeded$/);
  });

  it("is disabled while not connected or without rows", async () => {
    await setup({ connections: [{ ...plant, connected: false }] });
    expect(button("capture snapshot").hasAttribute("disabled")).toBe(true);
  });
});

describe("the snapshot column", () => {
  it("marks texts that differ from the last live value, even of a row not live now", async () => {
    store([
      snapshotEntry({ node_id: "ns=2;s=speed", text: "7" }),
      snapshotEntry({ node_id: "ns=2;s=label", text: "hello", data_type: "LocalizedText" }),
      snapshotEntry({ node_id: "ns=2;s=gone", text: "3" }),
    ]);
    const { dataChange } = await setup();
    const shown = (id: string) => snapshotCell(id).querySelector(".cell-value")!.className;
    expect([shown("speed"), shown("label")]).toEqual(["cell-value", "cell-value"]);
    dataChange(["ns=2;s=speed", 8], ["ns=2;s=label", "hello"]);
    expect([shown("speed"), shown("label")]).toEqual(["cell-value diff", "cell-value"]);
    const label = snapshotCell("label").querySelector(".value-display")!;
    expect([label.className, label.getAttribute("title")]).toEqual(["value-display", "type 'LocalizedText' is not writable"]);
  });

  it("a stored snapshot that is not one shows as none, and the next capture replaces it", async () => {
    localStorage.setItem(snapshotKey("m1"), '{"entries": [{"node_id": 1}]}');
    await setup();
    expect([snapshotTexts(), pathLine(), button("upload snapshot values").title]).toEqual([
      ["\u2014", "\u2014", "\u2014"],
      "1 live \u00B7 3 saved \u00B7 line-1",
      "no snapshot captured",
    ]);
    await act(async () => fireEvent.click(button("capture snapshot")));
    expect([dialog("replace snapshot?"), loadSnapshot("m1")?.entries.length]).toEqual([null, 3]);
  });

  it("edits a cell: refuses an invalid text, stores the typed text as read", async () => {
    store([snapshotEntry({ node_id: "ns=2;s=speed", text: "", ok: false })]);
    await setup();
    fireEvent.click(snapshotCell("speed").querySelector(".value-display")!);
    const input = snapshotCell("speed").querySelector<HTMLInputElement>(".value-edit input")!;
    expect([input.value, document.activeElement]).toEqual(["", input]);
    fireEvent.change(input, { target: { value: "x" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(snapshotCell("speed").querySelector(".value-edit-error")?.textContent).toBe("\u2717 not a valid Int32");
    fireEvent.change(input, { target: { value: " 12 " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect([snapshotCell("speed").textContent, loadSnapshot("m1")?.entries[0]]).toEqual([
      " 12 ",
      { node_id: "ns=2;s=speed", display_name: "ns=2;s=speed", data_type: "Int32", text: " 12 ", ok: true },
    ]);
  });

  it("clear removes the stored snapshot at once and hides the upload dialog", async () => {
    store([snapshotEntry({ node_id: "ns=2;s=speed" })]);
    await setup();
    fireEvent.click(button("upload snapshot values"));
    fireEvent.click(button("clear snapshot"));
    expect([localStorage.getItem(snapshotKey("m1")), dialog("upload snapshot values"), snapshotTexts()[0]]).toEqual([
      null,
      null,
      "\u2014",
    ]);
  });

  it("follows the active monitor: each monitor shows its own snapshot", async () => {
    store([snapshotEntry({ node_id: "ns=2;s=speed", text: "1" })]);
    store([snapshotEntry({ node_id: "ns=2;s=other", text: "2" })], "m2");
    const { app } = await setup({ state: { savedNodes: [...rows, sampleSavedNode("other", { monitor_id: "m2" })] } });
    fireEvent.click(button("upload snapshot values"));
    act(() => app.getState().setActiveMonitor("m2"));
    expect([dialog("upload snapshot values"), snapshotCell("other").textContent]).toEqual([null, "2"]);
  });
});

describe("upload", () => {
  const captured = [
    snapshotEntry({ node_id: "ns=2;s=speed", display_name: "speed", text: "7" }),
    snapshotEntry({ node_id: "ns=2;s=label", display_name: "label", data_type: "LocalizedText", text: "hello" }),
    snapshotEntry({ node_id: "ns=2;s=blob", display_name: "blob", data_type: "ByteString", text: "", ok: false }),
    snapshotEntry({ node_id: "ns=2;s=removed", display_name: "removed", data_type: "String", text: "\u2014", value_kind: "null" }),
  ];
  const uploadRow = (nodeId: string) => dialog("upload snapshot values")!.querySelector<HTMLElement>(`tr[data-node-id="${nodeId}"]`)!;
  const check = (nodeId: string) => uploadRow(nodeId).querySelector<HTMLInputElement>(".snap-check")!;
  const textInput = (nodeId: string) => uploadRow(nodeId).querySelector<HTMLInputElement>("input.input");
  const status = (nodeId: string) => {
    const shown = uploadRow(nodeId).querySelectorAll("td")[4]!.firstElementChild;
    return shown ? [shown.className, shown.textContent] : null;
  };
  const headPath = () => dialog("upload snapshot values")!.querySelector(".modal-head .path")!.textContent;
  const write = () => act(async () => fireEvent.click(button("write selected values")));

  async function openUpload(options: SetupOptions = {}) {
    store(captured);
    const result = await setup(options);
    fireEvent.click(button("upload snapshot values"));
    return result;
  }

  it("starts from the snapshot: texts, the read writable entries selected, removed rows included", async () => {
    await openUpload();
    expect(button("upload snapshot values").title).toBe("upload snapshot values (4 values)");
    expect(headPath()).toBe(`captured ${formatDateTime(new Date(CAPTURED_AT))} \u00B7 2 of 4 selected`);
    expect(["speed", "label", "blob", "removed"].map((id) => check(`ns=2;s=${id}`).checked)).toEqual([true, false, false, true]);
    expect([check("ns=2;s=label").disabled, check("ns=2;s=label").title]).toEqual([true, "type 'LocalizedText' is not writable"]);
    expect(uploadRow("ns=2;s=label").querySelectorAll("td")[3]!.textContent).toBe("not writable");
    expect([textInput("ns=2;s=speed")!.value, textInput("ns=2;s=blob")!.disabled]).toEqual(["7", true]);
    expect([status("ns=2;s=speed"), status("ns=2;s=blob")]).toEqual([null, ["mono dim", "read failed"]]);
    fireEvent.click(button("select all"));
    expect(headPath()).toMatch(/3 of 4 selected$/);
    fireEvent.click(button("select none"));
    expect([headPath().endsWith("0 of 4 selected"), button("write selected values").hasAttribute("disabled")]).toEqual([true, true]);
  });

  it("writes the selection in one call; a captured null is refused, the rest is written, the dialog stays", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { backend } = await openUpload();
    fireEvent.change(textInput("ns=2;s=speed")!, { target: { value: "9" } });
    await write();
    expect(backend.callsOf("write_values")).toEqual([
      { connId: "c1", entries: [{ node_id: "ns=2;s=speed", data_type: "Int32", value: 9 }] },
    ]);
    expect([status("ns=2;s=speed"), status("ns=2;s=removed")]).toEqual([
      ["mono green", "Good"],
      ["mono red", "null values cannot be written"],
    ]);
    act(() => vi.advanceTimersByTime(2000));
    expect(dialog("upload snapshot values")).not.toBeNull();
  });

  it("sends nothing when every selected text is invalid and keeps the results shown before", async () => {
    const { backend } = await openUpload();
    fireEvent.click(check("ns=2;s=removed"));
    await write();
    fireEvent.change(textInput("ns=2;s=speed")!, { target: { value: "fast" } });
    await write();
    expect([backend.callsOf("write_values").length, status("ns=2;s=speed")]).toEqual([1, ["mono green", "Good"]]);
    fireEvent.click(check("ns=2;s=speed"));
    fireEvent.click(check("ns=2;s=speed"));
    expect(status("ns=2;s=speed")).toEqual(["mono green", "Good"]);
  });

  it("shows the command's error for every sent entry, and a non-Good status keeps the dialog open", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { backend } = await openUpload();
    fireEvent.click(check("ns=2;s=removed"));
    fireEvent.click(button("select all"));
    fireEvent.click(check("ns=2;s=removed"));
    fireEvent.change(textInput("ns=2;s=blob")!, { target: { value: "AQID" } });
    backend.setCommands({ write_values: () => Promise.reject("connection 'c1' is not connected") });
    await write();
    expect([status("ns=2;s=speed"), status("ns=2;s=blob")]).toEqual([
      ["mono red", "connection 'c1' is not connected"],
      ["mono red", "connection 'c1' is not connected"],
    ]);
    backend.setCommands({
      write_values: (): WriteResult[] => [
        { node_id: "ns=2;s=speed", status: "Good" },
        { node_id: "ns=2;s=blob", status: "BadTypeMismatch" },
      ],
    });
    await write();
    act(() => vi.advanceTimersByTime(5000));
    expect([status("ns=2;s=blob"), dialog("upload snapshot values") !== null]).toEqual([["mono red", "BadTypeMismatch"], true]);
    expect((backend.callsOf("write_values")[1] as { entries: unknown[] }).entries).toEqual([
      { node_id: "ns=2;s=speed", data_type: "Int32", value: 7 },
      { node_id: "ns=2;s=blob", data_type: "ByteString", value: "0x010203" },
    ]);
  });

  it("is busy while writing: everything disabled", async () => {
    const { backend } = await openUpload();
    fireEvent.click(check("ns=2;s=removed"));
    const reply = deferred<WriteResult[]>();
    backend.setCommands({ write_values: () => reply.promise });
    fireEvent.click(button("write selected values"));
    const disabled = ["close", "write selected values", "select all", "select none"].map((n) => button(n).hasAttribute("disabled"));
    expect([...disabled, check("ns=2;s=speed").disabled, textInput("ns=2;s=speed")!.disabled]).toEqual(Array(6).fill(true));
    await act(async () => reply.resolve([{ node_id: "ns=2;s=speed", status: "Good" }]));
    expect(backend.callsOf("write_values")).toHaveLength(1);
  });

  describe("closing 1000 ms after an all-Good upload", () => {
    beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));

    async function uploadAllGood() {
      const result = await openUpload();
      fireEvent.click(check("ns=2;s=removed"));
      const setTimeoutSpy = vi.spyOn(globalThis, "setTimeout");
      await write();
      const closeCall = setTimeoutSpy.mock.calls.findIndex((call) => call[1] === 1000);
      const closeTimer = setTimeoutSpy.mock.results[closeCall]?.value as unknown;
      setTimeoutSpy.mockRestore();
      return { ...result, closeTimer };
    }

    it("closes after 1000 ms", async () => {
      await uploadAllGood();
      act(() => vi.advanceTimersByTime(999));
      expect(dialog("upload snapshot values")).not.toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(dialog("upload snapshot values")).toBeNull();
    });

    it.each([
      ["the dialog is closed", () => fireEvent.click(button("close"))],
      ["the monitor changes", (setup: { app: { getState(): { setActiveMonitor(id: string): void } } }) =>
        act(() => setup.app.getState().setActiveMonitor("m2"))],
      ["the view goes away", (setup: { unmount(): void }) => setup.unmount()],
    ])("is cancelled when %s", async (_name, step) => {
      const setup = await uploadAllGood();
      expect(setup.closeTimer).toBeDefined();
      const clearTimeoutSpy = vi.spyOn(globalThis, "clearTimeout");
      step(setup);
      expect(clearTimeoutSpy).toHaveBeenCalledWith(setup.closeTimer);
    });

    it("does not close a dialog opened again", async () => {
      await uploadAllGood();
      fireEvent.click(button("close"));
      fireEvent.click(button("upload snapshot values"));
      act(() => vi.advanceTimersByTime(2000));
      expect(dialog("upload snapshot values")).not.toBeNull();
    });
  });
});
