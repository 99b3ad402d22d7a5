import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { SettingsDialog } from "../components/SettingsDialog";
import { installFakeBackend, todaysBackendCommands, type FakeBackend } from "../test/fakeBackend";
import { flush, renderWithStores } from "../test/renderWithStores";
import { FullValueDialog } from "./browser/FullValueDialog";
import { MonitorPicker } from "./browser/MonitorPicker";
import { NewGroupDialog } from "./monitors/GroupDialogs";
import { ConnectionDialog } from "./servers/ConnectionDialog";

let backend: FakeBackend;
beforeEach(() => {
  backend = installFakeBackend(todaysBackendCommands());
});
afterEach(() => {
  cleanup();
  backend.uninstall();
});

const monitor = { id: "m1", connection_id: "c1", name: "line-1" };

// every dialog is a modal dialog named by its title; only the value dialog closes on Escape, none on an outside click
it.each<[string, boolean, (close: () => void) => ReactElement]>([
  ["value \u00B7 Temperature", true, (close) => <FullValueDialog name="Temperature" value={21.5} onClose={close} />],
  [
    "add to monitor",
    false,
    (close) => <MonitorPicker monitors={[monitor]} activeMonitorId="m1" savingInto={null} onPick={() => {}} onCancel={close} />,
  ],
  ["new connection", false, (close) => <ConnectionDialog onClose={close} />],
  ["Settings", false, (close) => <SettingsDialog onClose={close} />],
  [
    "new monitor group",
    false,
    (close) => <NewGroupDialog name="" creating={false} error={null} onName={() => {}} onCreate={() => {}} onCancel={close} />,
  ],
])("%s: a modal dialog; closes on Escape: %s", async (name, closesOnEscape, dialog) => {
  const close = vi.fn();
  renderWithStores(dialog(close));
  await act(flush);
  const box = screen.getByRole("dialog", { name });
  expect(box.getAttribute("aria-modal")).toBe("true");

  fireEvent.click(box.parentElement!);
  fireEvent.keyDown(document, { key: "Escape" });
  expect(close).toHaveBeenCalledTimes(closesOnEscape ? 1 : 0);
});
