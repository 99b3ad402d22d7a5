import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConnectionInfo } from "../../api/types";
import {
  installFakeBackend,
  sampleConnection,
  sampleEndpoint,
  scenarioCommands,
  type FakeBackend,
  type FakeScenario,
} from "../../test/fakeBackend";
import { flush, renderWithStores } from "../../test/renderWithStores";
import { ServersView } from "./ServersView";

// each case walks a whole flow through many replies; on a loaded machine that outlasts the default 5 s
vi.setConfig({ testTimeout: 20_000 });

let backend: FakeBackend;

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  backend?.uninstall();
});

async function show(scenario: FakeScenario = {}) {
  backend = installFakeBackend(scenarioCommands(scenario));
  const result = renderWithStores(<ServersView />);
  await act(() => result.app.getState().refreshConnections());
  await act(flush);
  return result;
}

const count = (cmd: string) => backend.callsOf(cmd).length;
const errorLine = () => document.querySelector(".view-body > .red")?.textContent ?? null;
const rowOf = (id: string) => document.querySelector<HTMLTableRowElement>(`tr[data-connection-id="${id}"]`)!;
const inRow = (id: string, label: string) => within(rowOf(id)).getByRole("button", { name: label });
const header = (key: string) => document.querySelector<HTMLTableRowElement>(`tr[data-section="${key}"]`)!;
// one short text per table row, as the user reads it
const tableText = () =>
  [...document.querySelectorAll("tbody tr")].map((tr) =>
    tr.classList.contains("draggable-row")
      ? tr.getAttribute("data-connection-id")
      : [...tr.querySelectorAll(".group-header, .group-count, .group-empty-text")].map((e) => e.textContent).join(" "),
  );

const plc = sampleConnection({ id: "c1", name: "plc", group: "line 1" });
const press = sampleConnection({ id: "c2", name: "press", status: "connected", connected: true, pinned: true });
const oven = sampleConnection({ id: "c3", name: "oven", status: "error: BadTimeout: no answer" });

describe("what the view shows", () => {
  it("shows only the empty state without connections and groups, and opens a new connection from it", async () => {
    await show();
    expect(document.querySelector(".panel")).toBeNull();
    expect(document.querySelector(".empty-state")?.textContent).toBe(
      "▚no servers configuredadd a connection to start browsing the address space+ new connection",
    );
    fireEvent.click(screen.getByRole("button", { name: "+ new connection" }));
    expect(document.querySelector(".modal-title")?.textContent).toBe("new connection");
  });

  it("shows groups without connections as drop targets and no ungrouped section", async () => {
    await show({ groups: ["line 1", "Boiler"] });
    expect(tableText()).toEqual(["Boiler 0", "drag connections here", "line 1 0", "drag connections here"]);
    expect(document.querySelector(".view-header .path")?.textContent).toBe("0 configured");
  });

  it("shows each row's pin, status badge, name, url and the actions its state allows", async () => {
    await show({ connections: [plc, press, oven, sampleConnection({ id: "c4", group: "orphan" })], groups: ["line 1"] });
    expect(document.querySelector(".view-header .path")?.textContent).toBe("4 configured");
    expect(tableText()).toEqual(["line 1 1", "c1", "ungrouped 2", "c2", "c3"]);
    const seen = ["c1", "c2", "c3"].map((id) => {
      const row = rowOf(id);
      const badge = row.querySelector(".badge")!;
      return [
        row.querySelector(".cell-name")?.textContent,
        row.querySelector(".cell-id")?.textContent,
        badge.className,
        badge.textContent,
        row.querySelector(".icon-btn")?.className,
        [...row.querySelectorAll("td:last-child button")].map((b) => `${b.getAttribute("aria-label")}:${b.className}`),
      ];
    });
    expect(seen).toEqual([
      ["plc", plc.url, "badge", "○ disconnected", "icon-btn", ["connect:icon-btn", "edit:icon-btn", "remove:icon-btn danger"]],
      ["press", press.url, "badge green", "● connected", "icon-btn pinned", ["disconnect:icon-btn warn", "edit:icon-btn", "remove:icon-btn danger"]],
      ["oven", oven.url, "badge red", "● error: BadTimeout: no answer", "icon-btn", ["connect:icon-btn", "edit:icon-btn", "remove:icon-btn danger"]],
    ]);
    expect([inRow("c1", "pin").title, inRow("c2", "unpin").title]).toEqual(["pin", "unpin"]);
    // the ungrouped section cannot be renamed or deleted
    expect(within(header("__ungrouped__")).queryByRole("button", { name: "delete group" })).toBeNull();
    fireEvent.doubleClick(within(header("__ungrouped__")).getByText("ungrouped"));
    expect(document.querySelector(".group-rename-input")).toBeNull();
  });

  it("gives the status, name and url cells their whole text as title: they are cut when the table is short of room", async () => {
    const status = "error: could not connect to server (timed out or connection refused)";
    await show({ connections: [sampleConnection({ id: "c1", name: "press hall 2, line 4", status })] });
    const titleOf = (css: string) => rowOf("c1").querySelector(css)?.getAttribute("title");
    expect([titleOf(".badge"), titleOf(".cell-name"), titleOf(".cell-id")]).toEqual([
      status,
      "press hall 2, line 4",
      rowOf("c1").querySelector(".cell-id")?.textContent,
    ]);
  });

  it("renders server-supplied texts as text", async () => {
    const hostile = "<img src=x onerror=alert(1)>";
    await show({ connections: [sampleConnection({ id: "c1", name: hostile, url: hostile, status: `error: ${hostile}` })] });
    expect(document.querySelector("img")).toBeNull();
    expect(rowOf("c1").querySelector(".cell-name")?.textContent).toBe(hostile);
  });
});

