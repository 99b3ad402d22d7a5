import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BrailleSpinner, HEAVY_FRAMES, LIGHT_FRAMES } from "./BrailleSpinner";
import { DialogResizeGrip } from "./DialogResizeGrip";
import { menuPlacement, Select } from "./Select";
import { shortVersion } from "./shortVersion";

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.useRealTimers();
});

describe("shortVersion", () => {
  it.each([
    ["0.2.0", "0.2"],
    ["1.0.0", "1.0"],
    ["3.0", "3"],
    ["2.10", "2.10"],
    ["1.20", "1.20"],
    ["0.0.0", "0.0"],
    ["", ""],
  ])("%j gives %j", (text, short) => expect(shortVersion(text)).toBe(short));
});

describe("BrailleSpinner", () => {
  // a hand-driven animation clock
  let frame: ((t: number) => void) | null;
  let now: number;
  beforeEach(() => {
    frame = null;
    now = 0;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => {
      frame = cb;
      return 1;
    });
    vi.spyOn(window, "cancelAnimationFrame").mockImplementation(() => (frame = null));
  });
  const at = (t: number) =>
    act(() => {
      now = t;
      frame?.(t);
    });
  const glyph = (c: HTMLElement) => c.querySelector(".braille-glyph")!.textContent;

  it("shows each light glyph for 80 ms and returns to the first after 800 ms", () => {
    const { container } = render(<BrailleSpinner label="loading" />);
    expect(glyph(container)).toBe(LIGHT_FRAMES[0]);
    at(79);
    expect(glyph(container)).toBe(LIGHT_FRAMES[0]);
    at(80);
    expect(glyph(container)).toBe(LIGHT_FRAMES[1]);
    at(799);
    expect(glyph(container)).toBe(LIGHT_FRAMES[9]);
    at(800);
    expect(glyph(container)).toBe(LIGHT_FRAMES[0]);
    expect(container.querySelector(".braille-label")!.textContent).toBe("loading");
    expect(container.querySelector(".braille-glyph")!.getAttribute("aria-hidden")).toBe("true");
  });

  it("runs the heavy set with a period of 640 ms and cancels its frame on unmount", () => {
    const { container, unmount } = render(<BrailleSpinner heavy className="conn-busy" />);
    at(560);
    expect(glyph(container)).toBe(HEAVY_FRAMES[7]);
    at(640);
    expect(glyph(container)).toBe(HEAVY_FRAMES[0]);
    expect(container.firstElementChild!.className).toBe("braille-spinner conn-busy");
    expect(container.querySelector(".braille-label")).toBeNull();
    unmount();
    expect(frame).toBeNull();
  });
});

describe("Select", () => {
  const options = (n: number) => Array.from({ length: n }, (_, i) => ({ value: `v${i}`, label: `option ${i}` }));

  it.each([
    [2, 60],
    [12, 234],
  ])("a menu of %i options is %i px high", (n, h) => {
    const rect = { top: 100, bottom: 126, left: 10, width: 120 } as DOMRect;
    expect(menuPlacement(rect, n, 800)).toEqual({ top: 130, left: 10, width: 120, height: h });
  });

  it("opens upward near the bottom of the window", () => {
    const rect = { top: 740, bottom: 766, left: 0, width: 100 } as DOMRect;
    expect(menuPlacement(rect, 2, 800).top).toBe(740 - 60 - 4);
  });

  function Harness({ onValue, count = 3, initial = "v1" }: { onValue: (v: string) => void; count?: number; initial?: string }) {
    const [value, setValue] = useState(initial);
    return (
      <div className="scroller">
        <Select
          value={value}
          options={options(count)}
          onValue={(v) => {
            onValue(v);
            setValue(v);
          }}
        />
      </div>
    );
  }

  const menu = () => document.querySelector(".select-menu");
  const button = () => screen.getByRole("button", { expanded: false });

  it("chooses with the mouse, also the option already chosen", () => {
    const onValue = vi.fn();
    render(<Harness onValue={onValue} />);
    expect(document.querySelector(".select-label")!.textContent).toBe("option 1");
    fireEvent.click(button());
    expect(menu()!.parentElement).toBe(document.body);
    expect(document.querySelector(".select-option.active")!.textContent).toBe("option 1");
    expect(document.querySelectorAll(".select-check")).toHaveLength(1);
    fireEvent.click(screen.getByRole("option", { name: "option 1" }));
    expect(onValue).toHaveBeenCalledWith("v1");
    expect(menu()).toBeNull();
  });

  it("works with the keyboard: opens on the current option, moves without wrapping, chooses with Enter", () => {
    const onValue = vi.fn();
    render(<Harness onValue={onValue} />);
    const b = button();
    fireEvent.keyDown(b, { key: "ArrowDown" });
    expect(document.querySelector(".select-option.active")!.textContent).toBe("option 1");
    fireEvent.keyDown(b, { key: "Enter" });
    expect(onValue).toHaveBeenLastCalledWith("v1");
    fireEvent.keyDown(b, { key: " " });
    ["ArrowDown", "ArrowDown", "ArrowDown"].forEach((key) => fireEvent.keyDown(b, { key }));
    expect(document.querySelector(".select-option.active")!.textContent).toBe("option 2");
    ["ArrowUp", "ArrowUp", "ArrowUp"].forEach((key) => fireEvent.keyDown(b, { key }));
    expect(document.querySelector(".select-option.active")!.textContent).toBe("option 0");
    fireEvent.keyDown(b, { key: "Escape" });
    expect(menu()).toBeNull();
    expect(onValue).toHaveBeenCalledTimes(1);
  });

  it("closes on a press outside, not on one inside the menu", () => {
    render(<Harness onValue={() => {}} />);
    fireEvent.click(button());
    fireEvent.mouseDown(document.querySelector(".select-option")!);
    expect(menu()).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(menu()).toBeNull();
  });

  it("closes on a scroll of a container of the button only after 250 ms", () => {
    vi.useFakeTimers({ toFake: ["performance"] });
    render(<Harness onValue={() => {}} count={12} />);
    fireEvent.click(button());
    fireEvent.scroll(document.querySelector(".scroller")!);
    expect(menu()).not.toBeNull();
    act(() => vi.advanceTimersByTime(300));
    fireEvent.scroll(document.querySelector(".select-list")!);
    expect(menu()).not.toBeNull();
    const unrelated = document.createElement("div");
    document.body.append(unrelated);
    fireEvent.scroll(unrelated);
    expect(menu()).not.toBeNull();
    fireEvent.scroll(document.querySelector(".scroller")!);
    expect(menu()).toBeNull();
    unrelated.remove();
  });

  it("ignores keys while disabled", () => {
    render(<Select value="a" options={[{ value: "a", label: "A" }]} onValue={() => {}} disabled />);
    fireEvent.keyDown(screen.getByRole("button"), { key: "Enter" });
    expect(menu()).toBeNull();
  });
});

