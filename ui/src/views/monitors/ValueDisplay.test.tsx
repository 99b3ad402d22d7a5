import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ValueDisplay } from "./ValueDisplay";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** The box's title after the pointer came over it, with the box as wide as `shown` and its text `whole` wide. */
function titleOnHover(shown: number, whole: number, text: string): string {
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(shown);
  vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockReturnValue(whole);
  const { container } = render(
    <ValueDisplay className="value-display editable" title="click to edit" text={text}>
      <span className="cell-value">{text}</span>
    </ValueDisplay>,
  );
  const box = container.querySelector(".value-display") as HTMLElement;
  expect(box.title).toBe("click to edit");
  fireEvent.mouseEnter(box);
  return box.title;
}

describe("ValueDisplay", () => {
  it.each([
    ["a cut value shows itself whole above the box's title", 120, 480, "1234567890123456789", "1234567890123456789\nclick to edit"],
    ["a value that fits keeps the box's title alone", 120, 120, "42", "click to edit"],
    ["a box with no value keeps its title", 120, 480, "", "click to edit"],
  ])("%s", (_case, shown, whole, text, title) => {
    expect(titleOnHover(shown, whole, text)).toBe(title);
  });
});