describe("row actions", () => {
  it.each<[string, string, ConnectionInfo, string, unknown, string[]]>([
    ["disconnect", "c2", press, "disconnect", { connId: "c2" }, ["list_connections"]],
    ["unpin", "c2", press, "set_connection_pinned", { connId: "c2", pinned: false }, ["list_connections"]],
    ["pin", "c1", plc, "set_connection_pinned", { connId: "c1", pinned: true }, ["list_connections"]],
    ["remove", "c1", plc, "remove_connection", { connId: "c1" }, ["list_connections", "list_saved_nodes", "list_monitors"]],
    ["connect", "c1", plc, "reconnect", { connId: "c1" }, ["list_connections", "list_saved_nodes"]],
  ])("%s on %s sends its command, then refreshes", async (label, id, _record, cmd, payload, refreshed) => {
    await show({ connections: [plc, press], groups: ["line 1"] });
    backend.log.length = 0;
    fireEvent.click(inRow(id, label));
    await waitFor(() => expect(rowOf(id)?.querySelector(".braille-spinner") ?? null).toBeNull());
    expect(backend.callsOf(cmd)).toEqual([payload]);
    expect(backend.log.filter((l) => l !== `invoke ${cmd}`)).toEqual(refreshed.map((r) => `invoke ${r}`));
    expect(errorLine()).toBeNull();
  });

  it("shows a failure, refreshes nothing, and clears it when the next row action starts", async () => {
    await show({ connections: [plc, press], groups: ["line 1"], failures: { reconnect: "BadTimeout: no answer" } });
    const listed = count("list_connections");
    fireEvent.click(inRow("c1", "connect"));
    await waitFor(() => expect(errorLine()).toBe("✗ BadTimeout: no answer"));
    expect(count("list_connections")).toBe(listed);
    expect(inRow("c1", "connect")).toBeTruthy();
    const held = backend.hold("disconnect");
    fireEvent.click(inRow("c2", "disconnect"));
    expect(errorLine()).toBeNull();
    await act(async () => held.release());
  });

  it("keeps one busy marker: a second action moves the spinner, and the first to end clears it", async () => {
    await show({ connections: [plc, press], groups: ["line 1"] });
    const connecting = backend.hold("reconnect");
    const disconnecting = backend.hold("disconnect");
    fireEvent.click(inRow("c1", "connect"));
    expect(rowOf("c1").querySelector(".braille-spinner")).not.toBeNull();
    expect(within(rowOf("c1")).queryAllByRole("button", { name: /edit|remove|connect/ }).length).toBe(0);
    fireEvent.click(inRow("c2", "disconnect"));
    expect(rowOf("c1").querySelector(".braille-spinner")).toBeNull();
    expect(rowOf("c2").querySelector(".braille-spinner")).not.toBeNull();
    await act(async () => {
      connecting.release();
      await flush();
    });
    expect(document.querySelector(".braille-spinner")).toBeNull();
    await act(async () => disconnecting.release());
  });

  it("opens a connected connection in the browser when auto browse was on at the click", async () => {
    const { app } = await show({ connections: [plc], groups: ["line 1"] });
    const held = backend.hold("reconnect");
    act(() => app.getState().setAutoBrowseOnConnect(true));
    fireEvent.click(inRow("c1", "connect"));
    act(() => app.getState().setAutoBrowseOnConnect(false));
    await act(async () => {
      held.release();
      await flush();
    });
    await waitFor(() => expect(app.getState().view).toBe("browser"));
    expect(app.getState().activeConnectionId).toBe("c1");
    expect(app.getState().connections[0]!.connected).toBe(true);
  });

  it("stays in the view when auto browse was off at the click", async () => {
    const { app } = await show({ connections: [plc], groups: ["line 1"] });
    const held = backend.hold("reconnect");
    fireEvent.click(inRow("c1", "connect"));
    act(() => app.getState().setAutoBrowseOnConnect(true));
    await act(async () => {
      held.release();
      await flush();
    });
    await waitFor(() => expect(rowOf("c1").querySelector(".badge")?.textContent).toBe("● connected"));
    expect([app.getState().view, app.getState().activeConnectionId]).toEqual(["servers", null]);
  });
});

