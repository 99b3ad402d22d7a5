// The program's window on the X display, as xdotool sees and moves it, and the page's zoom as the page lays out.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { sleep, waitFor } from "../webdriver.mjs";

export const SCREEN = { width: 1920, height: 1080 };
export const FIRST_WINDOW = { width: 1240, height: 820 };
export const CENTRED = { x: (SCREEN.width - FIRST_WINDOW.width) / 2, y: (SCREEN.height - FIRST_WINDOW.height) / 2 };

export function windowId() {
  const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Quill Marden$"], { encoding: "utf8" })
    .trim()
    .split("\n")
    .filter(Boolean);
  if (ids.length === 0) throw new Error("the main window is not on the display");
  return ids[ids.length - 1];
}

export function windowGeometry() {
  const text = execFileSync("xdotool", ["getwindowgeometry", "--shell", windowId()], { encoding: "utf8" });
  const values = Object.fromEntries(text.trim().split("\n").map((line) => line.split("=")));
  return { x: Number(values.X), y: Number(values.Y), width: Number(values.WIDTH), height: Number(values.HEIGHT) };
}

// Resizes and moves the window as a window manager does, and waits until the program has stored the geometry.
export async function placeWindow(geometryFile, { x, y, width, height }) {
  const id = windowId();
  execFileSync("xdotool", ["windowsize", id, String(width), String(height)]);
  execFileSync("xdotool", ["windowmove", id, String(x), String(y)]);
  await waitFor("the stored window geometry", () => {
    if (!existsSync(geometryFile)) return false;
    const stored = JSON.parse(readFileSync(geometryFile, "utf8")).main;
    return stored?.width === width && stored.height === height && stored.x === x && stored.y === y;
  });
}

// The zoom the page is laid out at: the window's width over the width the page has in CSS pixels.
export async function layoutZoom(page) {
  const innerWidth = await page.session.script("return window.innerWidth");
  return Math.round((windowGeometry().width / innerWidth) * 100) / 100;
}

export const zoomChip = async (page) => (await page.texts(".titlebar .zoom-chip"))[0] ?? null;

// The point on the screen at the centre of a page area given in CSS pixels (the page at 100 %: the window has no
// frame, so the page starts at the window's corner).
export function screenPoint({ x, y, width, height }) {
  const box = windowGeometry();
  return { x: Math.round(box.x + x + width / 2), y: Math.round(box.y + y + height / 2) };
}

// Presses the left button at `from`, moves the pointer to `to` in steps as a hand does, and lets go there.
export async function mouseDrag(from, to) {
  const xdotool = (...args) => execFileSync("xdotool", args.map(String));
  xdotool("mousemove", from.x, from.y);
  xdotool("mousedown", 1);
  const steps = 10;
  for (let step = 1; step <= steps; step += 1) {
    xdotool("mousemove", Math.round(from.x + ((to.x - from.x) * step) / steps), Math.round(from.y + ((to.y - from.y) * step) / steps));
    await sleep(30); // the web view starts a drag only for a pointer seen moving
  }
  xdotool("mousemove", to.x + 2, to.y);
  await sleep(100);
  xdotool("mouseup", 1);
}
