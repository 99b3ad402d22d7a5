import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BrowseChild } from "../../api/types";
import { addressSpaceCommands, browseChildOf, structureArray, type FakeAddressSpace } from "../../test/fakeBrowserCommands";
import { settleTree } from "../../test/settleTree";
import { installFakeBackend, type FakeBackend } from "../../test/fakeBackend";
import { deferred } from "../../test/renderWithStores";
import { viewCommands } from "../../store/viewCommands";
import { NodeTree, type NodeTreeHandle, type NodeTreeProps } from "./NodeTree";
import { ConnectionTreeIndex } from "./treeIndex";

const OBJECTS = "ns=0;i=85";
const PLANT = "ns=2;s=Plant";
// a string id with both "/" and "#" in it
const PUMP = "ns=2;s=Plant/Pump#3";

const space: FakeAddressSpace = {
  [OBJECTS]: {
    children: [PLANT, "ns=2;s=Empty", "ns=2;s=Points", "ns=2;s=Scalar", "ns=2;s=Broken", "ns=2;s=PumpType"],
  },
  [PLANT]: { browse_name: "Plant", children: [PUMP, "ns=2;s=Tank"] },
  [PUMP]: { browse_name: "Pump#3", node_class: "Variable", children: ["ns=2;s=Valve"] },
  "ns=2;s=Tank": { browse_name: "Tank", display_name: "Pump tank" },
  "ns=2;s=Valve": { browse_name: "Valve", node_class: "Variable" },
  "ns=2;s=Empty": { browse_name: "Empty" },
  "ns=2;s=Points": { browse_name: "Points", node_class: "Variable", decoded: structureArray("Point", 2) },
  "ns=2;s=Scalar": { browse_name: "Scalar", node_class: "Variable" },
  "ns=2;s=Broken": { browse_name: "Broken", browseError: "BadNodeIdUnknown: no such node" },
  "ns=2;s=PumpType": { browse_name: "PumpType", node_class: "ObjectType" },
};

let backend: FakeBackend;

beforeEach(() => {
  backend = installFakeBackend(addressSpaceCommands(space));
});

const jsdomScrollIntoView = Element.prototype.scrollIntoView;

afterEach(() => {
  cleanup();
  backend.uninstall();
  Element.prototype.scrollIntoView = jsdomScrollIntoView;
});

function renderTree(props: Partial<NodeTreeProps> = {}) {
  const onSelect = vi.fn();
  const onExpandedChange = vi.fn();
  const handle = createRef<NodeTreeHandle>();
  const index = props.index ?? new ConnectionTreeIndex();
  const all: NodeTreeProps = {
    connId: "c1",
    commands: viewCommands,
    rootId: OBJECTS,
    rootName: "Objects",
    selectedNodeId: null,
    onSelect,
    refreshKey: 0,
    findText: "",
    initialExpanded: [],
    onExpandedChange,
    index,
    ...props,
  };
  const result = render(<NodeTree {...all} ref={handle} />);
  const rerender = (more: Partial<NodeTreeProps>) => {
    Object.assign(all, more);
    result.rerender(<NodeTree {...all} ref={handle} />);
  };
  return { ...result, onSelect, onExpandedChange, handle, index, rerender };
}

/** The tree as lines: two spaces per level, then a row's twist ("_" for none), glyph and name, or a message line. */
function drawn(container: HTMLElement): string[] {
  const lines: string[] = [];
  const walk = (element: Element, depth: number): void => {
    for (const child of element.children) {
      const pad = "  ".repeat(depth);
      if (child.classList.contains("tree-row")) {
        const part = (name: string) => child.querySelector(`.${name}`)!.textContent;
        lines.push(`${pad}${part("tree-twist") || "_"} ${part("tree-icon")} ${part("tree-name")}`);
      } else if (child.classList.contains("tree-children")) {
        walk(child, depth + 1);
      } else if (child.classList.contains("dim")) {
        lines.push(`${pad}${child.textContent!.replace(/^[\u2800-\u28ff]/, "spinner ")}`);
      }
    }
  };
  walk(container.querySelector(".tree")!, 0);
  return lines;
}

const row = (container: HTMLElement, path: string) =>
  [...container.querySelectorAll<HTMLElement>(".tree-row")].find((r) => r.dataset.path === path)!;