describe("DialogResizeGrip", () => {
  const KEY = "qm.dialogSize.settings";
  function Dialog({ persistKey }: { persistKey?: string }) {
    return (
      <div className="settings-modal" data-testid="box">
        <DialogResizeGrip selector=".settings-modal" minW={440} minH={280} persistKey={persistKey} />
      </div>
    );
  }
  const box = () => screen.getByTestId("box");

  beforeEach(() => {
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(1240);
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(820);
  });

  it.each<[string, string | null, string, string, string | null]>([
    ["a size larger than the window to 96 % × 92 %", '{"w":2000,"h":2000}', "1190.4px", "754.4px", '{"w":2000,"h":2000}'],
    ["a size below the minimum to the minimum", '{"w":100,"h":100}', "440px", "280px", '{"w":100,"h":100}'],
    ["a size within the bounds unchanged", '{"w":600,"h":420}', "600px", "420px", '{"w":600,"h":420}'],
    ["JSON null as nothing", "null", "", "", "null"],
    ["a missing height as nothing", '{"w":600}', "", "", '{"w":600}'],
    ["text numbers as nothing", '{"w":"600","h":"400"}', "", "", '{"w":"600","h":"400"}'],
    ["a text that is not JSON by removing it", "600x400", "", "", null],
  ])("restores %s", (_case, stored, width, height, kept) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    render(<Dialog persistKey={KEY} />);
    expect([box().style.width, box().style.height]).toEqual([width, height]);
    expect(localStorage.getItem(KEY)).toBe(kept);
  });

  function dragBy(dx: number, dy: number) {
    const grip = document.querySelector(".dialog-grip")!;
    vi.spyOn(box(), "getBoundingClientRect").mockImplementation(
      () => ({ width: parseFloat(box().style.width) || 560, height: parseFloat(box().style.height) || 400 }) as DOMRect,
    );
    fireEvent.pointerDown(grip, { clientX: 500, clientY: 500, pointerId: 1 });
    expect(document.body.classList.contains("dialog-resizing")).toBe(true);
    fireEvent.pointerMove(grip, { clientX: 500 + dx, clientY: 500 + dy, pointerId: 1 });
    fireEvent.pointerUp(grip, { pointerId: 1 });
    expect(document.body.classList.contains("dialog-resizing")).toBe(false);
  }

  it("resizes within the bounds, stores whole pixels on release and forgets on double click", () => {
    render(<Dialog persistKey={KEY} />);
    dragBy(40, 2000);
    expect([box().style.width, box().style.height]).toEqual(["600px", "754.4px"]);
    expect(localStorage.getItem(KEY)).toBe('{"w":600,"h":754}');
    fireEvent.doubleClick(document.querySelector(".dialog-grip")!);
    expect([box().style.width, box().style.height, localStorage.getItem(KEY)]).toEqual(["", "", null]);
  });

  it("stores nothing without a key", () => {
    render(<Dialog />);
    dragBy(10, 10);
    expect(box().style.width).toBe("570px");
    expect(localStorage.length).toBe(0);
  });
});
