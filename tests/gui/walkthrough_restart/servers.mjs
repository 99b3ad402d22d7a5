// The servers view and the connection dialog as the user works them: adding connections, groups, pins, dragging
// a connection into a group, and reading the table back.
import { waitFor } from "../webdriver.mjs";
import { CLEAR, ENTER } from "./page.mjs";
import { mouseDrag, screenPoint } from "./window.mjs";

const SERVERS = `[data-view="servers"]`;
export const PEER_NAME = "Quill Marden test peer";
export const NONE_POLICY = "http://opcfoundation.org/UA/SecurityPolicy#None";
export const SECURE_POLICY = "http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss";

// Opens the connection dialog, finds the peer at `endpointUrl`, picks the endpoint and fills in the name and,
// on a secure endpoint, the user name and password. Leaves the dialog open, ready to save.
export async function fillNewConnection(page, { endpointUrl, name, policy, mode, username = "", password = "" }) {
  await page.click(`${SERVERS} .view-header button[aria-label="new connection"]`);
  await page.textsBecome(".modal-title", ["new connection"]);
  await page.type('.modal input[placeholder="opc.tcp://host:4840/"]', `${CLEAR}${endpointUrl}${ENTER}`);
  await page.clickText(".modal .result-item", PEER_NAME, ".r-name");
  await page.clickText(".modal .result-item", `${policy} / ${mode}`, ".r-name");
  await page.type('.modal input[placeholder="My Server"]', name);
  if (username !== "") await page.type('.modal input[placeholder="(anonymous)"]', username);
  if (password !== "") await page.type('.modal input[type="password"]', password);
}

export const saveConnection = (page) => page.click('.modal-foot button[aria-label="save"]');

export const dialogClosed = (page, timeoutMs = 60000) =>
  waitFor("the connection dialog to close", async () => (await page.texts(".modal")).length === 0, timeoutMs);

export async function addConnection(page, connection) {
  await fillNewConnection(page, connection);
  await saveConnection(page);
  await dialogClosed(page);
}

export async function createGroup(page, name) {
  await page.click(`${SERVERS} button[aria-label="new group"]`);
  await page.type(`${SERVERS} .group-add-row input`, `${name}${ENTER}`);
  await page.clickText(`${SERVERS} .group-header`, name); // shown once the list is loaded again
}

// A double-click on the group's name opens its rename input; Enter commits.
export async function renameGroup(page, oldName, newName) {
  await waitFor(`the group "${oldName}"`, () =>
    page.session.script(
      `const name = [...document.querySelectorAll(arguments[0] + " .group-header")].find((e) => e.textContent === arguments[1]);
       name?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
       return name !== undefined;`,
      [SERVERS, oldName],
    ),
  );
  await page.type(`${SERVERS} .group-rename-input`, `${CLEAR}${newName}${ENTER}`);
  await waitFor(`the group "${newName}"`, async () => (await page.texts(`${SERVERS} .group-header`)).includes(newName));
}

// Drags the connection's row by its handle onto the group's section header with the mouse.
export async function moveToGroup(page, connectionName, group) {
  const areas = await waitFor(`the row "${connectionName}" and the group "${group}"`, () =>
    page.session.script(
      `const [servers, name, group] = arguments;
       const area = (element) => element && JSON.parse(JSON.stringify(element.getBoundingClientRect()));
       const row = [...document.querySelectorAll(servers + " tr.draggable-row")]
         .find((r) => r.querySelector(".cell-name")?.textContent === name);
       const header = [...document.querySelectorAll(servers + " .group-header")].find((e) => e.textContent === group);
       return row && header ? { handle: area(row.querySelector(".drag-handle-cell")), header: area(header) } : null;`,
      [SERVERS, connectionName, group],
    ),
  );
  await mouseDrag(screenPoint(areas.handle), screenPoint(areas.header));
  await waitFor(`"${connectionName}" in "${group}"`, async () =>
    (await serversTable(page)).find((section) => section.group === group)?.rows.some((row) => row.name === connectionName),
  );
}

// Clicks the button of the connection's row whose label is `action` ("pin", "connect", …).
const rowAction = (page, connectionName, action) =>
  waitFor(`"${action}" of "${connectionName}"`, () =>
    page.session.script(
      `const row = [...document.querySelectorAll(arguments[0] + " tr.draggable-row")]
         .find((r) => r.querySelector(".cell-name")?.textContent === arguments[1]);
       const button = row?.querySelector('button[aria-label="' + arguments[2] + '"]');
       button?.click();
       return Boolean(button);`,
      [SERVERS, connectionName, action],
    ),
  );

export async function pin(page, connectionName) {
  await rowAction(page, connectionName, "pin");
  await waitFor(`"${connectionName}" pinned`, async () =>
    (await rowOf(page, connectionName))?.pin === "unpin");
}

export const connectRow = (page, connectionName) => rowAction(page, connectionName, "connect");

// The table as shown: one entry per section, in order, with its count and its rows.
export async function serversTable(page) {
  const rows = await page.session.script(
    `return [...document.querySelectorAll(arguments[0] + " table tbody tr")].map((tr) => {
       const text = (css) => tr.querySelector(css)?.textContent ?? null;
       if (tr.classList.contains("group-header-row")) return { group: text(".group-header"), count: Number(text(".group-count")) };
       if (!tr.classList.contains("draggable-row")) return { empty: true };
       return { name: text(".cell-name"), url: text(".cell-id"), status: text(".badge"),
                pin: tr.querySelector('button[aria-label="pin"], button[aria-label="unpin"]')?.getAttribute("aria-label") };
     });`,
    [SERVERS],
  );
  const sections = [];
  for (const row of rows) {
    if ("group" in row) sections.push({ ...row, rows: [] });
    else if (!row.empty) sections[sections.length - 1].rows.push(row);
  }
  return sections;
}

export async function rowOf(page, connectionName) {
  for (const section of await serversTable(page)) {
    const row = section.rows.find((candidate) => candidate.name === connectionName);
    if (row) return row;
  }
  return null;
}

// Waits until the connection's status badge reads `status` ("● connected", "○ disconnected").
export const statusBecomes = (page, connectionName, status, timeoutMs = 60000) =>
  waitFor(`"${connectionName}" to show ${status}`, async () => (await rowOf(page, connectionName))?.status === status, timeoutMs);
