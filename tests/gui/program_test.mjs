// GUI test of the real program under Xvfb: the page is painted, get_app_info answers through the real bridge,
// the permission set refuses what it does not grant, the window geometry survives a restart and "--reset"
// forgets it, a second copy on the same data folder refuses to start.
// Usage: node program_test.mjs PATH_TO_PROGRAM (inside with_display.sh).
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { cleanUpOnSignals, noUpdateServer } from "./processes.mjs";
import { openSession, startDriver, waitFor } from "./webdriver.mjs";

const program = process.argv[2];
const dataHome = mkdtempSync(join(tmpdir(), "qm-gui-"));
const dataFolder = join(dataHome, "com.vorlandindustries.quillmarden");
const geometryFile = join(dataFolder, ".window-state.json");
const environment = {
  ...process.env,
  ...noUpdateServer,
  XDG_DATA_HOME: dataHome,
  QM_ALLOW_AUTOMATION: "1",
};
let driver = null;
cleanUpOnSignals(async () => {
  if (driver) await driver.stop();
  rmSync(dataHome, { recursive: true, force: true });
});

let passed = 0;
let failed = 0;
async function step(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`not ok - ${name}: ${error.stack ?? error}`);
  }
}

const invokeScript = `
  const done = arguments[arguments.length - 1];
  window.__QM_IPC__.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`;

function windowId() {
  const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Quill Marden$"], { encoding: "utf8" })
    .trim()
    .split("\n")
    .filter(Boolean);
  assert.ok(ids.length > 0, "the main window is on the display");
  return ids[ids.length - 1];
}

function geometry(id) {
  const text = execFileSync("xdotool", ["getwindowgeometry", "--shell", id], { encoding: "utf8" });
  const values = Object.fromEntries(text.trim().split("\n").map((line) => line.split("=")));
  return { x: Number(values.X), y: Number(values.Y), width: Number(values.WIDTH), height: Number(values.HEIGHT) };
}

