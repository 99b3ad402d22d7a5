import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MonitorInfo, NodeDetails, SavedNode } from "../../api/types";
import { createAppStore, type AppStore } from "../../store/appStore";
import { StoresProvider } from "../../store/StoresContext";
import { createZoomStore } from "../../store/zoomStore";
import { addressSpaceCommands, detailsOf, structureArray, type FakeAddressSpace } from "../../test/fakeBrowserCommands";
import { installFakeBackend, scenarioCommands, type CommandTable, type FakeBackend, type FakeScenario } from "../../test/fakeBackend";
import { deferred, flush } from "../../test/renderWithStores";
import { NodeDetail, type NodeDetailProps } from "./NodeDetail";

const SPEED = "ns=2;s=Speed";

const space: FakeAddressSpace = {
  [SPEED]: {
    browse_name: "Speed",
    display_name: "Motor speed",
    node_class: "Variable",
    details: {
      data_type: "Double",
      value: 12.5,
      attributes: [
        { name: "Value", value: 12.5 },
        { name: "BrowseName", value: "2:Speed" },
        { name: "ArrayDimensions", value: null },
      ],
    },
  },
  "ns=2;s=Points": { browse_name: "Points", node_class: "Variable", decoded: structureArray("Point", 2) },
  "ns=2;s=Pump#3": { browse_name: "Pump#3", details: { data_type: "Int32", value: 3 } },
};

let backend: FakeBackend;
let app: AppStore;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  backend.uninstall();
  app.dispose();
  vi.useRealTimers();
});

function renderDetail(props: Partial<NodeDetailProps> = {}, scenario: FakeScenario = {}, commands: CommandTable = {}) {
  backend = installFakeBackend({ ...scenarioCommands(scenario), ...addressSpaceCommands(space), ...commands });
  app = createAppStore();
  app.setState({ activeConnectionId: "c1" });
  const all: NodeDetailProps = { connId: "c1", nodeId: SPEED, refreshKey: 0, ...props };
  const ui = () => (
    <StoresProvider app={app} zoom={createZoomStore()}>
      <NodeDetail {...all} />
    </StoresProvider>
  );
  const result = render(ui());
  return {
    ...result,
    rerender(more: Partial<NodeDetailProps>) {
      Object.assign(all, more);
      result.rerender(ui());
    },
  };
}

const settle = () => act(flush);
/** read_node answering for the speed node with some fields replaced */
const readAs = (fields: Partial<NodeDetails>): CommandTable => ({ read_node: () => ({ ...detailsOf(space, SPEED), ...fields }) });
const text = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
const monitor = (id: string, connection_id = "c1"): MonitorInfo => ({ id, connection_id, name: `monitor ${id}` });
const saved = (connection_id: string, node_id = SPEED): SavedNode => ({
  id: `n-${connection_id}`,
  connection_id,
  monitor_id: "m1",
  node_id,
  browse_name: "Speed",
  display_name: "Motor speed",
  data_type: "Double",
  monitored: false,
});

