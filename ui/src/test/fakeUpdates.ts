// Update fixtures for page tests: check replies for every status, and the two
// update commands with an install whose outcome the test decides.

import type { UpdateInfo } from "../api/types";
import { sampleUpdateInfo, type CommandTable } from "./fakeBackend";

/** A check reply; "update-available" for 0.3.0 with notes, a date, a page and three assets unless replaced. */
export function updateInfo(fields: Partial<UpdateInfo> = {}): UpdateInfo {
  return {
    current_version: "0.2.0",
    latest_version: "0.3.0",
    has_update: true,
    status: "update-available",
    notes: "Faster browsing.\n<b>not bold</b>",
    published_at: "2026-03-05T10:00:00Z",
    release_url: "https://updates.example.test/releases/v0.3.0",
    assets: [
      { name: "QuillMarden_0.3.0_x64.msi", url: "https://updates.example.test/a/app.msi", size: 24117248 },
      { name: "checksums.txt", url: "https://updates.example.test/a/checksums.txt", size: 900 },
      { name: "source.zip", url: "https://updates.example.test/a/source.zip", size: null },
    ],
    error: null,
    ...fields,
  };
}

/** The replies of a check that found nothing to install. */
export const upToDate: UpdateInfo = { ...sampleUpdateInfo };
export const noReleases = updateInfo({ ...upToDate, latest_version: null, status: "no-releases" });
export const offline = updateInfo({
  ...noReleases,
  status: "offline",
  error: "could not reach the update server: Could not resolve host: updates.example.test",
});

/**
 * check_for_updates answering the given replies in turn (the last one again
 * once they are used up), and install_update pending until the test settles it
 * with `finishInstall` / `failInstall`.
 */
export function updateCommands(...checks: UpdateInfo[]) {
  let next = 0;
  let settle: { resolve: (value: null) => void; reject: (text: string) => void } | undefined;
  const commands: CommandTable = {
    check_for_updates: () => checks[Math.min(next++, checks.length - 1)] ?? upToDate,
    install_update: () =>
      new Promise((resolve, reject) => {
        settle = { resolve, reject };
      }),
  };
  return {
    commands,
    finishInstall: () => settle?.resolve(null),
    failInstall: (text: string) => settle?.reject(text),
  };
}
