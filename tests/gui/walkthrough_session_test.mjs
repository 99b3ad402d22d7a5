// Walk-through of one working session in the real program, driven only through its page as a user does, against
// the OPC UA test peer: from an empty data folder, a connection made through the dialog on a SignAndEncrypt
// endpoint with a user name; browsing, reading and an array of structures; a monitor made on the page, its rows
// live by subscription and then by polling; a write from the inline editor; a snapshot captured, changed and
// uploaded; disconnect and reconnect; the server killed and started again; the update check offline; the
// connection renamed and removed. Screenshots of the views go to the artifacts folder.
// Usage: node walkthrough_session_test.mjs PATH_TO_PROGRAM ARTIFACTS_FOLDER (inside with_display.sh).
import assert from "node:assert/strict";
import { join } from "node:path";
import { waitForPageReady } from "./peer_page.mjs";
import { waitFor } from "./webdriver.mjs";
import { runSteps } from "./walkthrough/steps.mjs";
import { startWorld } from "./walkthrough/session_world.mjs";
import { KEYS, userOf } from "./walkthrough/user.mjs";

const [program, artifacts] = process.argv.slice(2);
assert.ok(program && artifacts, "usage: walkthrough_session_test.mjs PROGRAM ARTIFACTS_FOLDER");

const USER = { name: "operator", password: "operator-pass" };
const CONNECTION = "Line peer";
const RENAMED = "Line peer (hall 2)";
const MONITOR = "Line 1";
const POLICY = "Aes256_Sha256_RsaPss";
const COUNTER = "ns=2;s=Dynamic.Counter";
const INT32 = "ns=2;s=Scalars.Int32";
const DOUBLE = "ns=2;s=Scalars.Double";
const MONITORED = [COUNTER, INT32, DOUBLE];
const POINTS = "ns=2;s=Structures.PointArray";
const SERVERS = `[data-view="servers"]`;
const BROWSER = `[data-view="browser"]`;
const MONITORS = `[data-view="monitors"]`;
const COLUMN = { start: 0, value: 4, snapshot: 5 };
// the page waits for a new session within the connect time-out of 20 s; the peer restarts in 2-4 s
const CONNECTING_MS = 45000;

const world = await startWorld(program);
const { session, peer, endpointUrl } = world;
const user = userOf(session);
const screenshot = (view) => user.screenshot(join(artifacts, `walkthrough-${view}.png`));
let connectionId = null;

// ---- what the page shows ----

const sidebarEntries = () =>
  session.script(
    `return [...document.querySelectorAll(".sidebar .conn-item")].map((item) => ({
       name: item.querySelector(".conn-name").textContent,
       connected: item.querySelector(".status-dot").classList.contains("on") }));`,
  );
// The servers table's rows: [status, name, url].
const serverRows = () =>
  session.script(
    `return [...document.querySelectorAll(arguments[0] + " tr[data-connection-id]")].map((row) =>
       [row.cells[2].textContent, row.querySelector(".cell-name").textContent, row.querySelector(".cell-id").textContent]);`,
    [SERVERS],
  );
const detail = () =>
  session.script(
    `const pane = document.querySelector(arguments[0] + " .detail-pane");
     const text = (css) => pane.querySelector(css)?.textContent ?? null;
     const pairs = (row, key, value) => Object.fromEntries([...pane.querySelectorAll(row)].map((e) =>
       [e.querySelector(key).textContent, e.querySelector(value).textContent]));
     return { heading: text("h2"), value: text(".value-text"), loading: pane.querySelector(".detail.loading") !== null,
              cells: pairs(".detail-cell", ".detail-key", ".detail-val"),
              attributes: pairs(".attr-row", ".attr-name", ".attr-val"),
              fields: [...pane.querySelectorAll(".decoded-field")].map((f) =>
                [f.querySelector(".decoded-field-name").textContent, f.querySelector(".decoded-field-val").textContent]),
              error: text(".red") };`,
    [BROWSER],
  );
const detailOf = (heading) =>
  waitFor(`the details of ${heading}`, async () => {
    const shown = await detail();
    return shown.heading === heading && !shown.loading ? shown : null;
  });
