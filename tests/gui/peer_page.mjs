// The real program's page against the OPC UA test peer, for GUI tests of one view: starts the peer and the
// program (through WebKitWebDriver, in a fresh data folder), opens a None connection to the peer through the
// page's own bridge and makes it the active one. Every process and folder it starts goes with stop().
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { startPeer } from "../peer/peer_process.mjs";
import { cleanUpOnSignals, noUpdateServer } from "./processes.mjs";
import { openSession, startDriver, waitFor } from "./webdriver.mjs";

const NO_SECURITY = "http://opcfoundation.org/UA/SecurityPolicy#None";

// The environment of the program under test: its data in `work`, automation allowed, no update server reached.
export const programEnvironment = (work) => ({
  ...process.env,
  ...noUpdateServer,
  XDG_DATA_HOME: join(work, "data"),
  QM_ALLOW_AUTOMATION: "1",
});

// Ends the program's session, the driver and the peer, and removes `work`; `started()` gives what is running.
export const stopperOf = (work, started) => async () => {
  const { session, driver, peer } = started();
  if (session) await session.close().catch((error) => console.log(`closing the session: ${error.message}`));
  if (driver) await driver.stop();
  await peer.stop();
  rmSync(work, { recursive: true, force: true });
};

// WebDriver keys: Ctrl+A and Delete empty a field; Enter.
export const CLEAR_FIELD = "\uE009a\uE009\uE017";
export const ENTER = "\uE007";

// A new monitor named `name` holding the nodes given as [node id, data type], each named after its id's last part.
export async function saveNodesInMonitor(page, connection, name, nodes) {
  const connId = connection.id;
  const monitor = await page.invoke("create_monitor", { connId, name });
  for (const [nodeId, dataType] of nodes) {
    const shown = nodeId.slice(nodeId.lastIndexOf(".") + 1);
    await page.invoke("save_node", { connId, monitorId: monitor.id, nodeId, browseName: `2:${shown}`, displayName: shown, dataType });
  }
}

// A JSON text read with every integer exact: those of 16 digits or more that a double cannot hold become BigInt.
export function parseExactJson(text) {
  const tagged = text.replace(/"(?:[^"\\]|\\.)*"|(?<![.\d])-?\d{16,}(?![.eE\d])/g, (token) =>
    token.startsWith('"') || Number.isSafeInteger(Number(token)) ? token : `{"$exactInteger":"${token}"}`,
  );
  return JSON.parse(tagged, (_key, value) =>
    typeof value?.$exactInteger === "string" ? BigInt(value.$exactInteger) : value,
  );
}

// A back-end command through the page's bridge; its error's text is thrown. A reply that the shell hands over as
// JSON text (it holds an integer a double cannot hold) is read with every digit.
export async function invokeThroughBridge(session, command, args = {}) {
  const reply = await session.asyncScript(
    `const done = arguments[arguments.length - 1];
     const ipc = window.__QM_IPC__;
     ipc.invoke(arguments[0], arguments[1]).then(
       (value) => done(ipc.JsonText && value instanceof ipc.JsonText ? { text: value.text } : { value: value ?? null }),
       (error) => done({ error: String(error?.message ?? error) }));`,
    [command, args],
  );
  if ("error" in reply) throw new Error(`${command}: ${reply.error}`);
  return "text" in reply ? parseExactJson(reply.text) : reply.value;
}

// Waits until the page has loaded and shown the back end's application info.
export const waitForPageReady = (session, timeoutMs) =>
  waitFor("the page to be ready", async () =>
    (await session.script(`return document.querySelector("#app-info")?.dataset.state ?? null`)) === "ready", timeoutMs);

// The page loaded anew, so that it lists what the bridge changed behind its back.
export async function reloadPage(session) {
  // the mark goes with the old document: the page found ready is the new one
  await session.script("window.qmOldDocument = true; location.reload()");
  await waitFor("the old document to go", async () => (await session.script("return window.qmOldDocument ?? false")) === false);
  await waitForPageReady(session);
}

