// GUI test of the monitors view in the real program against the OPC UA test peer: ten changing variables go
// live and their values move, an Int32 written through the inline editor reaches the server, a snapshot is
// captured, the values are changed behind it, and its upload writes the captured values back (a ByteString
// among them, and UInt64's largest value with every digit). Keeps a screenshot of the view.
// Usage: node monitors_view_test.mjs PATH_TO_PROGRAM SCREENSHOT_PATH (inside with_display.sh).
import assert from "node:assert/strict";
import { CLEAR_FIELD, ENTER, runPeerPageTest, saveNodesInMonitor } from "./peer_page.mjs";
import { waitFor } from "./webdriver.mjs";

const [program, screenshotPath] = process.argv.slice(2);
assert.ok(program && screenshotPath, "usage: monitors_view_test.mjs PROGRAM SCREENSHOT_PATH");
const MONITORS = `[data-view="monitors"]`;
const FAST = Array.from({ length: 10 }, (_, i) => `ns=2;s=Monitoring.Fast.${String(i).padStart(4, "0")}`);
const INT32 = "ns=2;s=Scalars.Int32";
const BYTE_STRING = "ns=2;s=Scalars.ByteString";
const UINT64 = "ns=2;s=Scalars.UInt64";
const UINT64_MAX = "18446744073709551615";

// A monitor of its own holding the ten changing variables and three scalars.
const saveNodes = (page, connection) =>
  saveNodesInMonitor(page, connection, "under test", [
    ...FAST.map((id) => [id, "Int32"]),
    [INT32, "Int32"],
    [BYTE_STRING, "ByteString"],
    [UINT64, "UInt64"],
  ]);

const check = async (page, connection) => {
  const session = page.session();
  const connId = connection.id;
  const readValue = async (nodeId) => (await page.invoke("read_node", { connId, nodeId })).value;
  const original = { byteString: await readValue(BYTE_STRING) };

  // The cells of a node's row: [value, snapshot] texts.
  const cellsOf = (nodeId) =>
    session.script(
      `const row = [...document.querySelectorAll(arguments[0] + " tr[data-row-id]")]
         .find((r) => r.querySelector(".cell-id").textContent === arguments[1]);
       return row ? [row.cells[4].textContent, row.cells[5].textContent] : null;`,
      [MONITORS, nodeId],
    );
  const clickIn = (nodeId, cell, css) =>
    waitFor(`${css} in the row of ${nodeId}`, () =>
      session.script(
        `const row = [...document.querySelectorAll(arguments[0] + " tr[data-row-id]")]
           .find((r) => r.querySelector(".cell-id").textContent === arguments[1]);
         const target = row?.cells[arguments[2]].querySelector(arguments[3]);
         target?.click();
         return target !== undefined && target !== null;`,
        [MONITORS, nodeId, cell, css],
      ),
    );
  const fastValues = async () => (await Promise.all(FAST.map(cellsOf))).map((cells) => Number(cells?.[0]));

  // all live: the ten ticks arrive and move on
  await page.click(`${MONITORS} button[aria-label="make all live"]`);
  const first = await waitFor("values in the ten rows", async () => {
    const values = await fastValues();
    return values.every(Number.isInteger) ? values : null;
  });
  await waitFor("all ten values to move on", async () => (await fastValues()).every((value, i) => value > first[i]));

  // the inline editor writes an Int32 to the server
  await clickIn(INT32, 4, ".value-display.editable");
  const editor = await page.element(`${MONITORS} .value-edit input`);
  await session.type(editor, `${CLEAR_FIELD}123456789${ENTER}`);
  await waitFor("the editor to close", async () => (await page.texts(`${MONITORS} .value-edit`)).length === 0);
  assert.equal(await readValue(INT32), 123456789);
  await waitFor("the written value in the row", async () => (await cellsOf(INT32))[0] === "123456789");

  // a snapshot of the values, then other values on the server
  await page.click(`${MONITORS} button[aria-label="capture snapshot"]`);
  await waitFor("the snapshot column", async () => (await cellsOf(INT32))[1] === "123456789");
  assert.equal((await cellsOf(BYTE_STRING))[1], original.byteString);
  page.screenshot(screenshotPath);
  const changed = await page.invoke("write_values", {
    connId,
    entries: [
      { node_id: INT32, data_type: "Int32", value: -5 },
      { node_id: BYTE_STRING, data_type: "ByteString", value: "0x0a0b" },
      { node_id: UINT64, data_type: "UInt64", value: 7 },
    ],
  });
  assert.deepEqual(changed.map((result) => result.status), ["Good", "Good", "Good"]);
  assert.notEqual(await readValue(BYTE_STRING), original.byteString);

  // the upload writes the captured values of the three rows chosen
  await page.click(`${MONITORS} button[aria-label="upload snapshot values"]`);
  await page.click(`.modal button[aria-label="select none"]`);
  const uploadRow = (nodeId) => `.modal tr[data-node-id="${nodeId}"]`;
  for (const nodeId of [INT32, BYTE_STRING, UINT64]) await page.click(`${uploadRow(nodeId)} .snap-check`);
  const statuses = () =>
    session.script(
      `return arguments[0].map((id) => document.querySelector('.modal tr[data-node-id="' + id + '"]')?.cells[4].textContent);`,
      [[INT32, BYTE_STRING, UINT64]],
    );
  await page.click(`.modal button[aria-label="write selected values"]`);
  // every value written closes the dialog a second later
  const ALL_GOOD = ["Good", "Good", "Good"];
  const shown = await waitFor("the upload's results", async () => {
    if ((await page.texts(".modal")).length === 0) return ALL_GOOD;
    const texts = await statuses();
    return texts.every((status) => status !== "") ? texts : null;
  });
  assert.deepEqual(shown, ALL_GOOD);
  assert.equal(await readValue(INT32), 123456789);
  assert.equal(await readValue(BYTE_STRING), original.byteString);
  assert.equal(await readValue(UINT64), BigInt(UINT64_MAX));
  assert.deepEqual(await page.texts(`${MONITORS} .snap-error`), []);
  return "live values, an inline write, a snapshot captured and uploaded";
};

await runPeerPageTest("monitors", "Monitors", check, saveNodes);
