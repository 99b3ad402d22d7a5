import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { defaultSettings, sampleConnection } from "../../test/fakeBackend";
import { sampleSavedNode } from "../../test/fakeMonitorsCommands";
import { deferred } from "../../test/renderWithStores";
import { snapshotKey, snapshotText } from "./snapshot";
import { snapshotEntry, snapshotOf } from "./snapshotFixtures";
import {
  cell,
  dialog,
  inRow,
  line1,
  line2,
  pathLine,
  plant,
  renderMonitors,
  resetAroundEachTest,
  row,
  rowIds,
  valueCell,
} from "./testSetup";

resetAroundEachTest();
const elsewhere = { id: "mx", connection_id: "c2", name: "other" };
const node = sampleSavedNode;

const emptyState = () => {
  const state = document.querySelector(".empty-state");
  return state && [...state.children].map((c) => [c.className, c.textContent]);
};
const button = (name: string) => screen.getByRole("button", { name });
const selectLabel = () => document.querySelector(".table-toolbar .select-label")?.textContent;

describe("states of the view", () => {
  it("without an active connection: no badge, no toolbar, the servers state", async () => {
    const { app } = await renderMonitors({ active: null });
    expect([pathLine(), document.querySelector(".view-actions"), document.querySelector(".table-toolbar")]).toEqual([
      "0 live \u00B7 0 saved",
      null,
      null,
    ]);
    expect(emptyState()).toEqual([
      ["glyph", "\u25C8"],
      ["title", "no server selected"],
      ["dim", "select a connection from the sidebar to manage its monitor groups"],
      ["btn", "servers"],
    ]);
    app.setState({ view: "monitors" });
    fireEvent.click(button("servers"));
    expect(app.getState().view).toBe("servers");
  });

  it("a connection without monitors offers to create one", async () => {
    await renderMonitors({ state: { monitors: [elsewhere] } });
    expect(emptyState()?.map(([, text]) => text)).toEqual([
      "\u25CE",
      "no monitor group",
      "create a monitor group for \u201Cplant\u201D to start saving nodes",
      "new monitor group",
    ]);
    fireEvent.click(button("new monitor group"));
    expect(dialog("new monitor group")).not.toBeNull();
  });

  it("an active monitor id of another connection means no active monitor", async () => {
    const { app } = await renderMonitors({ state: { monitors: [line1, elsewhere], savedNodes: [node("a")] } });
    act(() => app.setState({ activeMonitorId: "mx" }));
    expect([selectLabel(), button("delete monitor group").hasAttribute("disabled"), emptyState()?.[1]?.[1]]).toEqual([
      "+ new monitor\u2026",
      true,
      "no monitored variables",
    ]);
    fireEvent.click(button("open browser"));
    expect(app.getState().view).toBe("browser");
  });

  it.each([
    ["subscription", true, "\u25A4 subscription"],
    ["polling", false, "\u27F3 polling"],
  ] as const)("shows the %s badge whether or not connected", async (mode, connected, badge) => {
    const settings = { ...defaultSettings, monitor_mode: mode };
    await renderMonitors({ connections: [{ ...plant, connected }], settings, state: { monitors: [line1] } });
    const shown = document.querySelector(".method-badge")!;
    expect([shown.textContent, shown.getAttribute("title")]).toEqual([badge, "how monitored values are obtained"]);
  });
});