// The cells of a node's row in the monitors view, by column; null while it has none.
const monitorRow = (nodeId) =>
  session.script(
    `const row = [...document.querySelectorAll(arguments[0] + " tr[data-row-id]")]
       .find((r) => r.querySelector(".cell-id").textContent === arguments[1]);
     return row ? { start: row.cells[0].querySelector("button").getAttribute("aria-label"),
                    value: row.cells[4].textContent, snapshot: row.cells[5].textContent } : null;`,
    [MONITORS, nodeId],
  );
const valueOf = async (nodeId) => (await monitorRow(nodeId))?.value;
// Two different numbers in a row in the counter's cell: its values arrive.
async function counterMoves(what, timeoutMs = 20000) {
  const first = await waitFor(`a value of the counter ${what}`, async () => {
    const value = Number(await valueOf(COUNTER));
    return Number.isInteger(value) ? { value } : null;
  }, timeoutMs);
  const next = await waitFor(`the counter to change ${what} (it showed ${first.value})`, async () => {
    const value = Number(await valueOf(COUNTER));
    return Number.isInteger(value) && value !== first.value ? { value } : null;
  }, timeoutMs);
  return [first.value, next.value];
}
// The monitors view's header: its counts and monitor (a captured snapshot's time left out), and the mode's badge.
const header = async () => {
  const [path, mode] = await user.texts(`${MONITORS} .view-header .path, ${MONITORS} .view-header .method-badge`);
  return [path.split(" ·  ")[0], mode];
};

// ---- acting on the page ----

// Clicks a node's tree row ("select"), or its twist when that shows "+" ("open").
const clickTreeRow = async (nodeId, action = "select") => {
  const target = await waitFor(`the tree row of ${nodeId}`, () =>
    session.script(
      `const row = [...document.querySelectorAll(arguments[0] + " .tree-row")].find((r) => r.title === arguments[1]);
       if (!row) return null;
       const twist = row.querySelector(".tree-twist");
       return arguments[2] === "select" ? row.querySelector(".tree-name") : twist.textContent === "+" ? twist : null;`,
      [BROWSER, nodeId, action],
    ),
  );
  await session.click(target);
};
// Clicks `css` inside a cell of a node's monitors row.
const clickInRow = async (nodeId, column, css) => {
  const target = await waitFor(`${css} in the row of ${nodeId}`, () =>
    session.script(
      `const row = [...document.querySelectorAll(arguments[0] + " tr[data-row-id]")]
         .find((r) => r.querySelector(".cell-id").textContent === arguments[1]);
       return row?.cells[arguments[2]].querySelector(arguments[3]) ?? null;`,
      [MONITORS, nodeId, column, css],
    ),
  );
  await session.click(target);
};
const openSettings = () => user.click(`.sidebar button[aria-label="Settings"]`);
const closeSettings = async () => {
  await user.click(`.settings-modal button[aria-label="close"]`);
  await user.waitForTexts("the settings dialog to close", ".settings-modal", (texts) => texts.length === 0);
};
// Types a whole number into the settings field with that label; leaving it with Enter commits it. The page sends
// each change as the whole record it holds, so a second change sent before the first one's reply would carry the
// first field's old value again: the change is waited for until the program holds it.
const setNumberSetting = async (label, field, value) => {
  const input = await waitFor(`the field "${label}"`, () =>
    session.script(
      `return [...document.querySelectorAll(".settings-modal .setting-field")]
         .find((f) => f.querySelector("label")?.textContent === arguments[0])?.querySelector("input:not([disabled])") ?? null;`,
      [label],
    ),
  );
  await session.type(input, `${KEYS.selectAllAndDelete}${value}${KEYS.enter}`);
  await waitFor(`${field} ${value} to be stored`, async () => (await user.invoke("get_connection_settings"))[field] === value);
};
const setMonitorMode = async (label) => {
  await user.click(`.settings-modal .select[title="Monitor mode"]`);
  await user.click(".select-menu .select-option", label);
  await user.waitForTexts(`the mode ${label}`, ".settings-modal .select-label", (t) => t.includes(label));
};
const serverRowButton = (label) => user.click(`${SERVERS} tr[data-connection-id] button[aria-label="${label}"]`);
const readBehindPage = async (nodeId) => (await user.invoke("read_node", { connId: connectionId, nodeId })).value;

// ---- the steps ----

