// GUI test of the window's layout in the real program against the OPC UA test peer, at the smallest window
// (940 x 600), at the first window (1240 x 820) and at 200 % zoom of it and of a large window (1600 x 1000): the
// browser's split keeps the divider's share while a long value is shown and the detail pane stays inside the
// window; with the detail pane at its narrowest every number and node id in it is one line, cut with its whole text
// in its title, a value keeps room for its first character, a Bad status stays inside the pane on one line, cut
// likewise (and whole where the pane has room), and the "…" button looks like the pane's icon buttons; a long
// connection name beside the browser's title is one line inside the window, cut likewise; the tree's scroll bar
// stays under a dialog's overlay; a select's menu needs no scroll bar; the monitors table keeps its values on one
// line, its buttons in sight and the whole text of a cut cell in its title; blanks around a string value take their
// room; the header's path line stays one line of body text; a long connection status in the servers table is cut,
// with the whole text in its title, and leaves the row's buttons in sight. Keeps a screenshot of each view at each
// size.
// Usage: node layout_test.mjs PATH_TO_PROGRAM ARTIFACTS_FOLDER (inside with_display.sh).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { measuresOf } from "./layout/measure.mjs";
import { runPeerPageTest } from "./peer_page.mjs";
import { sleep, waitFor } from "./webdriver.mjs";

const [program, artifacts] = process.argv.slice(2);
assert.ok(program && artifacts, "usage: layout_test.mjs PROGRAM ARTIFACTS_FOLDER");
const SERVERS = `[data-view="servers"]`;
const BROWSER = `[data-view="browser"]`;
const MONITORS = `[data-view="monitors"]`;
const SIZES = [
  { name: "940x600", width: 940, height: 600, zoom: 1 },
  { name: "1240x820", width: 1240, height: 820, zoom: 1 },
  { name: "1240x820-zoom200", width: 1240, height: 820, zoom: 2 },
  { name: "1600x1000-zoom200", width: 1600, height: 1000, zoom: 2 },
];
const CONNECTION_NAME = "commissioning hall four, boiler house north: main controller of the second feed pump station";
const PADDED = "  padded text  ";
const LONG_NAME = "discharge pressure of the second feed pump on line one";
// [node id, data type, display name, value written first]
const ROWS = [
  ["ns=2;s=Dynamic.Counter", "Int32", "Counter"],
  ["ns=2;s=Scalars.Int32", "Int32", "Int32", 12345],
  ["ns=2;s=Scalars.Boolean", "Boolean", "Boolean", false],
  ["ns=2;s=Scalars.Double", "Double", LONG_NAME],
  ["ns=2;s=Scalars.String", "String", "String", PADDED],
];
const SERVER = "i=2253";
const SERVER_STATUS = "i=2256";
// Nodes shown in the narrowest detail pane, [node id, heading, texts it must show, status of its value]: a UInt64 at
// its maximum, a structure array with a long node id and a long value, an element of it (whose parent is that id;
// it has no value line), and a folder, whose value has a long Bad status.
const STRUCTURES = "ns=2;s=Structures";
const POINT_ARRAY = "ns=2;s=Structures.PointArrayOfOne";
const DETAIL_NODES = [
  ["ns=2;s=Scalars.UInt64", "UInt64", ["ns=2;s=Scalars.UInt64", "18446744073709551615"], ""],
  [POINT_ARRAY, "PointArrayOfOne", [POINT_ARRAY], ""],
  [`${POINT_ARRAY}#0`, "[0]", [POINT_ARRAY], ""],
  [STRUCTURES, "Structures", [STRUCTURES], "BadAttributeIdInvalid"],
];
const NUMBER_OR_NODE_ID = /^(?:-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?|(?:ns=\d+;)?[isgb]=\S+)$/;
const SPLIT_KEY = "qm.split.leftPct";
const CTRL = "\uE009";
const SHIFT = "\uE008";
const ARROW_LEFT = "\uE012";
const ARROW_RIGHT = "\uE014";

// A port on 127.0.0.1 that nothing listens on.
const closedPort = () =>
  new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

