import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateInfo } from "../api/types";
import { installFakeBackend, type FakeBackend } from "../test/fakeBackend";
import { noReleases, offline, updateCommands, updateInfo, upToDate } from "../test/fakeUpdates";
import { renderWithStores } from "../test/renderWithStores";
import { UpdateBanner } from "./UpdateBanner";

let backend: FakeBackend | undefined;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  backend?.uninstall();
  backend = undefined;
});

/** The banner after a first check that answered `checks[0]`; later checks answer the next replies. */
async function showBanner(...checks: UpdateInfo[]) {
  const updates = updateCommands(...checks);
  backend = installFakeBackend(updates.commands);
  const result = renderWithStores(<UpdateBanner />);
  await act(() => result.app.getState().checkUpdates());
  return { ...result, ...updates, backend };
}

const banner = () => document.querySelector(".update-banner");
const text = () => document.querySelector(".update-banner-text")?.textContent;
const fill = () => document.querySelector<HTMLElement>(".update-progress-fill");
const pct = () => document.querySelector(".update-banner-pct")?.textContent;
const buttons = () => [...document.querySelectorAll(".update-banner button")].map((b) => b.getAttribute("aria-label") ?? b.textContent);

describe("UpdateBanner", () => {
  it.each([
    ["up-to-date", upToDate],
    ["no-releases", noReleases],
    ["offline", offline],
  ])("draws nothing after a check that reports %s", async (_status, reply) => {
    await showBanner(reply);
    expect(banner()).toBeNull();
  });

  it.each([
    ["0.3.0", "v0.3"],
    ["1.0.0", "v1.0"],
    ["0.3.1", "v0.3.1"],
  ])("announces latest version %s as %s with its three actions", async (latest, shown) => {
    await showBanner(updateInfo({ latest_version: latest }));
    expect(banner()!.getAttribute("role")).toBe("status");
    expect(text()).toBe(`Update available: ${shown}`);
    expect(document.querySelector(".update-banner-text strong")!.textContent).toBe(shown);
    expect(buttons()).toEqual(["Update now", "Details", "Dismiss update notification"]);
    expect(document.querySelector(".update-progress")).toBeNull();
  });

  it("follows the install's progress events, with no way to dismiss it meanwhile", async () => {
    const { backend } = await showBanner(updateInfo());
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    expect(text()).toBe("Updating to v0.3…");
    expect([fill()!.style.width, pct()]).toEqual(["0%", "0%"]);
    await waitFor(() => expect(backend.listenerCount("update-progress")).toBe(1));

    act(() => void backend.emit("update-progress", { phase: "downloading", percent: 42, downloaded: 42, total: 100 }));
    expect([fill()!.style.width, pct(), text()]).toEqual(["42%", "42%", "Updating to v0.3…"]);
    expect(document.querySelector(".update-progress")!.getAttribute("aria-hidden")).toBe("true");
    expect(buttons()).toEqual([]);

    act(() => void backend.emit("update-progress", { phase: "installing", percent: 100, downloaded: null, total: null }));
    expect(fill()!.className).toBe("update-progress-fill indeterminate");
    expect(fill()!.style.width).toBe("");
    expect(pct()).toBe("installing…");
  });

  it("shows a failed install whole, retries it, and hides it without leaving the error phase", async () => {
    const { app, backend, failInstall } = await showBanner(updateInfo());
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await waitFor(() => expect(backend.callsOf("install_update")).toHaveLength(1));
    await act(async () => failInstall("download failed (HTTP 404 Not Found)"));

    expect(document.querySelector(".update-banner-text")!.className).toBe("update-banner-text update-banner-text--error");
    expect(text()).toBe("Update failed: download failed (HTTP 404 Not Found)");
    expect(buttons()).toEqual(["Retry", "Dismiss update error"]);

    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(text()).toBe("Updating to v0.3…");
    await waitFor(() => expect(backend.callsOf("install_update")).toHaveLength(2));
    await act(async () => failInstall("download interrupted: Connection reset by peer"));

    fireEvent.click(screen.getByRole("button", { name: "Dismiss update error" }));
    expect(banner()).toBeNull();
    expect(app.getState().updateProgress.phase).toBe("error");
  });

  it("opens the settings on the Updates tab from Details", async () => {
    const { app } = await showBanner(updateInfo());
    fireEvent.click(screen.getByRole("button", { name: "Details" }));
    expect([app.getState().settingsOpen, app.getState().settingsTab]).toEqual([true, "updates"]);
  });

  it("stays dismissed for that version only", async () => {
    const { app } = await showBanner(updateInfo(), updateInfo(), updateInfo({ latest_version: "0.3.1" }));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss update notification" }));
    expect(banner()).toBeNull();
    await act(() => app.getState().checkUpdates());
    expect(banner()).toBeNull();
    await act(() => app.getState().checkUpdates());
    expect(text()).toBe("Update available: v0.3.1");
  });
});