describe("rows", () => {
  const rows = [
    node("a", { monitored: true }),
    node("other-monitor", { monitor_id: "m2" }),
    node("b", { display_name: "", browse_name: "2:Bee", data_type: "LocalizedText" }),
    node("c", { monitored: true, data_type: "Double" }),
  ];

  it("lists the active monitor's saved nodes in list order with the live count and streaming spinner", async () => {
    await renderMonitors({ state: { monitors: [line1, line2], savedNodes: rows } });
    expect(rowIds()).toEqual(["a", "b", "c"]);
    expect(pathLine()).toBe("2 live \u00B7 3 saved \u00B7 line-1");
    expect([...row("b").querySelectorAll("td")].slice(1, 4).map((c) => c.textContent)).toEqual([
      "2:Bee",
      "ns=2;s=b",
      "LocalizedText",
    ]);
    expect(document.querySelector(".view-actions .braille-label")?.textContent).toBe("streaming");
  });

  it("gives the name, node id and type cells their whole text as title: they are cut when the table is short of room", async () => {
    const long = node("d", { display_name: "discharge pressure of the second feed pump", data_type: "ExpandedNodeId" });
    await renderMonitors({ state: { monitors: [line1], savedNodes: [rows[2]!, long] } });
    const texts = (id: string) => [...row(id).querySelectorAll("td")].slice(1, 4).map((c) => [c.textContent, c.title]);
    expect(texts("b")).toEqual([
      ["2:Bee", "2:Bee"],
      ["ns=2;s=b", "ns=2;s=b"],
      ["LocalizedText", "LocalizedText"],
    ]);
    expect(texts("d")).toEqual([
      ["discharge pressure of the second feed pump", "discharge pressure of the second feed pump"],
      ["ns=2;s=d", "ns=2;s=d"],
      ["ExpandedNodeId", "ExpandedNodeId"],
    ]);
  });

  it("shows a cut live value and a cut snapshot value whole in the title on hover, above the cell's own title", async () => {
    const long = "discharge pressure of the second feed pump, line one";
    const entry = snapshotEntry({ node_id: "ns=2;s=a", data_type: "String", text: long });
    localStorage.setItem(snapshotKey("m1"), snapshotText(snapshotOf([entry])));
    const { dataChange } = await renderMonitors({
      state: { monitors: [line1], savedNodes: [node("a", { monitored: true, data_type: "String" })] },
    });
    dataChange(["ns=2;s=a", long]);
    // every box is narrower than its text
    const widths = [
      vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(120),
      vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockReturnValue(480),
    ];
    try {
      const hovered = (index: number) => {
        const box = cell("a", index).querySelector<HTMLElement>(".value-display")!;
        fireEvent.mouseEnter(box);
        return [box.querySelector(".cell-value")?.textContent, box.title];
      };
      expect([hovered(4), hovered(5)]).toEqual([
        [long, `${long}\nclick to edit`],
        [long, `${long}\nclick to edit snapshot value`],
      ]);
    } finally {
      for (const spy of widths) spy.mockRestore();
    }
  });

  it.each([
    [true, true, "stop monitoring", "stop monitoring", "icon-btn on"],
    [true, false, "start monitoring", "start monitoring", "icon-btn"],
    [false, true, "will resume when the connection is active", "stop monitoring", "icon-btn"],
    [false, false, "connection is not active", "start monitoring", "icon-btn"],
  ])("state button, connected %s, monitored %s: title %s", async (connected, monitored, title, label, className) => {
    await renderMonitors({
      connections: [{ ...plant, connected }],
      state: { monitors: [line1], savedNodes: [node("a", { monitored })] },
    });
    const stateButton = cell("a", 0).querySelector("button")!;
    expect([stateButton.title, stateButton.getAttribute("aria-label"), stateButton.className, stateButton.disabled]).toEqual([
      title,
      label,
      className,
      !connected,
    ]);
    expect(stateButton.textContent).toBe(connected && monitored ? "\u25C9" : "\u25CB");
  });

  it("shows a spinner until a value arrives, then the value; a stopped row shows — but keeps its age", async () => {
    const { dataChange, app } = await renderMonitors({ state: { monitors: [line1], savedNodes: [node("a", { monitored: true })] } });
    expect(valueCell("a").querySelector(".braille-spinner")).not.toBeNull();
    expect(cell("a", 6).textContent).toBe("\u2014");
    dataChange(["ns=2;s=a", 42]);
    expect(valueCell("a").querySelector(".cell-value")?.textContent).toBe("42");
    act(() => app.setState({ savedNodes: [node("a", { monitored: false })] }));
    expect([valueCell("a").textContent, valueCell("a").querySelector(".dim") !== null, cell("a", 6).textContent]).toEqual([
      "\u2014",
      true,
      "now",
    ]);
  });

  it("replays the flash for every value, null included, and takes values of its own connection only", async () => {
    const c2 = sampleConnection({ id: "c2", connected: true });
    const { dataChange } = await renderMonitors({
      connections: [plant, c2],
      state: { monitors: [line1], savedNodes: [node("a", { monitored: true })] },
    });
    dataChange(["ns=2;s=a", 1, "c2"]); // the same node id on another server
    expect(valueCell("a").querySelector(".braille-spinner")).not.toBeNull();
    dataChange(["ns=2;s=a", 1]);
    const first = valueCell("a").querySelector(".cell-value")!;
    expect(first.className).toBe("cell-value flash");
    dataChange(["ns=2;s=a", 1]); // the same value again still flashes
    const second = valueCell("a").querySelector(".cell-value")!;
    dataChange(["ns=2;s=a", null]);
    const third = valueCell("a").querySelector(".cell-value")!;
    expect([second !== first, third !== second, third.className, third.textContent]).toEqual([
      true,
      true,
      "cell-value flash",
      "\u2014",
    ]);
  });

  it("ages keep counting while no value arrives", async () => {
    vi.useFakeTimers({ now: 1_800_000_000_000 });
    const { dataChange } = await renderMonitors({ state: { monitors: [line1], savedNodes: [node("a", { monitored: true })] } });
    dataChange(["ns=2;s=a", 1]);
    expect(cell("a", 6).textContent).toBe("now");
    act(() => vi.advanceTimersByTime(5_000));
    expect(cell("a", 6).textContent).toBe("5s");
    act(() => vi.advanceTimersByTime(60_000));
    expect(cell("a", 6).textContent).toBe("1m");
  });
});

