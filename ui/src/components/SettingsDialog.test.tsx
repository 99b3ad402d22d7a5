import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConnectionSettings } from "../api/types";
import {
  defaultSettings,
  installFakeBackend,
  scenarioCommands,
  todaysBackendCommands,
  type CommandTable,
  type FakeBackend,
} from "../test/fakeBackend";
import { renderWithStores } from "../test/renderWithStores";
import { parseWholeNumber, SettingsDialog } from "./SettingsDialog";

let backend: FakeBackend;
let onClose: () => void;

beforeEach(() => {
  localStorage.clear();
  onClose = vi.fn();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  backend?.uninstall();
  document.documentElement.removeAttribute("style");
});

async function open(commands: CommandTable, tab?: "general" | "about") {
  backend = installFakeBackend(commands);
  const result = renderWithStores(<SettingsDialog initialTab={tab} onClose={onClose} />);
  await act(() => result.app.getState().refreshConnectionSettings());
  return result;
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const sent = () => backend.callsOf("set_connection_settings").map((p) => (p as { settings: ConnectionSettings }).settings);

describe("parseWholeNumber", () => {
  it.each([
    ["12.7", 12],
    ["  -3", -3],
    ["+8x", 8],
    ["", null],
    ["abc", null],
    ["1e3", 1],
  ])("%j reads as %j", (text, n) => expect(parseWholeNumber(text)).toBe(n));
});

describe("connection settings", () => {
  it.each<[string, string, keyof ConnectionSettings, number]>([
    ["Connect timeout", "0", "connect_timeout_secs", 5],
    ["Session timeout", "4000", "session_timeout_secs", 3600],
    ["Request timeout", "601", "request_timeout_secs", 600],
    ["Connect retries", "7.9", "connect_retries", 7],
    ["Connect retries", "-3", "connect_retries", 0],
  ])("%s: typing %s commits %s = %i as the whole record", async (label, typed, key, committed) => {
    await open(scenarioCommands());
    const input = field(label);
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.blur(input);
    await waitFor(() => expect(sent()).toHaveLength(1));
    expect(sent()[0]).toEqual({ ...defaultSettings, [key]: committed });
    expect(input.value).toBe(String(committed));
  });

  it("commits on Enter, puts the old value back for an empty field and sends nothing for an unchanged one", async () => {
    await open(scenarioCommands());
    const input = field("Connect timeout");
    fireEvent.change(input, { target: { value: "" } });
    fireEvent.blur(input);
    expect(input.value).toBe("20");
    fireEvent.change(input, { target: { value: "20.4" } });
    fireEvent.blur(input);
    expect(sent()).toHaveLength(0);
    fireEvent.change(input, { target: { value: "45" } });
    input.focus();
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(sent()).toEqual([{ ...defaultSettings, connect_timeout_secs: 45 }]));
  });

  it("enables the poll interval once the back end replies polling, and sends an unchanged mode again", async () => {
    await open(scenarioCommands());
    expect(field("Poll interval").disabled).toBe(true);
    fireEvent.click(screen.getByTitle("Monitor mode"));
    fireEvent.click(screen.getByRole("option", { name: "Polling" }));
    await waitFor(() => expect(field("Poll interval").disabled).toBe(false));
    fireEvent.change(field("Poll interval"), { target: { value: "99999999" } });
    fireEvent.blur(field("Poll interval"));
    await waitFor(() => expect(sent()).toHaveLength(2));
    expect(sent()[1]).toEqual({ ...defaultSettings, monitor_mode: "polling", poll_interval_ms: 300000 });
    fireEvent.click(screen.getByTitle("Monitor mode"));
    fireEvent.click(screen.getByRole("option", { name: "Polling" }));
    await waitFor(() => expect(sent()).toHaveLength(3));
  });

  it("sends a second change only once the first is answered, carrying both", async () => {
    await open(scenarioCommands());
    const first = backend.hold("set_connection_settings");
    fireEvent.change(field("Connect retries"), { target: { value: "10" } });
    fireEvent.blur(field("Connect retries"));
    await first.arrived;
    fireEvent.change(field("Connect timeout"), { target: { value: "45" } });
    fireEvent.blur(field("Connect timeout"));
    await act(async () => {});
    expect(sent()).toHaveLength(1);
    first.release();
    await waitFor(() => expect(sent()).toHaveLength(2));
    expect(sent()[1]).toEqual({ ...defaultSettings, connect_retries: 10, connect_timeout_secs: 45 });
  });

  it("keeps the typed text when the back end refuses, while the store keeps its record", async () => {
    const { app } = await open({ ...scenarioCommands(), set_connection_settings: () => Promise.reject("database is locked") });
    fireEvent.change(field("Connect retries"), { target: { value: "9" } });
    fireEvent.blur(field("Connect retries"));
    await waitFor(() => expect(console.error).toHaveBeenCalledWith("setConnectionSettings failed", "database is locked"));
    expect(field("Connect retries").value).toBe("9");
    expect(app.getState().connectionSettings).toEqual(defaultSettings);
  });

  it("shows the spinner until the settings arrive", () => {
    backend = installFakeBackend(scenarioCommands());
    renderWithStores(<SettingsDialog onClose={onClose} />);
    expect([...document.querySelectorAll(".setting-card .braille-label")].map((l) => l.textContent)).toEqual(["loading…", "loading…"]);
    expect(screen.queryByLabelText("Connect timeout")).toBeNull();
  });

  it("shows the back end's failure in place of both cards' fields", async () => {
    await open(scenarioCommands({ settings: { error: "database is locked" } }));
    const shown = [...document.querySelectorAll(".setting-card .red")].map((e) => e.textContent);
    expect(shown).toEqual(["✗ database is locked", "✗ database is locked"]);
  });

  it("shows the stored record of today's back end", async () => {
    await open(todaysBackendCommands());
    expect(document.querySelector(".setting-card .red")).toBeNull();
    expect(["Connect timeout", "Request timeout", "Session timeout", "Connect retries"].map((l) => field(l).value)).toEqual([
      "20",
      "60",
      "60",
      "3",
    ]);
  });
});