// Two monitors (so that adding from the browser asks which), the rows in the first, and a second
// connection whose reopen after an edit failed, so that it shows a long error status.
const setUp = async (page, connection) => {
  const connId = connection.id;
  await page.invoke("write_values", {
    connId,
    entries: ROWS.filter((row) => row.length > 3).map(([node_id, data_type, , value]) => ({ node_id, data_type, value })),
  });
  const monitor = await page.invoke("create_monitor", { connId, name: "line 1" });
  await page.invoke("create_monitor", { connId, name: "line 2" });
  // the page shows the first one when it loads
  await page.session().script(`localStorage.setItem(arguments[0], arguments[1])`, [`qm.monitor.${connId}`, monitor.id]);
  for (const [nodeId, dataType, displayName] of ROWS) {
    await page.invoke("save_node", { connId, monitorId: monitor.id, nodeId, browseName: `2:${displayName}`, displayName, dataType });
  }
  const other = await page.invoke("connect", {
    name: "hall 2", url: connection.url, endpointUrl: connection.url,
    securityPolicy: connection.security_policy, username: "", password: "",
  });
  const settings = await page.invoke("get_connection_settings");
  await page.invoke("set_connection_settings", { settings: { ...settings, connect_timeout_secs: 1, connect_retries: 0 } });
  const unreachable = `opc.tcp://127.0.0.1:${await closedPort()}`;
  const edited = await page.invoke("update_connection", {
    connId: other.id, name: "hall 2", url: unreachable, endpointUrl: unreachable,
    securityPolicy: connection.security_policy, username: "", password: "", securityMode: "None",
  }).catch((error) => ({ error: error.message }));
  console.log(`the edited connection: ${JSON.stringify(edited)}`);
  await page.invoke("set_connection_settings", { settings });
};

const windowId = () =>
  execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Quill Marden$"], { encoding: "utf8" }).trim().split("\n").pop();
const windowGeometry = () => {
  const text = execFileSync("xdotool", ["getwindowgeometry", "--shell", windowId()], { encoding: "utf8" });
  const values = Object.fromEntries(text.trim().split("\n").map((line) => line.split("=")));
  return { x: Number(values.X), y: Number(values.Y), width: Number(values.WIDTH), height: Number(values.HEIGHT) };
};
// The window's part of the display.
const screenshotOfWindow = (path) => {
  const { x, y, width, height } = windowGeometry();
  mkdirSync(artifacts, { recursive: true });
  execFileSync("import", ["-window", "root", "-crop", `${width}x${height}+${x}+${y}`, "+repage", path]);
  console.log(`screenshot: ${path}`);
};
// The brightest pixel (red + green + blue) of an area of the display.
const brightestIn = ({ x, y, width, height }) => {
  const text = execFileSync("convert", ["x:root", "-crop", `${width}x${height}+${x}+${y}`, "+repage",
    "-fx", "r+g+b", "-format", "%[fx:maxima.r*255]", "info:"], { encoding: "utf8", env: process.env });
  return Math.round(Number(text) * 3);
};