// The colour of one screen pixel as [red, green, blue].
function pixelAt(x, y) {
  const shot = join(dataHome, "screen.png");
  execFileSync("import", ["-window", "root", shot]);
  const text = execFileSync("convert", [shot, "-crop", `1x1+${x}+${y}`, "txt:-"], { encoding: "utf8" });
  const hex = text.match(/#([0-9A-Fa-f]{6})/)[1];
  return [0, 2, 4].map((offset) => parseInt(hex.slice(offset, offset + 2), 16));
}

async function startProgram(driver, extraArguments = []) {
  const session = await openSession(driver, program, ["--automation", ...extraArguments]);
  await waitFor("the page to show the application info", async () => {
    const state = await session.script(`return document.querySelector("#app-info")?.dataset.state ?? null`);
    return state === "ready";
  });
  return session;
}

try {
  driver = await startDriver(environment);
  let session = await startProgram(driver);

  await step("get_app_info answers through the real bridge", async () => {
    const answer = await session.asyncScript(invokeScript, ["get_app_info", {}]);
    assert.equal(answer.ok.name, "Quill Marden");
    assert.equal(answer.ok.version, "0.2.0");
    assert.equal(answer.ok.identifier, "com.vorlandindustries.quillmarden");
    assert.match(answer.ok.commit, /^[0-9a-f]{7}$/);
    // Member order as the page receives it (WebDriver's own serialisation does not keep it).
    const keys = await session.asyncScript(`
      const done = arguments[arguments.length - 1];
      window.__QM_IPC__.invoke("get_app_info", {}).then((info) => done(JSON.stringify(Object.keys(info))));`);
    assert.equal(keys, '["name","version","identifier","commit"]');
  });

  await step("unknown commands and ungranted shell commands are refused", async () => {
    let answer = await session.asyncScript(invokeScript, ["no_such_command", {}]);
    assert.equal(answer.err, "Command no_such_command not found");
    answer = await session.asyncScript(invokeScript, ["plugin:window|set_title", { label: "main", value: "x" }]);
    assert.equal(answer.err, "Command plugin:window|set_title not allowed by ACL");
    answer = await session.asyncScript(invokeScript, ["plugin:clipboard-manager|write_text", { text: "x" }]);
    assert.equal(answer.err, "Command plugin:clipboard-manager|write_text not allowed by ACL");
    answer = await session.asyncScript(invokeScript, ["scan_network", { port: 70000 }]);
    assert.equal(answer.err, "invalid args `port` for command `scan_network`: invalid value: integer `70000`, expected u16");
  });

  await step("the first window is 1240 x 820, centred, and painted", async () => {
    const id = windowId();
    const box = geometry(id);
    assert.equal(box.width, 1240);
    assert.equal(box.height, 820);
    assert.equal(box.x, (1920 - 1240) / 2);
    assert.equal(box.y, (1080 - 820) / 2);
    await waitFor("the page to paint the window", () => {
      const [red, green, blue] = pixelAt(box.x + box.width / 2, box.y + box.height / 2);
      return red + green + blue > 0;
    });
  });

  await step("the frame, title bar and sidebar show in the dark theme", async () => {
    const parts = await session.script(`return [".titlebar", ".app-body", "aside.sidebar", ".titlebar-controls"]
      .map((selector) => document.querySelector(selector) !== null)`);
    assert.deepEqual(parts, [true, true, true, true]);
    const box = geometry(windowId());
    for (const [x, y] of [[box.x + 120, box.y + 400], [box.x + 700, box.y + 20], [box.x + 800, box.y + 500]]) {
      const [red, green, blue] = pixelAt(x, y);
      assert.ok(red + green + blue > 0, `painted at ${x},${y}`);
      assert.ok(Math.max(red, green, blue) < 0x40, `dark at ${x},${y}: ${red},${green},${blue}`);
    }
  });

  await step("the settings dialog opens in the real program", async () => {
    await session.script(`document.querySelector('button[title="Settings"]').click()`);
    // A fresh data folder: the Connection and Monitoring cards show the default settings.
    const cards = await waitFor("the settings dialog's cards to finish loading", async () => {
      const found = await session.script(`return [...document.querySelectorAll(".settings-modal .setting-card")]
        .filter((card) => card.querySelector(".setting-card-title"))
        .map((card) => ({
          title: card.querySelector(".setting-card-title").textContent,
          error: card.querySelector(".red")?.textContent ?? null,
          loaded: card.querySelector(".red, .setting-grid") !== null,
        }))`);
      return found.length > 0 && found.every((card) => card.loaded) && found;
    });
    assert.deepEqual(cards.map(({ title, error }) => [title, error]), [["Connection", null], ["Monitoring", null]]);
    const values = await session.script(`return [...document.querySelectorAll(".settings-modal label.setting-label-text")]
      .map((label) => [label.textContent, document.getElementById(label.htmlFor)?.value])`);
    assert.deepEqual(values, [["Connect retries", "3"], ["Connect timeout", "20"], ["Request timeout", "60"],
      ["Session timeout", "60"], ["Poll interval", "1000"]]);
    await session.script(`document.querySelector('.settings-modal button[title="close"]').click()`);
    await waitFor("the dialog to close", async () =>
      (await session.script(`return document.querySelector(".settings-modal") === null`)) === true);
  });

  await step("a moved and resized window comes back so after a restart", async () => {
    const id = windowId();
    execFileSync("xdotool", ["windowsize", id, "1000", "700"]);
    execFileSync("xdotool", ["windowmove", id, "100", "80"]);
    await waitFor("the geometry file", async () => {
      if (!existsSync(geometryFile)) return false;
      const state = JSON.parse(readFileSync(geometryFile, "utf8")).main;
      return state && state.width === 1000 && state.height === 700 && state.x === 100 && state.y === 80;
    });
    const stored = JSON.parse(readFileSync(geometryFile, "utf8")).main;
    assert.deepEqual(Object.keys(stored), [
      "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen",
    ]);
    await session.close();
    session = await startProgram(driver);
    const box = geometry(windowId());
    assert.deepEqual(box, { x: 100, y: 80, width: 1000, height: 700 });
  });

  await step("a second copy on the same data folder refuses before it changes anything, and says so in a window", async () => {
    const stored = readFileSync(geometryFile, "utf8");
    // With --reset the second copy would delete the geometry file if it went on.
    const second = spawn(program, ["--reset"], { env: environment, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    second.stderr.setEncoding("utf8").on("data", (text) => { stderr += text; });
    let ended;
    second.on("exit", (status, signal) => { ended = { status, signal }; });
    try {
      const dialog = await waitFor("the second copy's dialog", () =>
        execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Quill Marden cannot start$"],
          { encoding: "utf8" }).trim().split("\n")[0]);
      execFileSync("xdotool", ["windowactivate", "--sync", dialog]);
      execFileSync("xdotool", ["key", "--clearmodifiers", "Escape"]);
      const { status, signal } = await waitFor("the second copy to end once its dialog is closed", () => ended);
      assert.equal(status, 101, `status ${status}, signal ${signal}: ${stderr}`);
    } finally {
      second.kill("SIGKILL");
    }
    assert.equal(stderr,
      `Failed to setup app: the data folder '${dataFolder}' is in use by another running copy of Quill Marden\n`);
    assert.equal(readFileSync(geometryFile, "utf8"), stored);
    const answer = await session.asyncScript(invokeScript, ["get_app_info", {}]);
    assert.equal(answer.ok.name, "Quill Marden", "the first copy goes on answering");
  });

  await step("--reset forgets the geometry before the window opens", async () => {
    await session.close();
    assert.ok(existsSync(geometryFile));
    session = await startProgram(driver, ["--reset"]);
    const box = geometry(windowId());
    assert.equal(box.width, 1240);
    assert.equal(box.height, 820);
    assert.equal(box.x, (1920 - 1240) / 2);
  });

  await session.close();
} finally {
  if (driver) await driver.stop();
  rmSync(dataHome, { recursive: true, force: true });
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