// Makes the connection the active one through the sidebar, then shows `view` through the navigation.
export async function activateView(session, connectionName, view) {
  await waitFor(`"${connectionName}" in the sidebar`, () =>
    session.script(
      `const item = [...document.querySelectorAll(".conn-item")].find((e) => e.querySelector(".conn-name")?.textContent === arguments[0]);
       item?.click();
       return item !== undefined;`,
      [connectionName],
    ),
  );
  await waitFor(`the ${view} view`, () =>
    session.script(
      `const item = [...document.querySelectorAll(".nav .nav-item")].find((e) => e.textContent.endsWith(arguments[0]));
       item?.click();
       return item?.classList.contains("active") ?? false;`,
      [view],
    ),
  );
}

// A screenshot of the whole display.
export function keepScreenshot(path) {
  mkdirSync(dirname(path), { recursive: true });
  execFileSync("import", ["-window", "root", path]);
  console.log(`screenshot: ${path}`);
}

async function openPeerPage(name, connectionName) {
  const work = mkdtempSync(join(tmpdir(), `qm-gui-${name}-`));
  const environment = programEnvironment(work);
  let peer = startPeer({ pki: join(work, "peer-pki") });
  let peerPort = 0;
  let driver = null;
  let session = null;
  const stopOnce = stopperOf(work, () => ({ session, driver, peer }));
  const stop = async () => {
    await stopOnce();
    session = null;
    driver = null;
  };
  cleanUpOnSignals(stop);

  const pageReady = () => waitForPageReady(session);

  const page = {
    stop,
    session: () => session,
    // The element the page shows for a CSS selector, once it is there.
    element: (css, timeoutMs) => waitFor(`"${css}"`, () => session.find(css), timeoutMs),
    click: async (css) => session.click(await page.element(css)),
    // The texts of all elements matching a selector, in page order.
    texts: (css) => session.script(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, [css]),
    // A back-end command through the page's bridge; its error's text is thrown.
    invoke: (command, args = {}) => invokeThroughBridge(session, command, args),
    // The page loaded anew, so that it lists what the bridge changed behind its back.
    reload: () => reloadPage(session),
    // Makes the connection the active one through the sidebar, then shows `view` through the navigation.
    activate: (connection, view) => activateView(session, connection.name, view),
    screenshot: keepScreenshot,
    // The peer goes away (an orderly stop), and comes back on the same port with the same certificate folder.
    stopPeer: () => peer.stop(),
    startPeerAgain: async () => {
      peer = startPeer({ pki: join(work, "peer-pki"), port: peerPort });
      await peer.ready;
    },
  };

  try {
    const { endpointUrl } = await peer.ready;
    peerPort = Number(new URL(endpointUrl.replace(/^opc\.tcp:/, "http:")).port);
    driver = await startDriver(environment);
    session = await openSession(driver, process.argv[2], ["--automation"], { timeLimitSeconds: 200 });
    await pageReady();
    const connection = await page.invoke("connect", {
      name: connectionName,
      url: endpointUrl,
      endpointUrl,
      securityPolicy: NO_SECURITY,
      username: "",
      password: "",
    });
    assert.equal(connection.connected, true, `the connection: ${connection.status}`);
    return { page, connection, endpointUrl };
  } catch (error) {
    await stop();
    throw error;
  }
}

// Runs `body(page, connection)` with the connection active in `view` ("Browser", "Monitors"), reports "ok - "
// followed by what `body` gives back or "not ok" with the failure, stops everything and exits with 0 or 1.
// `beforeLoad(page, connection)` sets up through the bridge what the page is to find when it loads; the connection
// is named `connectionName`.
export async function runPeerPageTest(name, view, body, beforeLoad = async () => {}, connectionName = "peer under test") {
  let page = null;
  let failed = false;
  try {
    const opened = await openPeerPage(name, connectionName);
    page = opened.page;
    await beforeLoad(page, opened.connection);
    // the page started before the connection was opened through its bridge: loaded anew, it lists it
    await page.reload();
    await page.activate(opened.connection, view);
    console.log(`ok - ${await body(page, opened.connection)}`);
  } catch (error) {
    failed = true;
    console.log(`not ok - ${error.stack ?? error}`);
  } finally {
    await page?.stop();
  }
  process.exit(failed ? 1 : 0);
}