const check = async (page) => {
  const session = page.session();
  const measure = measuresOf(session);
  const problems = [];
  const expect = (ok, what) => {
    if (!ok) problems.push(what);
    console.log(`${ok ? "  ok" : "  FAILED"}: ${what}`);
  };
  const openView = (label) =>
    waitFor(`the ${label} view`, () =>
      session.script(
        `const item = [...document.querySelectorAll(".nav .nav-item")].find((e) => e.textContent.endsWith(arguments[0]));
         item?.click();
         return item?.classList.contains("active") ?? false;`,
        [label],
      ),
    );
  const pressWith = (modifier, key) =>
    session.actions([{ type: "key", id: "keyboard", actions: [
      { type: "keyDown", value: modifier }, { type: "keyDown", value: key }, { type: "keyUp", value: key }, { type: "keyUp", value: modifier },
    ] }]);
  const pressCtrl = (key) => pressWith(CTRL, key);
  const pressKey = (key) =>
    session.actions([{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }]);
  const place = async ({ width, height, zoom }) => {
    execFileSync("xdotool", ["windowsize", windowId(), String(width), String(height)]);
    await pressCtrl("0");
    for (let step = 1; step <= Math.round((zoom - 1) * 10); step += 1) await pressCtrl("=");
    await waitFor(`the page at ${width} x ${height} and ${zoom * 100} %`, async () => {
      const [innerWidth, innerHeight] = await session.script("return [innerWidth, innerHeight]");
      return Math.abs(innerWidth - width / zoom) <= 1 && Math.abs(innerHeight - height / zoom) <= 1;
    });
    await sleep(300); // the live table settles after a resize
  };
  // Clicks the tree row of a node, or its twist when that shows "+".
  const clickRow = (nodeId, open = false) =>
    waitFor(`the tree row of ${nodeId}`, () =>
      session.script(
        `const row = [...document.querySelectorAll(arguments[0] + " .tree-row")].find((r) => r.title === arguments[1]);
         if (!row) return false;
         const twist = row.querySelector(".tree-twist");
         if (!arguments[2]) row.click();
         else if (twist.textContent === "+") twist.click();
         return true;`,
        [BROWSER, nodeId, open],
      ),
    );

  // A live value's cell is drawn anew when its value changes, so it is looked up right before it is measured, and
  // looked up again when it was replaced in between.
  const valueCell = (nodeId) =>
    session.script(
      `const row = [...document.querySelectorAll(arguments[0] + " tr[data-row-id]")]
         .find((r) => r.querySelector(".cell-id").textContent === arguments[1]);
       return row.cells[4].querySelector(".cell-value");`,
      [MONITORS, nodeId],
    );
  const measureValue = async (how, nodeId) => {
    for (let attempt = 1; ; attempt += 1) {
      try {
        return await how(await valueCell(nodeId));
      } catch (error) {
        if (attempt === 5 || !String(error.message).includes("stale element reference")) throw error;
      }
    }
  };

  const checkMonitors = async (size) => {
    await openView("Monitors");
    await waitFor("a value in every row", async () =>
      (await session.script(`return document.querySelectorAll(arguments[0] + " tr[data-row-id] .cell-value").length`, [MONITORS])) === ROWS.length);
    expect((await measure.buttonsOutside(MONITORS)).length === 0,
      `${size.name} monitors: every button in sight ${JSON.stringify(await measure.buttonsOutside(MONITORS))}`);
    const cells = await session.script(
      `return [...document.querySelectorAll(arguments[0] + " tr[data-row-id]")].map((row) => ({
         nodeId: row.querySelector(".cell-id").textContent,
         texts: [1, 2, 3].map((i) => ({ text: row.cells[i].textContent, title: row.cells[i].title,
           cut: row.cells[i].scrollWidth > row.cells[i].clientWidth || [...row.cells[i].querySelectorAll("*")].some((e) => e.scrollWidth > e.clientWidth) })) }));`,
      [MONITORS],
    );
    for (const cell of cells) {
      const lines = await measureValue(measure.lines, cell.nodeId);
      expect(lines.lines === 1 && lines.height < lines.line * 1.5,
        `${size.name} monitors: the value of ${cell.nodeId} on one line (${JSON.stringify(lines)})`);
      for (const { text, title, cut } of cell.texts) {
        if (cut) expect(title === text, `${size.name} monitors: "${text}", cut, has its whole text as title ("${title}")`);
      }
    }
    const padded = cells.find((cell) => cell.nodeId === "ns=2;s=Scalars.String");
    const ratio = await measureValue(measure.blanksKept, padded.nodeId);
    expect(Math.abs(ratio - 1) < 0.02, `${size.name} monitors: the blanks around a string value take their room (${ratio})`);
    const path = await session.script(
      `const path = document.querySelector(arguments[0] + " .view-header .path");
       return { size: getComputedStyle(path).fontSize, body: getComputedStyle(document.body).fontSize,
                height: path.getBoundingClientRect().height, line: parseFloat(getComputedStyle(path).lineHeight) };`,
      [MONITORS],
    );
    expect(path.size === path.body && path.height < path.line * 1.5,
      `${size.name} monitors: the path line is one line of body text (${JSON.stringify(path)})`);
    screenshotOfWindow(join(artifacts, `layout-monitors-${size.name}.png`));
  };

  const checkBrowser = async (size) => {
    await openView("Browser");
    await clickRow(SERVER, true);
    await clickRow(SERVER_STATUS);
    await waitFor("the details of ServerStatus", async () =>
      (await page.texts(`${BROWSER} .detail-pane h2`))[0] === "ServerStatus"
      && (await page.texts(`${BROWSER} .detail-pane .detail.loading`)).length === 0);
    const [area, tree, detail] = await Promise.all(
      [".browser-split", ".tree-pane", ".detail-pane"].map((css) => measure.box(`${BROWSER} ${css}`)));
    const share = Number(await session.script(`return localStorage.getItem("qm.split.leftPct")`));
    const wanted = (share / 100) * area.width;
    if (wanted >= 200 && area.width - wanted >= 248) {
      expect(Math.abs(tree.width - wanted) <= 2,
        `${size.name} browser: the tree keeps its share of ${share} % while a long value is shown (${tree.width} of ${area.width})`);
    }
    expect(detail.right <= area.right + 0.5 && area.right <= (await session.script("return innerWidth")) + 0.5,
      `${size.name} browser: the detail pane ends inside the window (${detail.right}, area ${area.right})`);
    expect((await measure.buttonsOutside(BROWSER)).length === 0,
      `${size.name} browser: every button in sight ${JSON.stringify(await measure.buttonsOutside(BROWSER))}`);

    // the root select's menu fits its options without a scroll bar
    const clickSelect = () => session.script(`document.querySelector(arguments[0] + " .view-header .select").click()`, [BROWSER]);
    await clickSelect();
    const list = await waitFor("the select's menu", () =>
      session.script(`const l = document.querySelector(".select-menu .select-list");
                      return l ? { scroll: l.scrollHeight, client: l.clientHeight } : null;`));
    expect(list.scroll <= list.client, `${size.name} browser: the select's menu has no scroll bar (${JSON.stringify(list)})`);
    await clickSelect();
    await waitFor("the menu to close", async () => (await page.texts(".select-menu")).length === 0);

    // the tree's scroll bar lies under the overlay of the monitor picker. The web view shows the bar for a while
    // after a scroll: the tree is scrolled to its end, so that the thumb is at the bottom, below the dialog's box,
    // and the brightest of a few looks at the bar is taken.
    await clickRow("ns=2;s=Scalars", true);
    const scrollTree = () =>
      session.script(`const body = document.querySelector(arguments[0] + " .tree-pane .pane-body");
                      body.scrollTop = 0;
                      return new Promise((resolve) => setTimeout(() => {
                        body.scrollTop = body.scrollHeight;
                        const r = body.getBoundingClientRect();
                        resolve(body.scrollHeight > body.clientHeight ? { left: r.right - 14, top: r.bottom - 40 } : null);
                      }, 60));`, [BROWSER]);
    const barBrightness = async () => {
      const bar = await waitFor("a tree that scrolls", scrollTree);
      const { x, y } = windowGeometry();
      const strip = { x: Math.round(x + bar.left * size.zoom), y: Math.round(y + bar.top * size.zoom),
                      width: Math.round(14 * size.zoom), height: Math.round(36 * size.zoom) };
      let brightest = 0;
      for (let look = 0; look < 4; look += 1) brightest = Math.max(brightest, brightestIn(strip));
      return brightest;
    };
    // the bar does not show after every scroll: a few tries for it to show while nothing covers it
    let bare = 0;
    for (let attempt = 0; attempt < 6 && bare <= 400; attempt += 1) bare = await barBrightness();
    await session.script(`document.querySelector(arguments[0] + " .detail-pane .btn-primary").click()`, [BROWSER]);
    await page.element(".modal-overlay .result-list");
    await sleep(300);
    const covered = Math.max(await barBrightness(), await barBrightness());
    expect(bare > 400 && covered < bare * 0.6,
      `${size.name} browser: the tree's scroll bar is under the dialog's overlay (brightest ${bare} → ${covered})`);
    screenshotOfWindow(join(artifacts, `layout-browser-picker-${size.name}.png`));
    // clicked in the page: at 200 % zoom the driver's click lands beside the button, on a monitor of the list
    await session.script(`document.querySelector('.modal button[aria-label="cancel"]').click()`);
    await waitFor("the picker to close", async () => (await page.texts(".modal")).length === 0);
    screenshotOfWindow(join(artifacts, `layout-browser-${size.name}.png`));
  };

  const splitShare = async () => Number(await session.script(`return localStorage.getItem(arguments[0])`, [SPLIT_KEY]));
  // Moves the divider with its keys (5 % a step with Shift, else 1 %) toward the tree having `share` %, until it is
  // there or goes no further.
  const nudgeDivider = async (share) => {
    await session.script(`document.querySelector(arguments[0] + " .split-divider").focus()`, [BROWSER]);
    for (;;) {
      const before = await splitShare();
      const gap = share - before;
      if (gap === 0) return;
      const key = gap > 0 ? ARROW_RIGHT : ARROW_LEFT;
      await (Math.abs(gap) >= 5 ? pressWith(SHIFT, key) : pressKey(key));
      const moved = await waitFor("the divider to move", async () => (await splitShare()) !== before, 1000).catch(() => false);
      if (!moved) return;
    }
  };

  // The connection's name beside the browser's title: one line inside the window, and when cut, its whole text as
  // title.
  const checkConnectionName = async (size) => {
    const [name] = await measure.textsMatching(`${BROWSER} .view-header .path`, new RegExp(`^${CONNECTION_NAME}$`));
    expect(name !== undefined && name.lines === 1 && name.right <= name.innerWidth + 0.5 && (!name.cut || name.title === name.text),
      `${size.name} browser: the connection name is one line inside the window, cut with its whole text as title (${JSON.stringify(name)})`);
  };

  // The value line of a node in the detail pane: the value keeps room for its first character (and "…" when cut); a
  // status badge is one line inside the line's visible box, the pane and the window, showing its whole text or cut
  // with an ellipsis and its whole text as title, and where the line has room for the whole value and status, both
  // show whole with no "…"; the "…" button looks like the pane's icon buttons. Gives the line measured.
  const checkValueLine = async (size, nodeId, status, where = "narrowest detail") => {
    const line = await measure.valueLine(`${BROWSER} .detail-pane`);
    if (line === null) return null;
    const { value, badge, more } = line;
    if (line.fits) {
      expect(!value.cut && !badge.cut && more === undefined,
        `${size.name} ${where} of ${nodeId}: the value and the status show whole with room for both (${JSON.stringify(line)})`);
    }
    expect(value.width > 0 && value.width >= value.needs - 0.5,
      `${size.name} ${where} of ${nodeId}: the value "${value.text}" keeps room for its first character `
      + `(${value.width} of ${value.needs})`);
    if (status === "") {
      expect(badge === undefined, `${size.name} ${where} of ${nodeId}: no status badge (${JSON.stringify(badge)})`);
    } else {
      const right = Math.min(line.block.right, line.pane.right, line.innerWidth);
      expect(badge !== undefined && badge.text === status && badge.lines === 1
        && badge.left >= line.block.left - 0.5 && badge.right <= right + 0.5
        && (!badge.cut || (badge.ellipsis && badge.title === status)),
        `${size.name} ${where} of ${nodeId}: the status is one line inside the value line, the pane and the window, `
        + `whole or cut with an ellipsis and its whole text as title (${JSON.stringify(badge)}, `
        + `value line ${JSON.stringify(line.block)}, pane ${JSON.stringify(line.pane)}, window ${line.innerWidth})`);
    }
    if (more) {
      expect(more.look === more.iconButton,
        `${size.name} ${where} of ${nodeId}: the "…" button looks like the pane's icon buttons `
        + `(${more.look} against ${more.iconButton})`);
    }
    return line;
  };

  // The detail pane at its narrowest (the divider as far right as it goes): every number and node id in it is one
  // line box, and one that is cut has its whole text as title; the value line holds its value, "…" and status.
  const checkNarrowestDetail = async (size) => {
    const [folder, folderHeading, , folderStatus] = DETAIL_NODES.at(-1);
    const showDetails = async (nodeId, heading) => {
      await clickRow(nodeId);
      await waitFor(`the details of ${nodeId}`, async () =>
        (await page.texts(`${BROWSER} .detail-pane h2`))[0] === heading
        && (await page.texts(`${BROWSER} .detail-pane .detail.loading`)).length === 0);
    };
    // first at the pane's own width: at 100 % it has room for the folder's whole value line
    await showDetails(folder, folderHeading);
    const wide = await checkValueLine(size, folder, folderStatus, "detail");
    if (size.zoom === 1) expect(wide?.fits === true, `${size.name} detail of ${folder}: room for the whole value line`);
    screenshotOfWindow(join(artifacts, `layout-browser-status-${size.name}.png`));
    const share = await splitShare();
    await nudgeDivider(100);
    await clickRow(STRUCTURES, true);
    await clickRow(POINT_ARRAY, true);
    let moreShown = false;
    for (const [nodeId, heading, shown, status] of DETAIL_NODES) {
      await showDetails(nodeId, heading);
      const texts = await measure.textsMatching(`${BROWSER} .detail-pane .pane-body`, NUMBER_OR_NODE_ID);
      const missing = shown.filter((text) => !texts.some((t) => t.text === text));
      const broken = texts.filter((t) => t.lines !== 1 || (t.cut && t.title !== t.text));
      expect(missing.length === 0 && broken.length === 0,
        `${size.name} narrowest detail of ${nodeId}: ${texts.length} numbers and node ids, each one line, cut ones with `
        + `their whole text as title (missing ${JSON.stringify(missing)}, broken ${JSON.stringify(broken)})`);
      moreShown = (await checkValueLine(size, nodeId, status))?.more !== undefined || moreShown;
    }
    expect(moreShown, `${size.name} narrowest detail: a cut value offers its full text with "…"`);
    screenshotOfWindow(join(artifacts, `layout-browser-narrowest-detail-${size.name}.png`));
    await nudgeDivider(share);
  };

  const checkServers = async (size) => {
    await openView("Servers");
    const badges = await session.script(
      `return [...document.querySelectorAll(arguments[0] + " tr.draggable-row .badge")].map((badge) => ({
         text: badge.textContent, title: badge.title, element: badge, cut: badge.scrollWidth > badge.clientWidth }));`,
      [SERVERS],
    );
    const failed = badges.find((badge) => badge.text.startsWith("● error"));
    expect(failed !== undefined, `${size.name} servers: a connection shows its error (${badges.map((b) => b.text)})`);
    if (failed) {
      const lines = await measure.lines(failed.element);
      expect(lines.lines === 1, `${size.name} servers: the status is one line (${JSON.stringify(lines)})`);
      if (failed.cut) {
        expect(`● ${failed.title}` === failed.text, `${size.name} servers: the cut status has its whole text as title ("${failed.title}")`);
      }
    }
    expect((await measure.buttonsOutside(SERVERS)).length === 0,
      `${size.name} servers: every button in sight ${JSON.stringify(await measure.buttonsOutside(SERVERS))}`);
    screenshotOfWindow(join(artifacts, `layout-servers-${size.name}.png`));
  };

  // the rows go live once the page is there, so that it receives every first value
  await openView("Monitors");
  await waitFor(`the rows to go live (${await page.texts(`${MONITORS} .view-header .path`)})`, () =>
    session.script(`const button = document.querySelector(arguments[0] + ' button[aria-label="make all live"]');
                    if (!button || button.disabled) return false;
                    button.click();
                    return true;`, [MONITORS]));
  for (const size of SIZES) {
    await place(size);
    await checkMonitors(size);
    await checkBrowser(size);
    await checkConnectionName(size);
    await checkNarrowestDetail(size);
    await checkServers(size);
  }
  await place(SIZES[1]);
  assert.deepEqual(problems, []);
  return `the layout holds at ${SIZES.map((size) => size.name).join(", ")}`;
};

await runPeerPageTest("layout", "Monitors", check, setUp, CONNECTION_NAME);