describe("NodeDetail of a node", () => {
  it("draws header, value, the four facts and the attributes in this order", async () => {
    const { container } = renderDetail();
    await settle();
    const body = container.querySelector(".pane-body.detail")!;
    expect([...body.children].map((c) => c.className)).toEqual(["row", "value-block", "detail-grid", ""]);
    expect([...body.querySelector(".row")!.children].map((c) => c.textContent)).toEqual([
      "Motor speed",
      "Variable",
      "Double",
      "",
      "+ add to monitors",
    ]);
    expect(text(".value-block > *")).toEqual(["$", "12.5"]);
    expect(text(".detail-key")).toEqual(["node id", "browse name", "display name", "data type"]);
    expect(text(".detail-val")).toEqual([SPEED, "Speed", "Motor speed", "Double"]);
    expect(text(".panel-title")).toEqual(["attributes \u00B7 3"]);
    expect(text(".attr-row")).toEqual(["Value12.5", "BrowseName2:Speed", "ArrayDimensions\u2014"]);
  });

  it("keeps names, node ids and values on one line with their whole text as title; prose wraps", async () => {
    const description = "speed of the motor shaft, measured at the encoder";
    renderDetail({}, {}, readAs({
      value: 18446744073709551615n,
      attributes: [
        { name: "Value", value: 18446744073709551615n },
        { name: "Description", value: description },
      ],
    }));
    await settle();
    // a cut one-line text shows its whole text on hover: every one carries it as title
    const oneLine = [...document.querySelectorAll<HTMLElement>("h2, .badge, .detail-val, .attr-name, .attr-val:not(.prose), .value-text")];
    expect(oneLine.map((e) => [e.textContent, e.title])).toEqual(
      ["Motor speed", "Variable", "Double", "18446744073709551615", SPEED, "Speed", "Motor speed", "Double", "Value", "18446744073709551615", "Description"]
        .map((t) => [t, t]),
    );
    expect(text(".attr-val.prose")).toEqual([description]);
    expect(document.querySelector(".value-text")!.className).toBe("value-text");
  });

  it.each<[string, NodeDetails["value"], string, string]>([
    ["a text with white space is prose and wraps", "two words", "value-text prose", ""],
    ["a number is one line", 12.5, "value-text", "12.5"],
    ["a JSON text is one line", { x: 1, y: 2 }, "value-text", '{"x":1,"y":2}'],
  ])("the value: %s", async (_case, value, className, title) => {
    renderDetail({}, {}, readAs({ value }));
    await settle();
    const shown = document.querySelector<HTMLElement>(".value-text")!;
    expect([shown.className, shown.title]).toEqual([className, title]);
  });

  it.each([
    ["an object: null value with a bad status", { node_class: "Object", value: null, value_status: "BadAttributeIdInvalid" }, "\u2014", ["BadAttributeIdInvalid"]],
    ["a good status", { value_status: "Good" }, "12.5", []],
    ["an empty status", { value_status: "" }, "12.5", []],
    [
      "an unknown node",
      { browse_name: "", display_name: "", node_class: "Unspecified", value: null, value_status: "BadNodeIdUnknown" },
      "\u2014",
      ["BadNodeIdUnknown"],
    ],
  ])("shows %s", async (_case, fields: Partial<NodeDetails>, value, badges) => {
    renderDetail({}, {}, readAs(fields));
    await settle();
    expect(document.querySelector(".value-text")!.textContent).toBe(value);
    // a status cut short in a narrow pane shows its whole text on hover
    const shown = [...document.querySelectorAll<HTMLElement>(".value-block .badge.red")].map((e) => [e.textContent, e.title]);
    expect(shown).toEqual(badges.map((badge) => [badge, badge]));
  });

  it("keeps the last node dimmed while the next is read, drops stale answers, and drops details on error", async () => {
    const replies = new Map<string, ReturnType<typeof deferred<NodeDetails>>>();
    const { container, rerender } = renderDetail({ nodeId: null });
    backend.setCommands({
      read_node: (payload) => {
        const reply = deferred<NodeDetails>();
        replies.set((payload as { nodeId: string }).nodeId, reply);
        return reply.promise;
      },
    });
    expect(text(".empty-state > *")).toEqual(["\u2317", "select a node", "click a node in the tree to inspect it"]);
    rerender({ nodeId: "A" });
    expect(text(".braille-label")).toEqual(["reading node"]);
    rerender({ nodeId: "B" });
    const details = (name: string): NodeDetails => ({
      node_id: name,
      browse_name: name,
      display_name: "",
      node_class: "Object",
      data_type: "BaseDataType",
      value: null,
      value_status: "Good",
      attributes: [],
    });
    await act(async () => replies.get("B")!.resolve(details("B")));
    await act(async () => replies.get("A")!.resolve(details("A")));
    expect(container.querySelector("h2")!.textContent).toBe("B");
    rerender({ nodeId: "C" });
    await settle();
    expect(container.querySelector(".pane-body.detail")!.className).toBe("pane-body detail loading");
    expect(container.querySelector("h2")!.textContent).toBe("B");
    await act(async () => replies.get("C")!.reject("BadNodeIdInvalid: no"));
    expect(text(".empty-state .red")).toEqual(["\u2717 BadNodeIdInvalid: no"]);
    rerender({ nodeId: "D" });
    await settle();
    expect(text(".braille-label")).toEqual(["reading node"]);
  });

  it("shows the live value of its own connection only, replaying the flash, and keeps the status read", async () => {
    renderDetail({}, {}, readAs({ value_status: "UncertainInitialValue" }));
    await settle();
    const push = (connection_id: string, value: number) =>
      act(() => {
        app.getState().applyDataChange({ connection_id, node_id: SPEED, value, status: "Good", source_timestamp: null });
        app.flushDataChanges();
      });
    push("c2", 99);
    expect(document.querySelector(".value-text")!.className).toBe("value-text");
    expect(document.querySelector(".value-text")!.textContent).toBe("12.5");
    push("c1", 13);
    const first = document.querySelector(".value-text")!;
    expect([first.className, first.textContent]).toEqual(["value-text flash", "13"]);
    push("c1", 14);
    // a new element per change, so the animation runs again
    expect(document.querySelector(".value-text")).not.toBe(first);
    expect(text(".value-block .badge.red")).toEqual(["UncertainInitialValue"]);
  });
});