describe("monitoring and removing", () => {
  it("the all-rows button starts every row, monitored ones included, then turns all off", async () => {
    const { backend } = await renderMonitors({
      state: { monitors: [line1], savedNodes: [node("a", { monitored: true }), node("b"), node("c")] },
    });
    const all = button("make all live");
    expect([all.className, all.textContent]).toEqual(["icon-btn primary", "\u25C9"]);
    await act(async () => fireEvent.click(all));
    expect(backend.calls.filter((c) => c.cmd.endsWith("_monitoring"))).toEqual(
      ["a", "b", "c"].map((id) => ({ cmd: "start_monitoring", payload: { id } })),
    );
    const off = button("turn all off");
    expect([off.className, off.textContent]).toEqual(["icon-btn", "\u25CB"]);
    await act(async () => fireEvent.click(off));
    expect(backend.callsOf("stop_monitoring")).toEqual([{ id: "a" }, { id: "b" }, { id: "c" }]);
  });

  it("the all-rows button is disabled while not connected", async () => {
    await renderMonitors({ connections: [{ ...plant, connected: false }], state: { monitors: [line1], savedNodes: [node("a")] } });
    expect(button("make all live").hasAttribute("disabled")).toBe(true);
  });

  it("a row's state button toggles it; remove asks nothing and the last removal shows the empty state", async () => {
    const { backend } = await renderMonitors({ state: { monitors: [line1], savedNodes: [node("a")] } });
    await act(async () => fireEvent.click(inRow("a").getByRole("button", { name: "start monitoring" })));
    expect(cell("a", 0).querySelector("button")!.className).toBe("icon-btn on");
    await act(async () => fireEvent.click(inRow("a").getByRole("button", { name: "remove" })));
    expect([backend.callsOf("remove_saved_node"), rowIds(), emptyState()?.[1]?.[1]]).toEqual([
      [{ id: "a" }],
      [],
      "no monitored variables",
    ]);
  });
});

