import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppInfo, UpdateInfo } from "../api/types";
import { installFakeBackend, sampleAppInfo, scenarioCommands, type CommandTable, type FakeBackend } from "../test/fakeBackend";
import { noReleases, offline, updateCommands, updateInfo, upToDate } from "../test/fakeUpdates";
import { deferred, renderWithStores } from "../test/renderWithStores";
import { SettingsDialog } from "./SettingsDialog";
import { formatBytes, formatReleaseDate, UpdatesPanel } from "./UpdatesPanel";

let backend: FakeBackend | undefined;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  backend?.uninstall();
  backend = undefined;
});

/** The panel with `buildInfo`, after one check whose reply the commands give (no check when `check` is false). */
async function showPanel(commands: CommandTable, buildInfo: AppInfo | null = sampleAppInfo, check = true) {
  backend = installFakeBackend(commands);
  const result = renderWithStores(<UpdatesPanel buildInfo={buildInfo} />);
  if (check) await act(() => result.app.getState().checkUpdates());
  return { ...result, backend };
}
const withCheck = (reply: UpdateInfo) => updateCommands(reply).commands;

const status = () => document.querySelector(".updates-status");
const current = () => document.querySelector(".updates-current-value")!.textContent;

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [900, "900 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1023 * 1024 + 512, "1023.5 KB"],
    [1048576, "1.0 MB"],
    [24117248, "23.0 MB"],
    [3 * 1024 ** 3, "3.0 GB"],
    [5 * 1024 ** 4, "5120.0 GB"],
  ])("%i bytes read %s", (n, text) => expect(formatBytes(n)).toBe(text));
});

describe("formatReleaseDate", () => {
  it("shows a date in the local short form and anything else unchanged", () => {
    const expected = new Date("2026-03-05T10:00:00Z").toLocaleDateString(undefined, {
      year: "numeric",
      month: "short",
      day: "numeric",
    });
    expect(formatReleaseDate("2026-03-05T10:00:00Z")).toBe(expected);
    expect(formatReleaseDate("yesterday")).toBe("yesterday");
  });
});

