import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConnectionInfo } from "../../api/types";
import type { AppStore } from "../../store/appStore";
import { addressSpaceCommands, structureArray, type FakeAddressSpace } from "../../test/fakeBrowserCommands";
import { settleTree } from "../../test/settleTree";
import { installFakeBackend, sampleConnection, scenarioCommands, type FakeBackend } from "../../test/fakeBackend";
import { renderWithStores } from "../../test/renderWithStores";
import { BrowserView } from "./BrowserView";
import { SPLIT_KEY } from "./splitPercent";

const OBJECTS = "ns=0;i=85";
const TYPES = "ns=0;i=86";
const space: FakeAddressSpace = {
  [OBJECTS]: { children: ["ns=2;s=Plant", "ns=2;s=Points"] },
  [TYPES]: { children: ["ns=2;s=PumpType"] },
  "ns=2;s=Plant": { browse_name: "Plant", children: ["ns=2;s=Tank"] },
  "ns=2;s=Tank": { browse_name: "Tank", children: ["ns=2;s=Level"] },
  "ns=2;s=Level": { browse_name: "Level", node_class: "Variable" },
  "ns=2;s=Points": { browse_name: "Points", node_class: "Variable", decoded: structureArray("Point", 2) },
  "ns=2;s=PumpType": { browse_name: "PumpType", children: ["ns=2;s=Motor"] },
  "ns=2;s=Motor": { browse_name: "Motor" },
};

let backend: FakeBackend;

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  backend.uninstall();
});

const settle = settleTree;

const connected = (id: string): ConnectionInfo => sampleConnection({ id, connected: true, status: "connected" });

async function renderView(connections: ConnectionInfo[], active: string | null) {
  backend = installFakeBackend({ ...scenarioCommands({ connections }), ...addressSpaceCommands(space) });
  const result = renderWithStores(<BrowserView />);
  await act(() => result.app.getState().refreshConnections());
  act(() => result.app.getState().setActiveConnection(active));
  await settle();
  return result;
}

const rowAt = (path: string) =>
  [...document.querySelectorAll<HTMLElement>(".tree-row")].find((r) => r.dataset.path === path)!;
const open = async (path: string) => {
  fireEvent.click(rowAt(path).querySelector(".tree-twist")!);
  await settle();
};
const rowNames = () => [...document.querySelectorAll(".tree-row .tree-name")].map((n) => n.textContent);
const browsed = () => backend.callsOf("browse_node").map((p) => (p as { nodeId: string }).nodeId);
const findBox = () => screen.getByLabelText("find nodes") as HTMLInputElement;

describe("BrowserView states", () => {
  it.each([
    ["no active connection", [sampleConnection({ id: "a" })], null, "no active connection", "select a connected server from the sidebar"],
    ["a connection that is not connected", [sampleConnection({ id: "a" })], "a", "connection is not active", "reconnect from the servers view"],
  ])("with %s shows the empty state and sends no command", async (_case, connections, active, title, hint) => {
    const { container } = await renderView(connections, active);
    expect([...container.querySelectorAll(".view-header > *, .empty-state > *")].map((e) => e.textContent)).toEqual([
      "~ browser",
      "\u2317",
      title,
      hint,
    ]);
    expect(backend.calls.filter((c) => c.cmd.includes("node"))).toEqual([]);
  });

  it("shows the connection's tree and selects through the store; an element id goes to the decoder", async () => {
    const { app, container } = await renderView([connected("a")], "a");
    expect(container.querySelector(".view-title")!.textContent).toBe("~ browserserver a");
    expect(container.querySelector<HTMLElement>(".view-title .path [title]")!.title).toBe("server a"); // the name, when cut
    expect(rowNames()).toEqual(["Objects", "Plant", "Points"]);
    await open(`${OBJECTS}/ns=2;s=Points`);
    fireEvent.click(rowAt(`${OBJECTS}/ns=2;s=Points/ns=2;s=Points#1`));
    await settle();
    expect(app.getState().selectedNodeId).toBe("ns=2;s=Points#1");
    expect(document.querySelector(".detail-pane h2")!.textContent).toBe("[1]");
    fireEvent.click(screen.getByRole("button", { name: "clear selection" }));
    expect(app.getState().selectedNodeId).toBeNull();
    expect(document.querySelector(".detail-pane .empty-state .title")!.textContent).toBe("select a node");
  });
});