const twist = (container: HTMLElement, path: string) => row(container, path).querySelector(".tree-twist")!;
const browsed = () => backend.callsOf("browse_node").map((p) => (p as { nodeId: string }).nodeId);
const decoded = () => backend.callsOf("decode_node_value").map((p) => (p as { nodeId: string }).nodeId);
const settle = settleTree;

describe("NodeTree loading", () => {
  it("loads the root without decoding it and settles each child's twist by its probe", async () => {
    const { container } = renderTree();
    expect(drawn(container)).toEqual(["\u00B7 \u25A3 Objects", "  spinner loading"]);
    await settle();
    expect(drawn(container)).toEqual([
      "\u2212 \u25A3 Objects",
      "  + \u25A3 Plant", // an object with children
      "  _ \u25A3 Empty", // an object without children
      "  + \u25C6 Points", // a variable whose value is an array
      "  _ \u25C6 Scalar", // a variable with neither
      "  _ \u25A3 Broken", // a failed probe
      "  _ \u25A4 PumpType", // a class that never opens, not probed
    ]);
    expect(decoded()).not.toContain(OBJECTS);
    expect(browsed()).not.toContain("ns=2;s=PumpType");
    expect(decoded().sort()).toEqual(["ns=2;s=Points", "ns=2;s=Scalar"]);
    expect(row(container, `${OBJECTS}/${PLANT}`).title).toBe(PLANT);
    expect(row(container, `${OBJECTS}/${PLANT}`).querySelector(".tree-icon")!.className).toBe("tree-icon node-class-object");
  });

  it("lists the elements of an array value as rows that do not open, and only those ids count as elements", async () => {
    const { container, onSelect, index } = renderTree();
    await settle();
    fireEvent.click(twist(container, `${OBJECTS}/ns=2;s=Points`));
    await settle();
    expect(drawn(container).slice(3, 6)).toEqual(["  \u2212 \u25C6 Points", "    _ \u25AA [0] Point", "    _ \u25AA [1] Point"]);
    const element = row(container, `${OBJECTS}/ns=2;s=Points/ns=2;s=Points#0`);
    expect(element.querySelector(".tree-icon")!.className).toBe("tree-icon node-class-arrayelement");
    fireEvent.click(element.querySelector(".tree-twist")!);
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.click(element);
    expect(onSelect).toHaveBeenCalledWith("ns=2;s=Points#0");
    expect([index.isArrayElement("ns=2;s=Points#0"), index.isArrayElement(PUMP)]).toEqual([true, false]);
  });

  it("decodes a path only after its browse answered", async () => {
    const { container } = renderTree();
    await settle();
    const answer = deferred<BrowseChild[]>();
    backend.setCommands({ browse_node: () => answer.promise });
    const decodesOfPoints = () => decoded().filter((id) => id === "ns=2;s=Points").length;
    expect(decodesOfPoints()).toBe(1); // its probe
    fireEvent.click(twist(container, `${OBJECTS}/ns=2;s=Points`));
    await settle();
    expect(decodesOfPoints()).toBe(1);
    await act(async () => answer.resolve([]));
    await settle();
    expect(decodesOfPoints()).toBe(2);
  });

  it("keeps an error until the next reset, retries on reopening, and reopens a loaded row without a call", async () => {
    // Broken: the probe finds a child, the first load fails, the retry finds none
    const brokenAnswers: Array<() => BrowseChild[]> = [
      () => [browseChildOf(space, "ns=2;s=Tank")],
      () => {
        throw "BadTooManyOperations: busy";
      },
      () => [],
    ];
    backend.setCommands({
      browse_node: (payload) => {
        const nodeId = (payload as { nodeId: string }).nodeId;
        if (nodeId === "ns=2;s=Broken") return brokenAnswers.shift()!();
        return (space[nodeId]?.children ?? []).map((id) => browseChildOf(space, id));
      },
    });
    const { container, rerender } = renderTree();
    await settle();
    const broken = `${OBJECTS}/ns=2;s=Broken`;
    const brokenLines = () => {
      const lines = drawn(container);
      const at = lines.findIndex((l) => l.endsWith("Broken"));
      return lines.slice(at, at + 3);
    };
    fireEvent.click(twist(container, broken));
    await settle();
    expect(brokenLines()).toEqual(["  \u2212 \u25A3 Broken", "    \u2717 BadTooManyOperations: busy", "  _ \u25A4 PumpType"]);
    fireEvent.click(twist(container, broken));
    fireEvent.click(twist(container, broken));
    await settle();
    expect(brokenLines()).toEqual(["  \u2212 \u25A3 Broken", "    \u2717 BadTooManyOperations: busy", "    \u2205 no children"]);
    // a loaded row opens again from what it holds
    const plant = `${OBJECTS}/${PLANT}`;
    fireEvent.click(twist(container, plant));
    await settle();
    fireEvent.click(twist(container, plant));
    fireEvent.click(twist(container, plant));
    expect(browsed().filter((id) => id === PLANT)).toHaveLength(2); // its probe and its one load
    expect(drawn(container)).toContain("    + \u25C6 Pump#3");
    rerender({ refreshKey: 1 });
    await settle();
    expect(drawn(container).join("\n")).not.toContain("\u2717");
  });
});