describe("UpdatesPanel", () => {
  it("shows placeholders before the build info and any check", async () => {
    await showPanel({}, null, false);
    expect(current()).toBe("v…");
    expect(status()!.className).toBe("updates-status updates-status--idle");
    expect(status()!.textContent).toBe("No check yet — run “Check for updates”.");
    expect(document.querySelector(".setting-desc")!.textContent).toBe(
      "Checks the QuillMarden release feed for a newer build. When one is out, “Update now” downloads and installs it automatically.",
    );
  });

  it("takes the current version from the build info, else from the check", async () => {
    await showPanel(withCheck(updateInfo({ current_version: "0.1.0" })));
    expect(current()).toBe("v0.2");
    cleanup();
    await showPanel(withCheck(updateInfo({ current_version: "0.1.0" })), null);
    expect(current()).toBe("v0.1");
  });

  it("shows an available update in full, with notes as plain text, sizes and links", async () => {
    const { backend } = await showPanel(withCheck(updateInfo()));
    const banner = document.querySelector(".updates-banner")!;
    expect(banner.querySelector(".updates-banner-dot")!.getAttribute("aria-hidden")).toBe("true");
    expect(banner.querySelector("strong")!.textContent).toBe("v0.3");
    expect(banner.querySelector(".updates-date")!.textContent).toBe(formatReleaseDate("2026-03-05T10:00:00Z"));
    const notes = document.querySelector(".release-notes")!;
    expect(notes.textContent).toBe("Faster browsing.\n<b>not bold</b>");
    expect(notes.querySelector("b")).toBeNull();

    const rows = [...document.querySelectorAll(".updates-asset")].map((row) => [
      row.querySelector(".updates-asset-name")!.getAttribute("title"),
      row.querySelector(".updates-asset-size")!.textContent,
      row.querySelector("button")!.textContent,
    ]);
    expect(rows).toEqual([
      ["QuillMarden_0.3.0_x64.msi", "23.0 MB", "↓ Download"],
      ["checksums.txt", "900 B", "↓ Download"],
      ["source.zip", "", "↓ Download"],
    ]);
    fireEvent.click(screen.getAllByRole("button", { name: /Download/ })[2]!);
    fireEvent.click(screen.getByRole("button", { name: "Open release page" }));
    expect(backend.callsOf("open_in_browser")).toEqual([
      { url: "https://updates.example.test/a/source.zip" },
      { url: "https://updates.example.test/releases/v0.3.0" },
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await waitFor(() => expect(backend.callsOf("install_update")).toHaveLength(1));
  });

  it("leaves out what the release does not have", async () => {
    await showPanel(withCheck(updateInfo({ published_at: "", notes: "", assets: [], release_url: null, latest_version: null })));
    expect(document.querySelector(".updates-banner")!.textContent).toBe("Update available: v");
    for (const part of [".updates-date", ".release-notes", ".updates-assets"]) {
      expect(document.querySelector(part), part).toBeNull();
    }
    expect(screen.queryByRole("button", { name: "Open release page" })).toBeNull();
  });

  it.each<[string, UpdateInfo, string, string]>([
    ["up to date", updateInfo({ ...upToDate, latest_version: "0.2" }), "ok", "✓ You're up to date (v0.2)."],
    ["up to date without a version", updateInfo({ ...upToDate, latest_version: null }), "ok", "✓ You're up to date (v0.2)."],
    ["no releases", noReleases, "idle", "No releases have been published yet."],
    [
      "offline",
      offline,
      "error",
      "⚠ Couldn't reach the update server. (could not reach the update server: Could not resolve host: updates.example.test)",
    ],
    ["offline without a text", updateInfo({ ...offline, error: "" }), "error", "⚠ Couldn't reach the update server."],
    ["an unknown status", updateInfo({ ...noReleases, status: "later" as UpdateInfo["status"] }), "error", "⚠ Couldn't reach the update server."],
  ])("reports %s", async (_what, reply, kind, text) => {
    await showPanel(withCheck(reply));
    expect(status()!.className).toBe(`updates-status updates-status--${kind}`);
    expect(status()!.textContent).toBe(text);
  });

  it("shows the store's own offline record after a failed call", async () => {
    await showPanel(scenarioCommands({ failures: { check_for_updates: "Command check_for_updates not found" } }));
    expect(status()!.textContent).toBe("⚠ Couldn't reach the update server. (Command check_for_updates not found)");
  });

  it("checks once while a check runs, hiding the previous result meanwhile", async () => {
    const { app, backend } = await showPanel(withCheck(upToDate));
    const reply = deferred<UpdateInfo>();
    backend.setCommands({ check_for_updates: () => reply.promise });
    const button = screen.getByRole("button", { name: /Check for updates/ });
    fireEvent.click(button);
    fireEvent.click(button);
    expect(button.textContent).toBe("⟳ Checking…");
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(status()!.className).toBe("updates-status updates-status--checking");
    expect(status()!.textContent).toContain("Checking for updates…");
    await act(() => app.getState().checkUpdates());
    expect(backend.callsOf("check_for_updates")).toHaveLength(2);

    await act(async () => reply.resolve(updateInfo()));
    expect(button.textContent).toBe("⟳ Check for updates");
    expect(document.querySelector(".updates-result")).not.toBeNull();
  });
});

describe("Updates tab of the settings dialog", () => {
  it("is the third tab and hands the dialog's build info to the panel", async () => {
    const info = deferred<AppInfo>();
    backend = installFakeBackend({ ...updateCommands(upToDate).commands, get_app_info: () => info.promise });
    renderWithStores(<SettingsDialog initialTab="updates" onClose={() => {}} />);
    expect([...document.querySelectorAll(".settings-nav-item")].map((b) => b.textContent)).toEqual([
      "General",
      "About",
      "Updates",
    ]);
    expect(document.querySelector(".settings-content-title")!.textContent).toBe("Updates");
    expect(current()).toBe("v…");
    await act(async () => info.resolve({ ...sampleAppInfo, version: "1.4.0" }));
    expect(current()).toBe("v1.4");
  });
});