describe("monitor groups", () => {
  const choose = (label: string) => {
    fireEvent.click(document.querySelector(".table-toolbar .select")!);
    fireEvent.click(screen.getByRole("option", { name: label }));
  };

  it("the select lists the connection's monitors and a new-monitor entry; choosing one makes it active", async () => {
    const { app } = await renderMonitors({ state: { monitors: [line1, elsewhere, line2] } });
    fireEvent.click(document.querySelector(".table-toolbar .select")!);
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["line-1", "line-2", "+ new monitor\u2026"]);
    fireEvent.click(screen.getByRole("option", { name: "line-2" }));
    expect([app.getState().activeMonitorId, localStorage.getItem("qm.monitor.c1"), selectLabel()]).toEqual([
      "m2",
      "m2",
      "line-2",
    ]);
  });

  it("creates a group with the trimmed name and refuses a name of blanks", async () => {
    const { backend, app } = await renderMonitors({ state: { monitors: [line1] } });
    choose("+ new monitor\u2026");
    const input = screen.getByPlaceholderText("e.g. line-1");
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect([button("create").hasAttribute("disabled"), backend.callsOf("create_monitor")]).toEqual([true, []]);
    fireEvent.change(input, { target: { value: "  line-3 " } });
    await act(async () => fireEvent.keyDown(input, { key: "Enter" }));
    expect(backend.callsOf("create_monitor")).toEqual([{ connId: "c1", name: "line-3" }]);
    expect([dialog("new monitor group"), app.getState().activeMonitorId, selectLabel()]).toEqual([null, "new-1", "line-3"]);
  });

  it("shows a creation error, keeps the name, disables the buttons while creating and clears the error on typing", async () => {
    const { backend } = await renderMonitors({ state: { monitors: [line1] } });
    choose("+ new monitor\u2026");
    const input = screen.getByPlaceholderText("e.g. line-1");
    fireEvent.change(input, { target: { value: " line-1" } });
    const reply = deferred<unknown>();
    backend.setCommands({ create_monitor: () => reply.promise });
    fireEvent.click(button("create"));
    expect([button("create").hasAttribute("disabled"), button("cancel").hasAttribute("disabled")]).toEqual([true, true]);
    fireEvent.keyDown(input, { key: "Enter" });
    await act(async () => reply.reject("a monitor named 'line-1' already exists for this connection"));
    expect(backend.callsOf("create_monitor")).toHaveLength(1);
    const error = dialog("new monitor group")!.querySelector(".red")!;
    expect([error.textContent, (input as HTMLInputElement).value]).toEqual([
      "\u2717 a monitor named 'line-1' already exists for this connection",
      " line-1",
    ]);
    fireEvent.change(input, { target: { value: " line-1x" } });
    expect(dialog("new monitor group")!.querySelector(".red")).toBeNull();
    fireEvent.click(button("cancel"));
    choose("+ new monitor\u2026");
    expect((screen.getByPlaceholderText("e.g. line-1") as HTMLInputElement).value).toBe("");
  });

  it.each([
    [[node("a")], "Delete \u201Cline-1\u201D and its 1 saved node?"],
    [[], "Delete \u201Cline-1\u201D and its 0 saved nodes?"],
    [[node("a"), node("b")], "Delete \u201Cline-1\u201D and its 2 saved nodes?"],
  ])("asks before deleting: %j", async (savedNodes, text) => {
    await renderMonitors({ state: { monitors: [line1], savedNodes } });
    fireEvent.click(button("delete monitor group"));
    expect(dialog("delete monitor group")!.querySelector(".modal-body")!.textContent).toBe(text);
  });

  it("removes the stored snapshot only after the monitor was deleted", async () => {
    localStorage.setItem(snapshotKey("m1"), snapshotText(snapshotOf([snapshotEntry({ node_id: "ns=2;s=a" })])));
    const { backend, state } = await renderMonitors({ state: { monitors: [line1, line2], savedNodes: [node("a")] } });
    const stored = () => localStorage.getItem(snapshotKey("m1")) !== null;
    backend.setCommands({
      delete_monitor: () => {
        throw "disk I/O error";
      },
    });
    fireEvent.click(button("delete monitor group"));
    await act(async () => fireEvent.click(button("delete")));
    expect([dialog("delete monitor group"), stored(), selectLabel()]).toEqual([null, true, "line-1"]);

    const reply = deferred<void>();
    backend.setCommands({
      delete_monitor: async () => {
        await reply.promise;
        state.monitors = state.monitors.filter((m) => m.id !== "m1");
        return null;
      },
    });
    fireEvent.click(button("delete monitor group"));
    fireEvent.click(button("delete"));
    expect([button("delete").hasAttribute("disabled"), button("cancel").hasAttribute("disabled"), stored()]).toEqual([
      true,
      true,
      true,
    ]);
    await act(async () => reply.resolve());
    expect([stored(), selectLabel(), dialog("delete monitor group")]).toEqual([false, "line-2", null]);
  });
});
