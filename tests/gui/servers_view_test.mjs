// GUI test of the servers view in the real program against the OPC UA test peer: a connection is added through
// the connection dialog (server search, a SignAndEncrypt endpoint, a user name), shows connected in the table, is
// disconnected and removed. Keeps a screenshot of the view with the connection in it.
// Usage: node servers_view_test.mjs PATH_TO_PROGRAM SCREENSHOT_PATH (inside with_display.sh).
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startPeer } from "../peer/peer_process.mjs";
import { keepScreenshot, programEnvironment, waitForPageReady } from "./peer_page.mjs";
import { cleanUpOnSignals } from "./processes.mjs";
import { openSession, startDriver, waitFor } from "./webdriver.mjs";

const [program, screenshotPath] = process.argv.slice(2);
assert.ok(program && screenshotPath, "usage: servers_view_test.mjs PROGRAM SCREENSHOT_PATH");
const here = dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(join(tmpdir(), "qm-gui-servers-"));
const environment = programEnvironment(work);
const SECURE_POLICY = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
const PEER_NAME = "Quill Marden test peer";

let driver = null;
let session = null;
const peer = startPeer({ pki: join(work, "peer-pki"), extraArguments: ["--user", "operator:operator-pass"] });
const cleanUp = async () => {
  if (driver) await driver.stop();
  await peer.stop();
  rmSync(work, { recursive: true, force: true });
};
cleanUpOnSignals(cleanUp);

// The element the page shows for a CSS selector, once it is there.
const element = (css) => waitFor(`"${css}"`, () => session.find(css));
const click = async (css) => session.click(await element(css));
// The servers view's section: the other views keep their own empty states in the page.
const SERVERS = `[data-view="servers"]`;
// The texts of all elements matching a selector, in page order.
const texts = (css) => session.script(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, [css]);
// Clicks the result entry (a button of a result list) whose name is `name`.
const clickResult = (name) =>
  waitFor(`the result "${name}"`, () =>
    session.script(
      `const item = [...document.querySelectorAll(".modal .result-item")].find((e) => e.querySelector(".r-name")?.textContent === arguments[0]);
       item?.click();
       return item !== undefined;`,
      [name],
    ),
  );
const rowBadge = () => session.script(`return document.querySelector("tr.draggable-row .badge")?.textContent ?? null`);

let failed = false;
try {
  const { endpointUrl } = await peer.ready;
  driver = await startDriver(environment);
  session = await openSession(driver, program, ["--automation"], { timeLimitSeconds: 200 });
  await waitForPageReady(session);

  // a fresh data folder: the empty state offers the first connection
  assert.deepEqual(await texts(`${SERVERS} .empty-state .title`), ["no servers configured"]);
  await click(`${SERVERS} .empty-state .btn-primary`);
  assert.deepEqual(await texts(".modal-title"), ["new connection"]);

  const url = await element('.modal input[placeholder="opc.tcp://host:4840/"]');
  await session.type(url, "\uE009a\uE009\uE017"); // Ctrl+A, then Delete: empty the prefilled "opc.tcp://"
  await session.type(url, `${endpointUrl}\uE007`); // Enter searches
  await clickResult(PEER_NAME);
  await clickResult(`${SECURE_POLICY} / SignAndEncrypt`);
  await session.type(await element('.modal input[placeholder="My Server"]'), "peer under test");
  await session.type(await element('.modal input[placeholder="(anonymous)"]'), "operator");
  await session.type(await element('.modal input[type="password"]'), "operator-pass");
  await click('.modal-foot button[aria-label="save"]');

  await waitFor("the dialog to close", async () => (await texts(".modal")).length === 0, 60000);
  await waitFor("the connection to show connected", async () => (await rowBadge()) === "● connected");
  const stored = await session.asyncScript(`const done = arguments[arguments.length - 1];
    window.__QM_IPC__.invoke("list_connections", {}).then(done, (error) => done({ error }));`);
  assert.equal(stored.length, 1);
  assert.deepEqual(
    [stored[0].url, stored[0].security_policy, stored[0].username, stored[0].has_password],
    [stored[0].endpoint_url, SECURE_POLICY, "operator", true],
  );
  // the peer offers Sign before SignAndEncrypt on one URL: the picked mode is the one opened
  assert.equal(stored[0].security_mode, "SignAndEncrypt");
  const row = await session.script(`const tr = document.querySelector("tr.draggable-row");
    return [tr.querySelector(".cell-name").textContent, tr.querySelector(".cell-id").textContent]`);
  assert.deepEqual(row, ["peer under test", stored[0].endpoint_url]);

  keepScreenshot(screenshotPath);

  await click('tr.draggable-row button[aria-label="disconnect"]');
  await waitFor("the connection to show disconnected", async () => (await rowBadge()) === "○ disconnected");
  await click('tr.draggable-row button[aria-label="remove"]');
  await waitFor("the empty state again", async () => (await texts(`${SERVERS} .empty-state .title`)).length === 1);
  assert.deepEqual(await texts(".view-body > .red"), []);
  console.log("ok - a connection added through the dialog, connected, disconnected and removed");
  await session.close();
  session = null;
} catch (error) {
  failed = true;
  console.log(`not ok - ${error.stack ?? error}`);
} finally {
  await cleanUp();
}
process.exit(failed ? 1 : 0);