describe("NodeDetail of an array element", () => {
  const isArrayElement = (id: string) => id.startsWith("ns=2;s=Points#");

  it("decodes the parent and shows the element's fields", async () => {
    const { container } = renderDetail({ nodeId: "ns=2;s=Points#1", isArrayElement });
    expect(text(".braille-label")).toEqual(["decoding element"]);
    await settle();
    expect(backend.callsOf("decode_node_value")).toEqual([{ connId: "c1", nodeId: "ns=2;s=Points" }]);
    expect(backend.callsOf("read_node")).toEqual([]);
    const body = container.querySelector(".pane-body.detail")!;
    expect(text(".pane-body.detail > .row > *")).toEqual(["[1]", "Point", "2 elements", ""]);
    expect(text(".detail-cell")).toEqual(["parentns=2;s=Points", "element typePoint"]);
    expect(text(".decoded-struct .panel-title")).toEqual(["fields \u00B7 2"]);
    expect(text(".decoded-field")).toEqual(["IdInt321", "NameStringitem 1"]);
    const oneLine = [...body.querySelectorAll<HTMLElement>(".badge.cyan, .detail-val, .decoded-field > *")];
    expect(oneLine.map((e) => e.title)).toEqual(["Point", "ns=2;s=Points", "Point", "Id", "Int32", "1", "Name", "String", "item 1"]);
    expect(body.querySelector(".value-block, .icon-btn, .btn, .attr-list")).toBeNull();
  });

  it.each([
    ["an index the value does not hold", "ns=2;s=Points#2", ["element [2] not found"]],
    ["a parent that does not decode", "ns=2;s=Speed#0", ["\u2717 value is not a structure or array of structures"]],
  ])("reports %s", async (_case, nodeId, lines) => {
    renderDetail({ nodeId, isArrayElement: () => true });
    await settle();
    expect(text(".empty-state .red")).toEqual(lines);
  });

  it("reads an id with a # that the tree did not make as the node it is", async () => {
    renderDetail({ nodeId: "ns=2;s=Pump#3", isArrayElement });
    await settle();
    expect(backend.callsOf("read_node")).toEqual([{ connId: "c1", nodeId: "ns=2;s=Pump#3" }]);
    expect(backend.callsOf("decode_node_value")).toEqual([]);
    expect(document.querySelector(".value-text")!.textContent).toBe("3");
  });
});

