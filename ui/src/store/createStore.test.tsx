import { act, cleanup, render } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createStore, useStore, type Store } from "./createStore";
import { shallowEqual, type Equality } from "./equality";

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => cleanup());

describe("shallowEqual", () => {
  const item = { id: 1 };
  it.each([
    ["the same list", [item], [item], true],
    ["lists with the same items", [item, 2], [item, 2], true],
    ["lists with equal but not identical items", [{ id: 1 }], [{ id: 1 }], false],
    ["lists of different length", [1, 2], [1], false],
    ["records with the same values", { a: item, b: NaN }, { b: NaN, a: item }, true],
    ["records with different keys", { a: 1, b: undefined }, { a: 1, c: undefined }, false],
    ["records of different size", { a: 1 }, { a: 1, b: 2 }, false],
    ["a list and a record", [1], { 0: 1 }, false],
    ["two maps with the same entries", new Map([[1, 1]]), new Map([[1, 1]]), false],
    ["numbers", 0, -0, false],
    ["null and a record", null, {}, false],
  ])("%s: %s", (_case, a, b, same) => {
    expect(shallowEqual<unknown>(a, b)).toBe(same);
  });
});

interface Item {
  id: number;
  on: boolean;
}
interface TestState {
  items: Item[];
  other: number;
}

function itemStore(): Store<TestState> {
  return createStore<TestState>(() => ({
    items: [
      { id: 1, on: true },
      { id: 2, on: false },
    ],
    other: 0,
  }));
}

const selectOn = (s: TestState) => s.items.filter((i) => i.on);

describe("useStore", () => {
  it.each<[string, Equality<Item[]> | undefined, number]>([
    // a new list on every change: drawn for every change, but never in a loop
    ["identity", undefined, 4],
    ["shallow equality", shallowEqual, 1],
  ])("a filtering selector compared by %s, over three unrelated changes", (_case, equal, draws) => {
    const store = itemStore();
    let renders = 0;
    function OnItems() {
      renders++;
      return <span>{useStore(store, selectOn, equal).length}</span>;
    }
    const { container } = render(<OnItems />);
    for (let i = 1; i <= 3; i++) act(() => store.setState({ other: i }));
    expect(renders).toBe(draws);
    expect(container.textContent).toBe("1");
    // a change of the selection is drawn all the same
    act(() => store.setState((s) => ({ items: s.items.map((i) => ({ ...i, on: true })) })));
    expect([renders, container.textContent]).toEqual([draws + 1, "2"]);
    // React complains when getSnapshot gives a new value for the same state
    expect(errors).not.toHaveBeenCalled();
  });

  it("keeps an equal selection's identity when the parent draws it with a new selector each time", () => {
    const store = itemStore();
    const seen = new Set<Item[]>();
    function OnItems() {
      const items = useStore(store, (s) => s.items.filter((i) => i.on), shallowEqual);
      seen.add(items);
      return null;
    }
    let redraw: () => void = () => {};
    function Parent() {
      const [count, setCount] = useState(0);
      redraw = () => setCount(count + 1);
      return <OnItems />;
    }
    render(<Parent />);
    for (let i = 0; i < 3; i++) act(() => redraw());
    act(() => store.setState({ other: 1 }));
    expect(seen.size).toBe(1);
  });

  it("while paused, keeps the selection and is not drawn; catches up when the pause ends", () => {
    const store = createStore<{ n: number }>(() => ({ n: 0 }));
    let renders = 0;
    let setPaused: (paused: boolean) => void = () => {};
    function Counter() {
      const [paused, set] = useState(false);
      setPaused = set;
      renders++;
      return <span>{useStore(store, (s) => s.n, Object.is, paused)}</span>;
    }
    const { container } = render(<Counter />);
    act(() => setPaused(true));
    for (let i = 1; i <= 5; i++) act(() => store.setState({ n: i }));
    expect([renders, container.textContent]).toEqual([2, "0"]);
    act(() => setPaused(false));
    expect([renders, container.textContent]).toEqual([3, "5"]);
    act(() => store.setState({ n: 6 }));
    expect(container.textContent).toBe("6");
  });
});