const steps = [
  ["start on an empty data folder: no connection", async () => {
    await waitForPageReady(session);
    await user.waitForTexts("the empty servers view", `${SERVERS} .empty-state .title`, (t) => t[0] === "no servers configured");
    assert.deepEqual(await user.texts(".nav .nav-item.active"), ["▚Servers"]);
    assert.deepEqual(await user.texts(`${SERVERS} .view-header .path`), ["0 configured"]);
    assert.deepEqual(await user.texts(".sidebar .empty-hint"), ["no connections yet"]);
    assert.deepEqual(await sidebarEntries(), []);
  }],

  ["add a SignAndEncrypt connection with a user name through the dialog", async () => {
    await user.click(`${SERVERS} button[aria-label="new connection"]`);
    await user.typeInto(`.modal input[placeholder="My Server"]`, CONNECTION);
    await user.typeInto(`.modal input[placeholder="opc.tcp://host:4840/"]`, endpointUrl);
    await user.click(`.modal button[aria-label="find servers"]`);
    await user.click(".modal .result-item", { startsWith: "Quill Marden test peer" });
    const wanted = { startsWith: `http://opcfoundation.org/UA/SecurityPolicy#${POLICY} / SignAndEncrypt` };
    await user.click(".modal .result-item", wanted);
    // the server picked and the endpoint picked are both marked
    await user.waitForTexts("the endpoint to be chosen", ".modal .result-item.selected .r-name", (t) =>
      t.some((text) => text.endsWith(`${POLICY} / SignAndEncrypt`)));
    await user.typeInto(`.modal input[placeholder="(anonymous)"]`, USER.name);
    await user.typeInto(`.modal input[type="password"]`, USER.password);
    screenshot("connection-dialog");
    await user.click(`.modal button[aria-label="save"]`);
    await user.waitForTexts("the dialog to close", ".modal", (t) => t.length === 0, CONNECTING_MS);
    const entries = await waitFor("the connection in the sidebar", async () => {
      const listed = await sidebarEntries();
      return listed.length === 1 ? listed : null;
    });
    assert.deepEqual(entries, [{ name: CONNECTION, connected: true }]);
    await user.openView("Servers");
    assert.deepEqual(await serverRows(), [["● connected", CONNECTION, endpointUrl]]);
    screenshot("servers");
    // the security is not shown in the lists: the stored connection holds it
    const [stored] = await user.invoke("list_connections");
    connectionId = stored.id;
    assert.deepEqual(
      [stored.security_policy.split("#").pop(), stored.security_mode, stored.username, stored.has_password],
      [POLICY, "SignAndEncrypt", USER.name, true],
    );
    return `${stored.security_policy.split("#").pop()} / ${stored.security_mode}`;
  }],

  ["browse, read a variable, decode an array of structures", async () => {
    // the connection made active in the sidebar opens the browser
    await user.click(".sidebar .conn-item .conn-name", CONNECTION);
    await user.waitForTexts("the browser view", ".nav .nav-item.active", (t) => t[0] === "⌗Browser");
    await clickTreeRow("ns=2;s=Scalars", "open");
    await clickTreeRow(DOUBLE);
    const double = await detailOf("Double");
    assert.equal(double.value, "2.718281828459045");
    assert.equal(double.cells["node id"], DOUBLE);
    assert.equal(double.cells["data type"], "Double");
    const { BrowseName, NodeClass, DataType, ValueRank, AccessLevel, Value } = double.attributes;
    assert.deepEqual(
      { BrowseName, NodeClass, DataType, ValueRank, AccessLevel, Value },
      { BrowseName: "2:Double", NodeClass: "2", DataType: "Double", ValueRank: "-1", AccessLevel: "3", Value: "2.718281828459045" },
    );
    await clickTreeRow("ns=2;s=Structures", "open");
    await clickTreeRow(POINTS, "open");
    await clickTreeRow(`${POINTS}#1`);
    await detailOf("[1]");
    assert.deepEqual((await detail()).fields, [["X", "1"], ["Y", "0.5"], ["Label", "B"]]);
    screenshot("browser");
    return `attributes: ${JSON.stringify(double.attributes)}`;
  }],

  ["a monitor made on the page, its rows live by subscription, then by polling", async () => {
    await user.openView("Monitors");
    await user.click(`${MONITORS} .empty-state button`, "new monitor group");
    await user.typeInto(`.modal input#new-monitor-group-name`, MONITOR);
    await user.click(`.modal button[aria-label="create"]`);
    await user.waitForTexts("the monitor in the view", `${MONITORS} .view-header .path`, (t) => t[0]?.endsWith(MONITOR));
    await user.openView("Browser");
    for (const nodeId of MONITORED) {
      if (nodeId === COUNTER) await clickTreeRow("ns=2;s=Dynamic", "open");
      await clickTreeRow(nodeId);
      await detailOf(nodeId.slice(nodeId.lastIndexOf(".") + 1));
      await user.click(`${BROWSER} .detail-pane .btn-primary`, "+ add to monitors");
      await user.waitForTexts(`${nodeId} in monitors`, `${BROWSER} .detail-pane .badge.green`, (t) => t.includes("◉ in monitors"));
    }
    await user.openView("Monitors");
    await user.waitForTexts("the three rows", `${MONITORS} tr[data-row-id] .cell-id`, (t) => t.length === 3);
    assert.deepEqual(await header(), [`0 live · 3 saved · ${MONITOR}`, "▤ subscription"]);
    for (const nodeId of MONITORED) await clickInRow(nodeId, COLUMN.start, `button[aria-label="start monitoring"]`);
    await user.waitForTexts("all three live", `${MONITORS} .view-header .path`, (t) => t[0]?.startsWith("3 live"));
    const bySubscription = await counterMoves("by subscription");
    screenshot("monitors");

    await openSettings();
    await setMonitorMode("Polling");
    await setNumberSetting("Poll interval", "poll_interval_ms", 200);
    screenshot("settings");
    await closeSettings();
    assert.deepEqual(await header(), [`3 live · 3 saved · ${MONITOR}`, "⟳ polling"]);
    const readsBefore = peer.requests().filter((line) => line === "ReadRequest 3").length;
    const byPolling = await counterMoves("by polling");
    await waitFor("the peer to be polled for the three values", () =>
      peer.requests().filter((line) => line === "ReadRequest 3").length >= readsBefore + 2);
    return `subscription ${bySubscription.join(" → ")}, polling ${byPolling.join(" → ")}`;
  }],

  ["write a value from the inline editor and see it read back", async () => {
    // values arrive every 200 ms, each drawn anew: every click on the cell still opens the editor
    for (let click = 1; click <= 10; click += 1) {
      await clickInRow(INT32, COLUMN.value, ".value-display.editable");
      await user.waitForTexts(`the editor to open on click ${click}`, `${MONITORS} .value-edit input`, (t) => t.length === 1);
      await user.press(`${MONITORS} .value-edit input`, KEYS.escape);
      await user.waitForTexts("the editor to close", `${MONITORS} .value-edit`, (t) => t.length === 0);
    }
    await clickInRow(INT32, COLUMN.value, ".value-display.editable");
    await user.typeInto(`${MONITORS} .value-edit input`, `4242${KEYS.enter}`);
    await user.waitForTexts("the editor to close", `${MONITORS} .value-edit`, (t) => t.length === 0);
    await waitFor("the written value in the row", async () => (await valueOf(INT32)) === "4242");
    assert.equal(await readBehindPage(INT32), 4242);
  }],

  ["capture a snapshot, change a value in it, upload it", async () => {
    await user.click(`${MONITORS} button[aria-label="capture snapshot"]`);
    await waitFor("the snapshot column", async () => (await monitorRow(DOUBLE))?.snapshot === "2.718281828459045");
    await clickInRow(DOUBLE, COLUMN.snapshot, ".value-display.editable");
    await user.typeInto(`${MONITORS} .value-edit input`, `6.5${KEYS.enter}`);
    await waitFor("the changed snapshot value", async () => (await monitorRow(DOUBLE))?.snapshot === "6.5");
    await user.click(`${MONITORS} button[aria-label="upload snapshot values"]`);
    await user.click(`.modal button[aria-label="select none"]`);
    await user.click(`.modal tr[data-node-id="${DOUBLE}"] .snap-check`);
    const typed = await session.script(`return document.querySelector(arguments[0]).value`, [`.modal tr[data-node-id="${DOUBLE}"] input.input`]);
    assert.equal(typed, "6.5");
    await user.click(`.modal button[aria-label="write selected values"]`);
    await user.waitForTexts("the upload's result", `.modal tr[data-node-id="${DOUBLE}"] td:last-child`, (t) => t[0] === "Good");
    await waitFor("the written value in the row", async () => (await valueOf(DOUBLE)) === "6.5");
    assert.equal(await readBehindPage(DOUBLE), 6.5);
    assert.equal(await readBehindPage(INT32), 4242, "a value left out of the upload is not written");
    await user.waitForTexts("the upload dialog to close", ".modal", (t) => t.length === 0);
  }],

  ["disconnect and reconnect from the page; monitoring comes back by itself", async () => {
    await user.openView("Servers");
    await serverRowButton("disconnect");
    await waitFor("the row to show disconnected", async () => (await serverRows())[0]?.[0] === "○ disconnected");
    assert.deepEqual(await sidebarEntries(), [], "an unpinned connection leaves the sidebar when it is disconnected");
    await serverRowButton("connect");
    await waitFor("the row to show connected", async () => (await serverRows())[0]?.[0] === "● connected", CONNECTING_MS);
    assert.deepEqual(await sidebarEntries(), [{ name: CONNECTION, connected: true }]);
    await user.openView("Monitors");
    // no row was started again by hand: the rows kept their monitored flag
    const moved = await counterMoves("after reconnecting");
    for (const nodeId of MONITORED) assert.equal((await monitorRow(nodeId)).start, "stop monitoring");
    return `counter ${moved.join(" → ")}`;
  }],

  ["the server killed and started again: a write shows the error, the session comes back, nothing is lost", async () => {
    // the next peer starts up beside this one and only listens when let go, so the server is away just while
    // the write below is made, however long a start-up takes on a loaded machine
    const next = await peer.standBy();
    await peer.kill();
    const killedAt = Date.now();
    // a request already sent on the lost connection fails with BadConnectionClosed: the write is made once the
    // session has seen the connection go, which a read behind the page shows
    await waitFor("a read to find the session not connected", () =>
      readBehindPage(INT32).then(() => false, (error) => error.message.includes("BadNotConnected")));
    // a command on the lost session fails with its text in the editor
    await clickInRow(INT32, COLUMN.value, ".value-display.editable");
    await user.typeInto(`${MONITORS} .value-edit input`, `77${KEYS.enter}`);
    const [error] = await user.waitForTexts("the write's error", `${MONITORS} .value-edit-error`, (t) => t.length === 1);
    assert.equal(error, "✗ BadNotConnected: Unable to send request, transport is not connected");
    await user.press(`${MONITORS} .value-edit input`, KEYS.escape);
    await next.listen();
    const restartedAt = Date.now();
    const away = ((restartedAt - killedAt) / 1000).toFixed(1);
    // with the default settings the session outlasts a restart of a few seconds (its retries span about 10 s):
    // polling goes on with no click, and the peer starts with its own values again, so the row shows the
    // server's value, not the one written
    await waitFor(`the restarted server's Int32 (the server was away ${away} s)`, async () =>
      (await valueOf(INT32)) === "-2000000000", CONNECTING_MS);
    const seconds = ((Date.now() - restartedAt) / 1000).toFixed(1);
    const moved = await counterMoves("after the server came back");
    assert.deepEqual(await header(), [`3 live · 3 saved · ${MONITOR}`, "⟳ polling"]);
    for (const nodeId of MONITORED) assert.equal((await monitorRow(nodeId)).start, "stop monitoring");
    assert.deepEqual(await sidebarEntries(), [{ name: CONNECTION, connected: true }]);
    return `away ${away} s, values again ${seconds} s after the peer was ready; counter ${moved.join(" → ")}`;
  }],

  ["with more connect retries the session comes back by itself after a server restart", async () => {
    await openSettings();
    await setNumberSetting("Connect retries", "connect_retries", 10);
    await setMonitorMode("Subscription");
    await waitFor("both settings to be stored", async () => {
      const stored = await user.invoke("get_connection_settings");
      return stored.connect_retries === 10 && stored.monitor_mode === "subscription";
    });
    await closeSettings();
    // the retries apply to sessions opened from now on
    await user.openView("Servers");
    await serverRowButton("disconnect");
    await waitFor("the row to show disconnected", async () => (await serverRows())[0]?.[0] === "○ disconnected");
    await serverRowButton("connect");
    await waitFor("the row to show connected", async () => (await serverRows())[0]?.[0] === "● connected", CONNECTING_MS);
    await user.openView("Monitors");
    assert.deepEqual(await header(), [`3 live · 3 saved · ${MONITOR}`, "▤ subscription"]);
    await counterMoves("by subscription before the restart");
    await peer.kill();
    const frozen = await valueOf(COUNTER);
    await peer.restart();
    const restartedAt = Date.now();
    // a new session on the restarted server, its subscription made again: values arrive with no click
    const next = await waitFor("the counter to move again by itself", async () => {
      const value = await valueOf(COUNTER);
      return value !== frozen && Number.isInteger(Number(value)) ? value : null;
    }, CONNECTING_MS);
    const seconds = ((Date.now() - restartedAt) / 1000).toFixed(1);
    const moved = await counterMoves("after the session came back");
    assert.deepEqual(await sidebarEntries(), [{ name: CONNECTION, connected: true }]);
    return `counter ${frozen} → ${next} ${seconds} s after the peer was ready, then ${moved.join(" → ")}`;
  }],

  ["check for updates offline", async () => {
    await openSettings();
    await user.click(".settings-modal .settings-nav-item", "Updates");
    // the check at start left the same result: a check that runs shows its spinner in between
    await session.script(
      `window.qmSawChecking = false;
       window.qmCheckingWatch = new MutationObserver(() => {
         if (document.querySelector(".updates-status--checking")) window.qmSawChecking = true;
       });
       window.qmCheckingWatch.observe(document.body, { subtree: true, childList: true });`,
    );
    await user.click(".settings-modal .settings-body button.btn", { endsWith: "Check for updates" });
    const [shown] = await user.waitForTexts("the check's result", ".settings-modal .updates-status--error", (t) => t.length === 1);
    assert.equal(await session.script("window.qmCheckingWatch.disconnect(); return window.qmSawChecking"), true, "no check ran");
    assert.match(shown, /^⚠ Couldn't reach the update server\. \(could not reach the update server: .+\)$/);
    await closeSettings();
    return shown;
  }],

  ["rename the connection through the dialog, then remove it", async () => {
    await user.openView("Servers");
    await serverRowButton("edit");
    await user.waitForTexts("the edit dialog", ".modal .modal-title", (t) => t[0] === "edit connection");
    const [saved] = await user.texts(".modal .result-item.selected .r-name");
    assert.ok(saved.endsWith(`${POLICY} / SignAndEncrypt`), `the saved endpoint: ${saved}`);
    await user.typeInto(`.modal input[placeholder="My Server"]`, RENAMED);
    await user.click(`.modal button[aria-label="save"]`);
    await user.waitForTexts("the dialog to close", ".modal", (t) => t.length === 0, CONNECTING_MS);
    await waitFor("the renamed row", async () => (await serverRows())[0]?.[1] === RENAMED);
    await waitFor("the renamed entry in the sidebar", async () => (await sidebarEntries())[0]?.name === RENAMED);
    await serverRowButton("remove");
    await user.waitForTexts("the empty servers view", `${SERVERS} .empty-state .title`, (t) => t[0] === "no servers configured");
    assert.deepEqual(await user.texts(".sidebar .empty-hint"), ["no connections yet"]);
    await user.openView("Monitors");
    await user.waitForTexts("no monitors", `${MONITORS} .empty-state .title`, (t) => t[0] === "no server selected");
    assert.deepEqual(await user.invoke("list_connections"), []);
    assert.deepEqual(await user.invoke("list_monitors"), []);
    assert.deepEqual(await user.invoke("list_saved_nodes"), []);
  }],
];

let passed = false;
try {
  passed = await runSteps(steps, async () => {
    try {
      screenshot("failure");
      const dialogs = await user.texts(".modal, .settings-modal");
      if (dialogs.length > 0) console.log(`dialogs shown: ${JSON.stringify(dialogs)}`);
    } catch (error) {
      console.log(`keeping what the page shows: ${error.message}`);
    }
  });
} finally {
  await world.stop();
}
process.exit(passed ? 0 : 1);