describe("NodeDetail add to monitors", () => {
  it.each([
    ["no monitor", [], null],
    ["one monitor, also when it is the active one", [monitor("m1")], "m1"],
    ["one monitor of this connection beside others", [monitor("m1"), monitor("m2", "c2"), monitor("m3", "c2")], "m2"],
  ])("with %s saves at once with the empty monitor id", async (_case, monitors, active) => {
    renderDetail({}, { monitors });
    await act(() => app.getState().refreshMonitors());
    act(() => app.setState({ activeMonitorId: active }));
    backend.setCommands({ save_node: () => saved("c1") });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "+ add to monitors" }));
    expect(document.querySelector(".btn-primary")!.textContent).toMatch(/saving$/);
    expect(document.querySelector(".modal")).toBeNull();
    await settle();
    expect(backend.callsOf("save_node")).toEqual([
      { connId: "c1", monitorId: "", nodeId: SPEED, browseName: "Speed", displayName: "Motor speed", dataType: "Double" },
    ]);
  });

  it("with two monitors opens the picker, saves into the chosen one and closes", async () => {
    renderDetail({}, { monitors: [monitor("m1"), monitor("m2"), monitor("m9", "c2")] });
    await act(() => app.getState().refreshMonitors());
    act(() => app.setState({ activeMonitorId: "m1" }));
    const reply = deferred<SavedNode>();
    backend.setCommands({ save_node: () => reply.promise });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "+ add to monitors" }));
    expect(text(".modal-title")).toEqual(["add to monitor"]);
    expect(text(".result-item")).toEqual(["monitor m1current", "monitor m2"]);
    expect(document.querySelector(".result-item.selected")!.textContent).toBe("monitor m1current");
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(document.querySelector(".modal-overlay")!);
    expect(document.querySelector(".modal")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /monitor m2/ }));
    expect([...document.querySelectorAll<HTMLButtonElement>(".modal button")].every((b) => b.disabled)).toBe(true);
    expect(document.querySelectorAll(".result-item")[1]!.querySelector(".braille-spinner")).not.toBeNull();
    backend.setCommands({ list_saved_nodes: () => [saved("c1")] });
    await act(async () => reply.resolve(saved("c1")));
    await settle();
    expect(backend.callsOf("save_node")).toMatchObject([{ monitorId: "m2" }]);
    expect(document.querySelector(".modal")).toBeNull();
    expect(text(".badge.green")).toEqual(["\u25C9 in monitors"]);
  });

  it.each([
    ["on this connection shows the badge", [saved("c1")], true],
    ["only on another connection shows the button", [saved("c2")], false],
  ])("a node saved %s", async (_case, savedNodes, inMonitors) => {
    renderDetail({}, { savedNodes });
    await act(() => app.getState().refreshSavedNodes());
    await settle();
    expect(document.querySelector(".badge.green") !== null).toBe(inMonitors);
    expect(screen.queryByRole("button", { name: "+ add to monitors" }) !== null).toBe(!inMonitors);
  });
});

describe("NodeDetail copy and full value", () => {
  const copyButton = () => screen.getByRole("button", { name: "copy node id" });

  it("falls back to the web view's clipboard and keeps the tick 1200 ms after the last press", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    renderDetail();
    await settle();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await act(async () => fireEvent.click(copyButton()));
    expect(backend.callsOf("plugin:clipboard-manager|write_text")).toEqual([{ text: SPEED }]);
    expect(writeText).toHaveBeenCalledWith(SPEED);
    expect([copyButton().className, copyButton().title]).toEqual(["icon-btn copied", "copied"]);
    act(() => vi.advanceTimersByTime(1000));
    await act(async () => fireEvent.click(copyButton()));
    act(() => vi.advanceTimersByTime(1100));
    expect(copyButton().title).toBe("copied");
    act(() => vi.advanceTimersByTime(100));
    expect([copyButton().className, copyButton().title]).toEqual(["icon-btn", "copy node id"]);
  });

  it("logs a copy that fails both ways and shows nothing", async () => {
    Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.reject(new Error("denied")) }, configurable: true });
    renderDetail();
    await settle();
    await act(async () => fireEvent.click(copyButton()));
    expect(vi.mocked(console.error)).toHaveBeenCalledWith("copy failed", new Error("denied"));
    expect(copyButton().title).toBe("copy node id");
  });

  it("offers the full value when the text overflows and closes the dialog on Escape", async () => {
    const value = { samples: [1, 2, 3] };
    vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(300);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(150);
    renderDetail({}, {}, readAs({ value }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "show full value" }));
    expect(text(".modal-title")).toEqual(["value \u00B7 Motor speed"]);
    expect(document.querySelector("pre.full-value")!.textContent).toBe(JSON.stringify(value, null, 2));
    fireEvent.click(document.querySelector(".modal-overlay")!);
    expect(document.querySelector(".full-value")).not.toBeNull();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(document.querySelector(".full-value")).toBeNull();
  });

  it("shows no \u2026 when the text fits", async () => {
    vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(151);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(150);
    renderDetail();
    await settle();
    expect(screen.queryByRole("button", { name: "show full value" })).toBeNull();
  });
});