describe("BrowserView per connection", () => {
  async function choose(app: AppStore, id: string) {
    act(() => app.getState().setActiveConnection(id));
    await settle();
  }

  it("brings back root, find text and open paths on return, and keeps root and find text for a new connection", async () => {
    const { app } = await renderView([connected("a"), connected("b")], "a");
    fireEvent.click(screen.getByTitle("address space root"));
    fireEvent.click(screen.getByRole("option", { name: "Types" }));
    await settle();
    await open(`${TYPES}/ns=2;s=PumpType`);
    fireEvent.change(findBox(), { target: { value: "mot" } });
    expect(rowNames()).toEqual(["Types", "PumpType", "Motor"]);
    await choose(app, "b");
    // first visit: the root and the find text shown stay, the tree is fresh
    expect([findBox().value, rowNames()]).toEqual(["mot", ["Types", "PumpType"]]);
    fireEvent.change(findBox(), { target: { value: "" } });
    await choose(app, "a");
    expect([findBox().value, rowNames()]).toEqual(["mot", ["Types", "PumpType", "Motor"]]);
    expect(document.querySelector(".select-label")!.textContent).toBe("Types");
    expect(app.getBrowserState("b")).toMatchObject({ rootId: TYPES, findText: "", expanded: [TYPES] });
  });

  it("refresh on a returned connection reopens the paths saved when the view left it, not those opened since", async () => {
    const { app } = await renderView([connected("a"), connected("b")], "a");
    await open(`${OBJECTS}/ns=2;s=Plant`);
    await choose(app, "b");
    await choose(app, "a");
    await open(`${OBJECTS}/ns=2;s=Plant/ns=2;s=Tank`);
    expect(rowNames()).toEqual(["Objects", "Plant", "Tank", "Level", "Points"]);
    backend.calls.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "refresh tree" }));
    await settle();
    expect(rowNames()).toEqual(["Objects", "Plant", "Tank", "Points"]);
    expect(browsed().slice(0, 2)).toEqual([OBJECTS, "ns=2;s=Plant"]);
  });

  it("refresh on a connection never left collapses to the root and loads it again", async () => {
    await renderView([connected("a")], "a");
    await open(`${OBJECTS}/ns=2;s=Plant`);
    backend.calls.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "refresh tree" }));
    await settle();
    expect(rowNames()).toEqual(["Objects", "Plant", "Points"]);
    expect(browsed()[0]).toBe(OBJECTS);
  });

  it("saves the state when the connection drops and restores it on reconnecting", async () => {
    const { app } = await renderView([connected("a")], "a");
    await open(`${OBJECTS}/ns=2;s=Plant`);
    await act(async () => {
      await backend.ipc.invoke("disconnect", { connId: "a" });
      await app.getState().refreshConnections();
    });
    expect(document.querySelector(".empty-state .title")!.textContent).toBe("connection is not active");
    expect(app.getBrowserState("a")!.expanded).toEqual([OBJECTS, `${OBJECTS}/ns=2;s=Plant`]);
    await act(async () => {
      await backend.ipc.invoke("reconnect", { connId: "a" });
      await app.getState().refreshConnections();
    });
    await settle();
    expect(rowNames()).toEqual(["Objects", "Plant", "Tank", "Points"]);
  });

  it("finds with Enter on trimmed text and clears the find box", async () => {
    const { app } = await renderView([connected("a")], "a");
    await open(`${OBJECTS}/ns=2;s=Plant`);
    fireEvent.change(findBox(), { target: { value: "  " } });
    fireEvent.keyDown(findBox(), { key: "Enter" });
    expect(app.getState().selectedNodeId).toBeNull();
    fireEvent.change(findBox(), { target: { value: " TAN " } });
    fireEvent.keyDown(findBox(), { key: "Enter" });
    expect(app.getState().selectedNodeId).toBe("ns=2;s=Tank");
    fireEvent.click(screen.getByRole("button", { name: "clear find" }));
    expect(findBox().value).toBe("");
    expect(screen.queryByRole("button", { name: "clear find" })).toBeNull();
  });
});

describe("BrowserView split", () => {
  const pane = () => document.querySelector<HTMLElement>(".tree-pane")!;
  const divider = () => screen.getByRole("separator", { name: "resize panes" });

  it.each([
    ["95", "80%", "80"],
    ["abc", "42%", "42"],
    ["12abc", "20%", "20"],
    [null, "42%", "42"],
    ["33.25", "33.25%", "33.25"],
  ])("a stored %j opens at %s and is written back as %j", async (stored, width, written) => {
    if (stored !== null) localStorage.setItem(SPLIT_KEY, stored);
    await renderView([connected("a")], "a");
    expect([pane().style.width, localStorage.getItem(SPLIT_KEY)]).toEqual([width, written]);
  });

  it("nudges with the arrow keys, resets on double click, and drags within the bounds", async () => {
    await renderView([connected("a")], "a");
    const keys: Array<[string, boolean]> = [
      ["ArrowRight", false],
      ["ArrowLeft", true],
      ["ArrowUp", false],
    ];
    for (const [key, shiftKey] of keys) fireEvent.keyDown(divider(), { key, shiftKey });
    expect(pane().style.width).toBe("38%");
    fireEvent.doubleClick(divider());
    expect(pane().style.width).toBe("42%");
    vi.spyOn(document.querySelector(".browser-split")!, "getBoundingClientRect").mockReturnValue({ left: 100, width: 1000 } as DOMRect);
    fireEvent.mouseDown(divider());
    expect([divider().className, document.body.style.cursor, document.body.style.userSelect]).toEqual([
      "split-divider active",
      "col-resize",
      "none",
    ]);
    const widths = [600, 1500, 0].map((clientX) => {
      fireEvent.mouseMove(window, { clientX });
      return pane().style.width;
    });
    expect(widths).toEqual(["50%", "80%", "20%"]);
    fireEvent.mouseUp(window);
    expect([divider().className, document.body.style.cursor, document.body.style.userSelect]).toEqual(["split-divider", "", ""]);
    fireEvent.mouseMove(window, { clientX: 650 });
    expect([pane().style.width, localStorage.getItem(SPLIT_KEY)]).toEqual(["20%", "20"]);
  });
});