describe("groups", () => {
  it("creates a trimmed group and reloads the list; blanks do nothing; a failure keeps the entry", async () => {
    await show({ connections: [plc], groups: ["line 1"], failures: {} });
    fireEvent.click(screen.getByRole("button", { name: "new group" }));
    const input = screen.getByPlaceholderText("group name");
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(count("create_group")).toBe(0);
    backend.script("create_group", { err: "database is locked" });
    fireEvent.change(input, { target: { value: "  Boiler " } });
    fireEvent.click(screen.getByRole("button", { name: "ok" }));
    await waitFor(() => expect(errorLine()).toBe("✗ database is locked"));
    expect((screen.getByPlaceholderText("group name") as HTMLInputElement).value).toBe("  Boiler ");
    fireEvent.keyDown(screen.getByPlaceholderText("group name"), { key: "Enter" });
    await waitFor(() => expect(screen.queryByPlaceholderText("group name")).toBeNull());
    expect(backend.callsOf("create_group")).toEqual([{ name: "Boiler" }, { name: "Boiler" }]);
    // the new group takes its sorted place after the reload; an earlier error stays
    await waitFor(() => expect(tableText()).toEqual(["Boiler 0", "drag connections here", "line 1 1", "c1"]));
    expect(errorLine()).toBe("✗ database is locked");
  });

  // each success, and the table once it has run: [name, action, table after it]
  const closedEntry = ["line 1 1", "c1", "line 2 0", "drag connections here"];
  it.each<[string, () => void, (string | null)[]]>([
    ["a new group", () => {
      fireEvent.click(screen.getByRole("button", { name: "new group" }));
      fireEvent.change(screen.getByPlaceholderText("group name"), { target: { value: "Boiler" } });
      fireEvent.keyDown(screen.getByPlaceholderText("group name"), { key: "Enter" });
    }, ["Boiler 0", "drag connections here", ...closedEntry]],
    ["a new group of a name that exists (the back end answers null)", () => {
      fireEvent.click(screen.getByRole("button", { name: "new group" }));
      fireEvent.change(screen.getByPlaceholderText("group name"), { target: { value: "line 2" } });
      fireEvent.keyDown(screen.getByPlaceholderText("group name"), { key: "Enter" });
    }, closedEntry],
    ["a rename", () => {
      fireEvent.doubleClick(within(header("line 1")).getByTitle("double-click to rename"));
      const input = document.querySelector<HTMLInputElement>(".group-rename-input")!;
      fireEvent.change(input, { target: { value: "line 9" } });
      fireEvent.keyDown(input, { key: "Enter" });
    }, ["line 2 0", "drag connections here", "line 9 1", "c1"]],
    ["a delete", () => fireEvent.click(within(header("line 2")).getByRole("button", { name: "delete group" })), ["line 1 1", "c1"]],
    ["a drop", () => {
      const data = new Map([["text/plain", "c1"]]);
      fireEvent.drop(header("line 2"), { dataTransfer: { getData: (type: string) => data.get(type) ?? "" } });
    }, ["line 1 0", "drag connections here", "line 2 1", "c1"]],
  ])("keeps an earlier error when %s succeeds", async (_name, succeed, tableAfter) => {
    await show({ connections: [plc], groups: ["line 1", "line 2"] });
    // a rename onto a taken name fails with the database's text
    fireEvent.doubleClick(within(header("line 1")).getByTitle("double-click to rename"));
    const input = document.querySelector<HTMLInputElement>(".group-rename-input")!;
    fireEvent.change(input, { target: { value: "line 2" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(errorLine()).toBe("✗ UNIQUE constraint failed: groups.name"));
    fireEvent.keyDown(input, { key: "Escape" });
    await act(flush);
    succeed();
    await waitFor(() => {
      expect(tableText()).toEqual(tableAfter);
      expect(screen.queryByPlaceholderText("group name")).toBeNull();
    });
    await act(flush);
    expect(errorLine()).toBe("✗ UNIQUE constraint failed: groups.name");
  });

  it("closes the entry on Escape and on cancel without a command, keeping the text for the next opening", async () => {
    await show({ groups: ["line 1"] });
    fireEvent.click(screen.getByRole("button", { name: "new group" }));
    fireEvent.change(screen.getByPlaceholderText("group name"), { target: { value: "Boiler" } });
    fireEvent.keyDown(screen.getByPlaceholderText("group name"), { key: "Escape" });
    expect(screen.queryByPlaceholderText("group name")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "new group" }));
    expect((screen.getByPlaceholderText("group name") as HTMLInputElement).value).toBe("Boiler");
    fireEvent.click(screen.getByRole("button", { name: "cancel" }));
    expect(screen.queryByPlaceholderText("group name")).toBeNull();
    expect(count("create_group")).toBe(0);
  });

  const startRename = (group: string): HTMLInputElement => {
    fireEvent.doubleClick(within(header(group)).getByTitle("double-click to rename"));
    return document.querySelector<HTMLInputElement>(".group-rename-input")!;
  };

  it("renames once on Enter followed by the blur, then reloads groups and connections; the section shows expanded", async () => {
    await show({ connections: [plc], groups: ["line 1"] });
    fireEvent.click(within(header("line 1")).getByTitle("collapse"));
    const input = startRename("line 1");
    expect(document.activeElement).toBe(input);
    expect(within(header("line 1")).queryByRole("button", { name: "delete group" })).toBeNull();
    fireEvent.change(input, { target: { value: " line 9 " } });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.blur(input);
    await waitFor(() => expect(tableText()).toEqual(["line 9 1", "c1"]));
    expect(backend.callsOf("rename_group")).toEqual([{ oldName: "line 1", newName: "line 9" }]);
    expect(document.querySelector(".group-rename-input")).toBeNull();
  });

  it.each<[string, (input: HTMLInputElement) => void]>([
    ["Escape, and the blur that follows", (input) => {
      fireEvent.change(input, { target: { value: "other" } });
      // the blur arrives before the view is drawn again, as when the browser drops the focus of the removed input
      act(() => {
        fireEvent.keyDown(input, { key: "Escape" });
        fireEvent.blur(input);
      });
    }],
    ["its own name", (input) => {
      fireEvent.change(input, { target: { value: "  line 1 " } });
      fireEvent.blur(input);
    }],
    ["blanks", (input) => {
      fireEvent.change(input, { target: { value: "   " } });
      fireEvent.keyDown(input, { key: "Enter" });
    }],
  ])("ends a rename without a command on %s", async (_name, act_) => {
    await show({ groups: ["line 1"] });
    act_(startRename("line 1"));
    await act(flush);
    expect(document.querySelector(".group-rename-input")).toBeNull();
    expect(count("rename_group")).toBe(0);
    expect(tableText()[0]).toBe("line 1 0");
  });

  it("keeps the rename input open with the database's error when the name is taken", async () => {
    await show({ groups: ["line 1", "line 2"] });
    const input = startRename("line 1");
    fireEvent.change(input, { target: { value: "line 2" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(errorLine()).toBe("✗ UNIQUE constraint failed: groups.name"));
    expect(document.querySelector<HTMLInputElement>(".group-rename-input")?.value).toBe("line 2");
    // a later commit is sent again
    fireEvent.change(input, { target: { value: "line 3" } });
    fireEvent.blur(input);
    await waitFor(() => expect(document.querySelector(".group-rename-input")).toBeNull());
    expect(backend.callsOf("rename_group")).toHaveLength(2);
  });

  it("deletes a group without asking; its connections then stand under ungrouped", async () => {
    await show({ connections: [plc, sampleConnection({ id: "c5", group: "line 1" })], groups: ["line 1", "line 2"] });
    fireEvent.click(within(header("line 1")).getByRole("button", { name: "delete group" }));
    await waitFor(() => expect(tableText()).toEqual(["line 2 0", "drag connections here", "ungrouped 2", "c1", "c5"]));
    expect(backend.callsOf("delete_group")).toEqual([{ name: "line 1" }]);
  });

  it("shows a failing delete and keeps the group and its connections", async () => {
    await show({ connections: [plc], groups: ["line 1"], failures: { delete_group: "database is locked" } });
    const listed = count("list_groups");
    fireEvent.click(within(header("line 1")).getByRole("button", { name: "delete group" }));
    await waitFor(() => expect(errorLine()).toBe("✗ database is locked"));
    expect(count("list_groups")).toBe(listed);
    expect(tableText()).toEqual(["line 1 1", "c1"]);
  });

  it("collapses by section key and keeps the count", async () => {
    await show({ connections: [plc, press], groups: ["line 1"] });
    fireEvent.click(within(header("__ungrouped__")).getByTitle("collapse"));
    expect(tableText()).toEqual(["line 1 1", "c1", "ungrouped 1"]);
    expect(within(header("__ungrouped__")).getByTitle("expand").textContent).toBe("▸");
    fireEvent.click(within(header("__ungrouped__")).getByTitle("expand"));
    expect(tableText()).toEqual(["line 1 1", "c1", "ungrouped 1", "c2"]);
  });

  it("ignores a failing group list and keeps the previous one", async () => {
    await show({ connections: [plc], groups: ["line 1"] });
    backend.script("list_groups", { err: "database is locked" });
    fireEvent.click(within(header("line 1")).getByRole("button", { name: "delete group" }));
    await act(flush);
    expect(tableText()).toEqual(["line 1 0", "drag connections here", "ungrouped 1", "c1"]);
    expect(errorLine()).toBeNull();
  });
});

describe("drag and drop", () => {
  function dataTransfer(text = "") {
    const data = new Map<string, string>(text ? [["text/plain", text]] : []);
    return {
      setData: (type: string, value: string) => void data.set(type, value),
      getData: (type: string) => data.get(type) ?? "",
      effectAllowed: "none",
      dropEffect: "none",
    };
  }

  it("shows the ungrouped section while a row is dragged, highlights the header under it and moves the row on drop", async () => {
    await show({ connections: [plc], groups: ["line 1"] });
    const carried = dataTransfer();
    fireEvent.dragStart(rowOf("c1"), { dataTransfer: carried });
    expect([carried.getData("text/plain"), carried.effectAllowed]).toEqual(["c1", "move"]);
    expect(tableText()).toEqual(["line 1 1", "c1", "ungrouped 0", "drag connections here"]);
    fireEvent.dragOver(header("__ungrouped__"), { dataTransfer: carried });
    expect(header("__ungrouped__").className).toBe("group-header-row drag-over");
    expect(carried.dropEffect).toBe("move");
    fireEvent.dragLeave(header("__ungrouped__"), { dataTransfer: carried });
    expect(header("__ungrouped__").className).toBe("group-header-row");
    fireEvent.dragOver(header("__ungrouped__"), { dataTransfer: carried });
    fireEvent.drop(header("__ungrouped__"), { dataTransfer: carried });
    await waitFor(() => expect(tableText()).toEqual(["line 1 0", "drag connections here", "ungrouped 1", "c1"]));
    expect(backend.callsOf("set_connection_group")).toEqual([{ connId: "c1", group: "" }]);
    expect(document.querySelector(".drag-over")).toBeNull();
  });

  it("drops only on headers, and takes the ungrouped section away again when the drag ends", async () => {
    await show({ connections: [plc], groups: ["line 1"] });
    fireEvent.dragStart(rowOf("c1"), { dataTransfer: dataTransfer() });
    const overRow = fireEvent.dragOver(rowOf("c1"), { dataTransfer: dataTransfer("c1") });
    expect(overRow).toBe(true); // not prevented: a row is no drop target
    fireEvent.dragEnd(rowOf("c1"));
    expect(tableText()).toEqual(["line 1 1", "c1"]);
    expect(count("set_connection_group")).toBe(0);
  });

  it("sends foreign dropped text as the id and shows the back end's answer; an empty drop sends nothing", async () => {
    await show({ connections: [plc], groups: ["line 1"] });
    fireEvent.drop(header("line 1"), { dataTransfer: dataTransfer("") });
    fireEvent.drop(header("line 1"), { dataTransfer: dataTransfer("hello") });
    await waitFor(() => expect(errorLine()).toBe("✗ connection 'hello' not found"));
    expect(backend.callsOf("set_connection_group")).toEqual([{ connId: "hello", group: "line 1" }]);
  });
});

describe("the dialog's closing", () => {
  const endpoint = sampleEndpoint({ endpoint_url: "opc.tcp://127.0.0.1:4840/", security_policy: "http://opcfoundation.org/UA/SecurityPolicy#None" });
  const scenario: FakeScenario = {
    connections: [plc],
    groups: ["line 1"],
    servers: { "opc.tcp://127.0.0.1:4840/": [{ ...endpoint.server, discovery_urls: ["opc.tcp://127.0.0.1:4840/"] }] },
    endpoints: { "opc.tcp://127.0.0.1:4840/": [endpoint] },
  };

  async function pickEndpointAndSave() {
    fireEvent.change(screen.getByPlaceholderText("opc.tcp://host:4840/"), { target: { value: "opc.tcp://127.0.0.1:4840/" } });
    fireEvent.click(screen.getByRole("button", { name: "find servers" }));
    fireEvent.click(await screen.findByText("Example Server"));
    fireEvent.click(await screen.findByText("http://opcfoundation.org/UA/SecurityPolicy#None / None"));
    fireEvent.click(screen.getByRole("button", { name: "save" }));
  }

  it("refreshes the lists after a cancel", async () => {
    await show(scenario);
    const before = [count("list_connections"), count("list_saved_nodes")];
    fireEvent.click(screen.getByRole("button", { name: "new connection" }));
    fireEvent.click(screen.getByRole("button", { name: "cancel" }));
    expect(document.querySelector(".modal")).toBeNull();
    await waitFor(() => expect([count("list_connections"), count("list_saved_nodes")]).toEqual(before.map((n) => n + 1)));
  });

  it.each<[string, boolean, boolean, string]>([
    ["a new connection with auto browse on opens it", true, false, "browser"],
    ["a new connection with auto browse off stays", false, false, "servers"],
    ["an edited connection stays", true, true, "servers"],
  ])("%s", async (_name, autoBrowse, edit, view) => {
    const { app } = await show(scenario);
    act(() => app.getState().setAutoBrowseOnConnect(autoBrowse));
    fireEvent.click(edit ? inRow("c1", "edit") : screen.getByRole("button", { name: "new connection" }));
    await pickEndpointAndSave();
    await waitFor(() => expect(document.querySelector(".modal")).toBeNull());
    await waitFor(() => expect(app.getState().connections).toHaveLength(edit ? 1 : 2));
    expect(app.getState().view).toBe(view);
  });

  it("lets a save that ends after its dialog was closed refresh the lists but not close a dialog opened since", async () => {
    const { app } = await show(scenario);
    act(() => app.getState().setAutoBrowseOnConnect(true));
    fireEvent.click(screen.getByRole("button", { name: "new connection" }));
    const held = backend.hold("connect");
    await pickEndpointAndSave();
    await held.arrived;
    fireEvent.click(screen.getByRole("button", { name: "cancel" }));
    fireEvent.click(inRow("c1", "edit"));
    expect(document.querySelector(".modal-title")?.textContent).toBe("edit connection");
    await act(async () => {
      held.release();
      await flush();
    });
    await waitFor(() => expect(app.getState().connections).toHaveLength(2));
    expect(document.querySelector(".modal-title")?.textContent).toBe("edit connection");
    expect(app.getState().view).toBe("servers");
  });
});