describe("NodeTree resets and instances", () => {
  it("drops a root answer of an earlier reset but still stores a path load that was running", async () => {
    const answers: Array<{ nodeId: string; reply: ReturnType<typeof deferred<BrowseChild[]>> }> = [];
    backend.setCommands({
      browse_node: (payload) => {
        const reply = deferred<BrowseChild[]>();
        answers.push({ nodeId: (payload as { nodeId: string }).nodeId, reply });
        return reply.promise;
      },
      decode_node_value: () => {
        throw "value is not a structure or array of structures";
      },
    });
    const plant = `${OBJECTS}/${PLANT}`;
    const { container, rerender } = renderTree({ initialExpanded: [OBJECTS, plant] });
    await settle();
    expect(answers.map((a) => a.nodeId)).toEqual([OBJECTS, PLANT]);
    rerender({ refreshKey: 1 });
    await settle();
    // the new reset loads the root again; Plant's load is still running, so it is not started twice
    expect(answers.map((a) => a.nodeId)).toEqual([OBJECTS, PLANT, OBJECTS]);
    await act(async () => answers[2]!.reply.resolve([browseChildOf(space, PLANT)]));
    await act(async () => answers[1]!.reply.resolve([browseChildOf(space, "ns=2;s=Tank")]));
    // the first reset's root answer comes last and is dropped
    await act(async () => answers[0]!.reply.resolve([browseChildOf(space, "ns=2;s=Empty")]));
    await settle();
    expect(drawn(container)).toEqual(["\u2212 \u25A3 Objects", "  \u2212 \u25A3 Plant", "    + \u25A3 Pump tank"]);
  });

  it("probes every child at once in list order and applies no answer once the instance goes", async () => {
    const many = Array.from({ length: 20 }, (_, i) => `ns=2;i=${1000 + i}`);
    const probes: Array<{ nodeId: string; reply: ReturnType<typeof deferred<BrowseChild[]>> }> = [];
    backend.setCommands({
      browse_node: (payload) => {
        const nodeId = (payload as { nodeId: string }).nodeId;
        if (nodeId === OBJECTS) return many.map((id) => browseChildOf(space, id));
        const reply = deferred<BrowseChild[]>();
        probes.push({ nodeId, reply });
        return reply.promise;
      },
    });
    const { container, unmount } = renderTree();
    await settle();
    // no probe waits for another one's answer
    expect(probes.map((p) => p.nodeId)).toEqual(many);
    // answers settle their own rows, in whatever order they come
    await act(async () => {
      probes[19]!.reply.resolve([browseChildOf(space, "ns=2;s=Tank")]);
      probes[0]!.reply.resolve([]);
    });
    await settle();
    const twistOf = (id: string) => twist(container, `${OBJECTS}/${id}`).textContent;
    expect([twistOf(many[0]!), twistOf(many[1]!), twistOf(many[19]!)]).toEqual(["", "+", "+"]);
    unmount();
    await act(async () => probes.forEach((p) => p.reply.resolve([])));
    await settle();
    expect(probes).toHaveLength(20);
  });

  it("restores open paths through node ids that contain a slash, in a fresh instance", async () => {
    const index = new ConnectionTreeIndex();
    const first = renderTree({ index });
    await settle();
    fireEvent.click(twist(first.container, `${OBJECTS}/${PLANT}`));
    await settle();
    fireEvent.click(twist(first.container, `${OBJECTS}/${PLANT}/${PUMP}`));
    await settle();
    const expanded = first.onExpandedChange.mock.calls.at(-1)![0] as string[];
    expect(expanded).toEqual([OBJECTS, `${OBJECTS}/${PLANT}`, `${OBJECTS}/${PLANT}/${PUMP}`]);
    first.unmount();
    backend.calls.length = 0;
    const second = renderTree({ index, initialExpanded: expanded });
    await settle();
    expect(browsed().slice(0, 3)).toEqual([OBJECTS, PLANT, PUMP]);
    expect(drawn(second.container).slice(0, 5)).toEqual([
      "\u2212 \u25A3 Objects",
      "  \u2212 \u25A3 Plant",
      "    \u2212 \u25C6 Pump#3",
      "      _ \u25C6 Valve",
      "    _ \u25A3 Pump tank",
    ]);
  });

  it("starts from the root alone when no saved path lies under the root", async () => {
    const { container, onExpandedChange } = renderTree({ rootId: "ns=0;i=86", rootName: "Types", initialExpanded: [`${OBJECTS}/${PLANT}`] });
    await settle();
    expect(onExpandedChange).toHaveBeenLastCalledWith(["ns=0;i=86"]);
    expect(drawn(container)[0]).toBe("\u2212 \u25A3 Types");
    expect(browsed()).toEqual(["ns=0;i=86"]);
  });
});

