// GUI test of 64-bit integers beyond 2^53 in the real program against the OPC UA test peer: Int64
// -9007199254740993 and UInt64 18446744073709551615 are shown with every digit, the inline editor writes the
// shown text back unchanged and a new value exactly, and a snapshot captured of them uploads them exactly after
// the server's values were changed. Typed values that a double holds but writes with other digits (2^60, -2^63)
// reach the server exactly, and 2^63 typed for Int64 shows the back end's refusal. Keeps a screenshot of the view.
// Usage: node exact_integers_test.mjs PATH_TO_PROGRAM SCREENSHOT_PATH (inside with_display.sh).
import assert from "node:assert/strict";
import { CLEAR_FIELD, ENTER, runPeerPageTest, saveNodesInMonitor } from "./peer_page.mjs";
import { waitFor } from "./webdriver.mjs";

const [program, screenshotPath] = process.argv.slice(2);
assert.ok(program && screenshotPath, "usage: exact_integers_test.mjs PROGRAM SCREENSHOT_PATH");
const MONITORS = `[data-view="monitors"]`;
const INT64 = "ns=2;s=Scalars.Int64";
const UINT64 = "ns=2;s=Scalars.UInt64";
const INT64_SERVED = "-9007199254740993";
const INT64_TYPED = "-9223372036854775807";
const UINT64_MAX = "18446744073709551615";
const TWO_TO_60 = "1152921504606846976";
const INT64_MIN = "-9223372036854775808";
const TWO_TO_63 = "9223372036854775808";

const saveNodes = (page, connection) =>
  saveNodesInMonitor(page, connection, "64-bit", [
    [INT64, "Int64"],
    [UINT64, "UInt64"],
  ]);

const check = async (page, connection) => {
  const session = page.session();
  const connId = connection.id;
  const readValue = async (nodeId) => (await page.invoke("read_node", { connId, nodeId })).value;

  // [value, snapshot] texts of the rows of Int64 and UInt64
  const cells = () =>
    session.script(
      `return arguments[1].map((id) => {
         const row = [...document.querySelectorAll(arguments[0] + " tr[data-row-id]")]
           .find((r) => r.querySelector(".cell-id").textContent === id);
         return row ? [row.cells[4].textContent, row.cells[5].textContent] : null;
       });`,
      [MONITORS, [INT64, UINT64]],
    );
  const shownValues = async () => (await cells()).map((c) => c?.[0]);
  // types into the value editor of a row: its text when it opened, and the error it shows (null when it closed)
  const typeIntoEditor = async (nodeId, keys) => {
    await waitFor(`the value of ${nodeId} to be editable`, () =>
      session.script(
        `const row = [...document.querySelectorAll(arguments[0] + " tr[data-row-id]")]
           .find((r) => r.querySelector(".cell-id").textContent === arguments[1]);
         const target = row?.cells[4].querySelector(".value-display.editable");
         target?.click();
         return target !== undefined && target !== null;`,
        [MONITORS, nodeId],
      ),
    );
    const input = await page.element(`${MONITORS} .value-edit input`);
    const prefilled = await session.script("return arguments[0].value", [input]);
    await session.type(input, keys);
    const error = await waitFor("the editor to close or refuse", async () => {
      const shown = await page.texts(`${MONITORS} .value-edit-error`);
      if (shown.length > 0) return shown[0];
      return (await page.texts(`${MONITORS} .value-edit`)).length === 0 ? { closed: true } : null;
    });
    return { prefilled, error: typeof error === "string" ? error : null };
  };
  const edit = async (nodeId, keys) => {
    const { prefilled, error } = await typeIntoEditor(nodeId, keys);
    if (error !== null) throw new Error(`the editor refused: ${error}`);
    return prefilled;
  };
  const editInt64 = (keys) => edit(INT64, keys);

  // both shown with every digit
  await page.click(`${MONITORS} button[aria-label="make all live"]`);
  await waitFor("both values with every digit", async () => {
    const shown = await shownValues();
    return shown[0] === INT64_SERVED && shown[1] === UINT64_MAX ? shown : null;
  }).catch(async (error) => {
    throw new Error(`${error.message}; shown: ${JSON.stringify(await shownValues())}`);
  });

  // the editor opens with the exact text and writes it back unchanged; then a new value, exactly
  assert.equal(await editInt64(ENTER), INT64_SERVED);
  assert.equal(await readValue(INT64), BigInt(INT64_SERVED));
  await editInt64(`${CLEAR_FIELD}${INT64_TYPED}${ENTER}`);
  assert.equal(await readValue(INT64), BigInt(INT64_TYPED));
  await waitFor("the new value in the row", async () => (await shownValues())[0] === INT64_TYPED);

  // a snapshot of both, other values on the server, and the upload writes the captured ones back exactly
  await page.click(`${MONITORS} button[aria-label="capture snapshot"]`);
  await waitFor("the snapshot column", async () => {
    const shown = (await cells()).map((c) => c?.[1]);
    return shown[0] === INT64_TYPED && shown[1] === UINT64_MAX;
  });
  page.screenshot(screenshotPath);
  const changed = await page.invoke("write_values", {
    connId,
    entries: [
      { node_id: INT64, data_type: "Int64", value: 5 },
      { node_id: UINT64, data_type: "UInt64", value: 7 },
    ],
  });
  assert.deepEqual(changed.map((result) => result.status), ["Good", "Good"]);
  await page.click(`${MONITORS} button[aria-label="upload snapshot values"]`);
  await page.click(`.modal button[aria-label="write selected values"]`);
  // every value written closes the dialog a second later; a refusal keeps it open with its status
  await waitFor("the upload to close its dialog", async () => {
    const statuses = await page.texts(".modal tbody td:last-child");
    const refused = statuses.filter((status) => status !== "" && status !== "Good");
    if (refused.length > 0) throw new Error(`the upload refused: ${refused.join(", ")}`);
    return (await page.texts(".modal")).length === 0;
  });
  assert.equal(await readValue(INT64), BigInt(INT64_TYPED));
  assert.equal(await readValue(UINT64), BigInt(UINT64_MAX));

  // typed integers that a double holds exactly reach the server with their own digits
  await edit(UINT64, `${CLEAR_FIELD}${TWO_TO_60}${ENTER}`);
  assert.equal(await readValue(UINT64), BigInt(TWO_TO_60));
  await edit(INT64, `${CLEAR_FIELD}${INT64_MIN}${ENTER}`);
  assert.equal(await readValue(INT64), BigInt(INT64_MIN));
  // 2^63 is beyond Int64: the back end's refusal is shown and the server keeps its value
  const refused = await typeIntoEditor(INT64, `${CLEAR_FIELD}${TWO_TO_63}${ENTER}`);
  assert.equal(refused.error, "✗ expected an integer for Int64");
  assert.equal(await readValue(INT64), BigInt(INT64_MIN));
  return "Int64 and UInt64 beyond 2^53 shown, edited, captured and uploaded with every digit; typed ones written exactly";
};

await runPeerPageTest("exact-integers", "Monitors", check, saveNodes);