describe("preferences", () => {
  it("applies, stores and shows a chosen accent at once", async () => {
    await open(scenarioCommands());
    const cyan = screen.getByRole("button", { name: "accent color: Cyan" });
    fireEvent.click(cyan);
    expect(localStorage.getItem("qm.accent")).toBe("cyan");
    expect(document.documentElement.style.getPropertyValue("--green")).toBe("#56d4dd");
    expect([cyan.getAttribute("aria-pressed"), cyan.className]).toEqual(["true", "accent-swatch active"]);
    expect(screen.getAllByRole("button", { pressed: true })).toHaveLength(1);
  });

  it("binds auto browse to its stored flag", async () => {
    const { app } = await open(scenarioCommands());
    fireEvent.click(screen.getByLabelText("Auto browse on connect"));
    expect([app.getState().autoBrowseOnConnect, localStorage.getItem("qm.autoBrowse")]).toEqual([true, "1"]);
  });
});

describe("frame and about", () => {
  it("opens on the About tab with the build, and the footer link opens the maker's site", async () => {
    await open(scenarioCommands(), "about");
    expect(document.querySelector(".settings-modal")!.className).toBe("settings-modal settings-modal--about");
    await waitFor(() =>
      expect([...document.querySelectorAll(".about-row")].map((r) => r.textContent)).toEqual([
        "Version0.2",
        "Commita1b2c3d",
        "Identifiercom.vorlandindustries.quillmarden",
        "Warrantyvoid if inspected, repaired, or believed in",
      ]),
    );
    fireEvent.click(document.querySelector(".about-footer-link")!);
    expect(backend.callsOf("open_in_browser")).toEqual([{ url: "https://vorlandindustries.com/" }]);
  });

  it("switches tabs, closes only through its close button", async () => {
    await open(scenarioCommands());
    expect(document.querySelector(".settings-content-title")!.textContent).toBe("General");
    fireEvent.click(screen.getByRole("button", { name: "About" }));
    expect(document.querySelector(".settings-nav-item.active")!.textContent).toBe("About");
    fireEvent.mouseDown(document.querySelector(".settings-overlay")!);
    fireEvent.click(document.querySelector(".settings-overlay")!);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("opens despite a remembered size of null and keeps its row placeholders when the info fails", async () => {
    localStorage.setItem("qm.dialogSize.settings", "null");
    await open({ ...scenarioCommands({ failures: { get_app_info: "boom" } }) }, "about");
    expect(document.querySelector<HTMLElement>(".settings-modal")!.style.width).toBe("");
    expect(document.querySelector(".about-row-value")!.textContent).toBe("…");
  });
});