describe("NodeTree selection and find", () => {
  it("marks the first listing of the selected node id and keeps the mark when the id is not listed", async () => {
    const { container, rerender } = renderTree({ selectedNodeId: "ns=2;s=Tank" });
    await settle();
    expect(container.querySelector(".tree-row.selected")).toBeNull();
    fireEvent.click(twist(container, `${OBJECTS}/${PLANT}`));
    await settle();
    // a stored list that holds it marks it
    expect(container.querySelector(".tree-row.selected")!.getAttribute("data-path")).toBe(`${OBJECTS}/${PLANT}/ns=2;s=Tank`);
    rerender({ selectedNodeId: "ns=9;s=Elsewhere" });
    expect(container.querySelector(".tree-row.selected")!.getAttribute("data-path")).toBe(`${OBJECTS}/${PLANT}/ns=2;s=Tank`);
    rerender({ selectedNodeId: null });
    expect(container.querySelector(".tree-row.selected")).toBeNull();
    fireEvent.click(row(container, OBJECTS));
    expect(container.querySelector(".tree-row.selected")!.getAttribute("data-path")).toBe(OBJECTS);
  });

  it("walks a frozen match list with wrap, opens the match's parents and scrolls it into view", async () => {
    const scrolled: string[] = [];
    Element.prototype.scrollIntoView = function (this: Element, options?: boolean | ScrollIntoViewOptions) {
      scrolled.push(`${this.getAttribute("data-path")} ${JSON.stringify(options)}`);
    };
    const { handle, onSelect, onExpandedChange, container } = renderTree();
    await settle();
    const find = (text: string) => act(() => handle.current!.findNext(text));
    find("pump");
    expect(onSelect).toHaveBeenLastCalledWith("ns=2;s=PumpType");
    fireEvent.click(twist(container, `${OBJECTS}/${PLANT}`));
    await settle();
    fireEvent.click(twist(container, `${OBJECTS}/${PLANT}`)); // closed again, still loaded
    // the same query keeps the list it was made with: Plant's children loaded since are not in it
    find("PUMP");
    expect(onSelect).toHaveBeenLastCalledWith("ns=2;s=PumpType");
    expect(onSelect).toHaveBeenCalledTimes(2);
    // a new query is searched in load order: the root's list, then Plant's; and wraps
    for (const expected of ["ns=2;s=PumpType", PUMP, "ns=2;s=Tank", "ns=2;s=PumpType", PUMP]) {
      find("pum");
      expect(onSelect).toHaveBeenLastCalledWith(expected);
    }
    expect(onExpandedChange).toHaveBeenLastCalledWith([OBJECTS, `${OBJECTS}/${PLANT}`]);
    expect(container.querySelector(".tree-row.selected")!.getAttribute("data-path")).toBe(`${OBJECTS}/${PLANT}/${PUMP}`);
    await waitFor(() => expect(scrolled.at(-1)).toBe(`${OBJECTS}/${PLANT}/${PUMP} {"block":"nearest","inline":"nearest","behavior":"smooth"}`));
    onSelect.mockClear();
    find("nothing like it");
    expect(onSelect).not.toHaveBeenCalled();
  });

  describe("in a pane 240 px high with rows 24 px high", () => {
    const many = Array.from({ length: 1000 }, (_, i) => `ns=2;i=${1000 + i}`);
    const paneSpace: FakeAddressSpace = {
      [OBJECTS]: { children: many },
      ...Object.fromEntries(many.map((id, i) => [id, { browse_name: `Item${i}`, children: i === 3 ? [PLANT] : [] }])),
      [PLANT]: { browse_name: "Plant" },
    };
    let restore: () => void = () => {};
    beforeEach(() => {
      backend.setCommands(addressSpaceCommands(paneSpace));
      const heights = [
        vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
          return this.dataset.pane === "" ? 240 : 0;
        }),
        vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
          return this.classList.contains("tree-row") ? 24 : 0;
        }),
      ];
      restore = () => heights.forEach((spy) => spy.mockRestore());
    });
    afterEach(() => restore());

    const renderInPane = () => {
      const onSelect = vi.fn();
      const handle = createRef<NodeTreeHandle>();
      const props: NodeTreeProps = {
        connId: "c1", commands: viewCommands, rootId: OBJECTS, rootName: "Objects", selectedNodeId: null, onSelect, refreshKey: 0,
        findText: "", initialExpanded: [], onExpandedChange: vi.fn(),
      };
      const result = render(
        <div data-pane="" style={{ overflowY: "auto" }}>
          <NodeTree {...props} ref={handle} />
        </div>,
      );
      return { ...result, handle, onSelect };
    };
    const drawnPaths = (container: HTMLElement) =>
      [...container.querySelectorAll<HTMLElement>(".tree-row")].map((r) => r.dataset.path!.slice(OBJECTS.length + 1));
    const spacers = (container: HTMLElement) =>
      [...container.querySelectorAll<HTMLElement>(".tree-children > div:not([class])")]
        .map((d) => parseInt(d.style.height || "0", 10))
        .filter((height) => height > 0);

    it("draws the rows in view of a long list, and spacers for the rest", async () => {
      const { container } = renderInPane();
      await settle();
      await settle();
      const drawn = drawnPaths(container).slice(1);
      // the ten rows in view and twenty beyond them
      expect(drawn).toEqual(many.slice(0, 30));
      expect(spacers(container)).toEqual([970 * 24]);
    });

    it("keeps an open row and a found row drawn, each at its place", async () => {
      const scrolled: string[] = [];
      Element.prototype.scrollIntoView = function (this: Element) {
        scrolled.push(this.getAttribute("data-path")!);
      };
      const { container, handle } = renderInPane();
      await settle();
      await settle();
      fireEvent.click(twist(container, `${OBJECTS}/${many[3]}`));
      await settle();
      await settle();
      act(() => void handle.current!.findNext("Item900"));
      await waitFor(() => expect(scrolled).toEqual([`${OBJECTS}/${many[900]}`]));
      const drawn = drawnPaths(container).slice(1);
      expect(drawn).toEqual([...many.slice(0, 4), `${many[3]}/${PLANT}`, ...many.slice(4, 30), many[900]]);
      // rows left out above the found row, and below it
      expect(spacers(container)).toEqual([(900 - 30) * 24, (1000 - 901) * 24]);
    });
  });

  it("highlights the first occurrence of the find text in each shown name", async () => {
    const { container } = renderTree({ findText: "P" });
    await settle();
    fireEvent.click(twist(container, `${OBJECTS}/${PLANT}`));
    await settle();
    const marked = [...container.querySelectorAll(".tree-name")]
      .filter((n) => n.querySelector(".tree-hl"))
      .map((n) => n.innerHTML);
    expect(marked).toEqual([
      '<span class="tree-hl">P</span>lant',
      '<span class="tree-hl">P</span>ump#3',
      '<span class="tree-hl">P</span>ump tank',
      'Em<span class="tree-hl">p</span>ty',
      '<span class="tree-hl">P</span>oints',
      '<span class="tree-hl">P</span>umpType',
    ]);
  });
});
