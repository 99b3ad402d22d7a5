// Display test of the shell alone: drives tests/shell/demo through WebKitWebDriver and xdotool.
// Usage (inside with_display.sh, with XDG_DATA_HOME set to DATA_DIR): node shell_webdriver.mjs PROGRAM DATA_DIR
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, statSync, existsSync, writeFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { cleanUpOnSignals, childrenOf, sleep, stopProcesses, waitForExit, withTimeLimit } from './processes.mjs';
import { openSession, startDriver, waitFor } from './webdriver.mjs';

const [program, dataDir] = process.argv.slice(2);
const stateFile = `${dataDir}/com.vorlandindustries.quillmarden/.window-state.json`;
let failures = 0;

let driver = null;
const stopOnSignal = [];  // processes started here without the driver
cleanUpOnSignals(async () => {
  await stopProcesses(stopOnSignal);
  if (driver) await driver.stop();
});
driver = await startDriver(process.env);

async function wd(method, path, body) {
  const response = await fetch(driver.base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

async function step(name, body) {
  try {
    await body();
    console.log(`ok   ${name}`);
  } catch (error) {
    failures += 1;
    console.log(`FAIL ${name}: ${error.message}`);
  }
}

function xdotool(...args) {
  return execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();
}

function geometry(window) {
  const values = Object.fromEntries(
    xdotool('getwindowgeometry', '--shell', window).split('\n').map((line) => line.split('=')));
  return { x: +values.X, y: +values.Y, width: +values.WIDTH, height: +values.HEIGHT };
}

// A press, a path of moves and a release, paced like a hand: the window manager and GTK see each step as its
// own event (quicker steps are merged), so here time itself must pass. Callers wait for the outcome.
async function dragMouse(from, to) {
  xdotool('mousemove', from.x, from.y);
  await sleep(150);
  xdotool('mousedown', 1);
  await sleep(150);
  for (let i = 1; i <= 10; i += 1) {
    xdotool('mousemove', Math.round(from.x + ((to.x - from.x) * i) / 10), Math.round(from.y + ((to.y - from.y) * i) / 10));
    await sleep(40);
  }
  await sleep(200);
  xdotool('mouseup', 1);
}

// Waits until the window's geometry is `expected` (within `slack` pixels) and gives it back.
function waitForGeometry(what, window, expected, slack = 0) {
  let last;
  return waitFor(`${what}: ${JSON.stringify(expected)}`, () => {
    last = geometry(window);
    return Object.keys(expected).every((key) => Math.abs(last[key] - expected[key]) <= slack) && last;
  }).catch((error) => { throw new Error(`${error.message}, last ${JSON.stringify(last)}`); });
}

async function session() {
  const opened = await openSession(driver, program, ['--automation']);
  const run = (script) => opened.script(script);
  // Runs `body` (an async function's text) in the page and returns {ok} or {err}.
  const call = (body) => opened.asyncScript(`const done = arguments[arguments.length - 1];
             (async () => { ${body} })().then((ok) => done({ ok }), (err) => done({ err, type: typeof err }));`);
  try {
    await waitFor('the page to listen for demo-tick', () => run('return !!(window.__demo && window.__demo.listenerId)'));
  } catch (error) {
    await opened.close();
    throw error;
  }
  return { ...opened, run, call };
}

async function isMaximized(call) {
  return (await call(`return await __QM_IPC__.invoke('plugin:window|is_maximized');`)).ok;
}

let first;
try {
  first = await session();
} catch (error) {
  console.log(`FAIL the demo starts and its page listens: ${error.message}`);
  await driver.stop();
  process.exit(1);
}
const { run, call } = first;
const window = xdotool('search', '--name', '^Quill Marden$').split('\n')[0];

await step('page served from the asset table under a strict content-security policy', async () => {
  assert.equal(await wd('GET', `/session/${first.id}/url`), 'app://localhost/index.html');
  assert.equal(await run('return document.getElementById("root").textContent'), 'module script ran');
  assert.equal(await run('return getComputedStyle(document.body).backgroundColor'), 'rgb(13, 17, 23)');
  assert.equal(await run('return window.__demo.inlineScriptRan'), false);
  const headers = await call(`const r = await fetch('/assets/demo.css');
    return [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy')];`);
  assert.equal(headers.ok[0], 200);
  assert.equal(headers.ok[1], 'text/css');
  assert.match(headers.ok[2], /default-src 'self'; script-src 'self'/);
  const page = await call(`const r = await fetch('/some/view'); return (await r.text()).includes('Shell Demo');`);
  assert.deepEqual(page, { ok: true });
  await run('localStorage.setItem("qm-shell-test", "kept"); return 1');
});

await step('window is frameless, 1240 x 820 and centred', async () => {
  const g = geometry(window);
  assert.equal(g.width, 1240);
  assert.equal(g.height, 820);
  assert.ok(Math.abs(g.x - (1920 - 1240) / 2) <= 2 && Math.abs(g.y - (1080 - 820) / 2) <= 2, JSON.stringify(g));
});

await step('commands resolve and reject with plain texts', async () => {
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('echo', { a: [1, 'x'], s: 'grüße' });`),
    { ok: { a: [1, 'x'], s: 'grüße' } });
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('echo');`), { ok: {} });
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('echo', new Uint8Array([1, 2, 3]));`), { ok: 3 });
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('fail');`), { err: 'it failed', type: 'string' });
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('nope');`),
    { err: 'Command nope not found', type: 'string' });
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('plugin:window|set_title', { title: 'x' });`),
    { err: 'Command plugin:window|set_title not allowed by ACL', type: 'string' });
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('plugin:clipboard-manager|write_text', { text: 'x' });`),
    { err: 'Command plugin:clipboard-manager|write_text not allowed by ACL', type: 'string' });
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('plugin:webview|set_webview_zoom', {});`),
    { err: 'invalid args `value` for command `set_webview_zoom`: command set_webview_zoom missing required key value',
      type: 'string' });
  // A responder dropped without an answer rejects the call; the shell keeps running.
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('drop');`),
    { err: 'command was dropped without an answer', type: 'string' });
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('echo', { after: 'drop' });`), { ok: { after: 'drop' } });
});

await step('events from another thread arrive in order; unlisten stops them', async () => {
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('tick', { count: 200 });`), { ok: 200 });
  // The answer goes before the events: wait for them.
  const events = await waitFor('200 demo-tick events', async () => {
    const seen = await run('return window.__demo.events');
    return seen.length >= 200 && seen;
  });
  assert.equal(events.length, 200);
  events.forEach((event, index) => {
    assert.equal(event.event, 'demo-tick');
    assert.equal(event.payload.n, index);
  });
  assert.deepEqual(await call(`return await __QM_IPC__.unlisten('demo-tick', window.__demo.listenerId);`), { ok: null });
  // Five more ticks, then a marker on a name still listened to. Events arrive in the order they were emitted, so
  // once the marker is in, a tick that got through would be in as well.
  const afterMarker = await call(`
    let markerCame;
    const marker = new Promise((resolve) => { markerCame = resolve; });
    const id = await __QM_IPC__.listen('demo-flood', () => markerCame());
    await __QM_IPC__.invoke('tick', { count: 5 });
    await __QM_IPC__.invoke('flood', { count: 1 });
    await Promise.race([marker,
      new Promise((resolve, reject) => setTimeout(() => reject('the marker event did not come'), 20000))]);
    await __QM_IPC__.unlisten('demo-flood', id);
    return window.__demo.events.length;`);
  assert.deepEqual(afterMarker, { ok: 200 });
  assert.deepEqual(await call(`return await __QM_IPC__.listen('bad name', () => {});`), {
    err: 'invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.',
    type: 'string',
  });
});

await step('a flood of 50,000 events arrives in order, each on its own, and replies overtake it', async () => {
  const result = await call(`
    const count = 50000;
    const seen = [];
    let finish;
    const finished = new Promise((resolve) => { finish = resolve; });
    const id = await __QM_IPC__.listen('demo-flood', (event) => {
      seen.push(event);
      if (seen.length === 2) throw new Error('a failing listener stops nothing');
      if (seen.length === count) finish();
    });
    // The worker emits every event before the window's thread may deliver any, then the command answers: its
    // answer, and the answer to a call made then, must not wait behind the events.
    await __QM_IPC__.invoke('flood', { count, hold: true });
    const floodReplyAfter = seen.length;
    await __QM_IPC__.invoke('echo', { during: 'flood' });
    const echoReplyAfter = seen.length;
    await Promise.race([finished,
      new Promise((resolve, reject) => setTimeout(() => reject('only ' + seen.length + ' events came'), 20000))]);
    await __QM_IPC__.unlisten('demo-flood', id);
    return {
      count: seen.length,
      inOrder: seen.every((event, index) => event.event === 'demo-flood' && event.id === id && event.payload.n === index),
      separate: new Set(seen).size,
      floodReplyAfter,
      echoReplyAfter,
    };`);
  assert.equal(result.ok?.count, 50000, JSON.stringify(result));
  assert.equal(result.ok.inOrder, true);
  assert.equal(result.ok.separate, 50000);
  assert.ok(result.ok.floodReplyAfter < 50000 && result.ok.echoReplyAfter < 50000,
    `replies after ${result.ok.floodReplyAfter} and ${result.ok.echoReplyAfter} events`);
});

await step('the page writes the clipboard from script but cannot read it; the user can paste', async () => {
  const result = await call(`
    await __QM_IPC__.invoke('echo');  // after an answer from the shell, as the copy fallback runs: no user gesture
    await navigator.clipboard.writeText('copied by the page');
    const read = await navigator.clipboard.readText().then((text) => 'read: ' + text, () => 'refused');
    const field = document.createElement('input');
    field.id = 'paste-target';
    document.body.appendChild(field);
    field.focus();
    return { read, scriptPaste: document.execCommand('paste'), field: field.value };`);
  assert.deepEqual(result, { ok: { read: 'refused', scriptPaste: false, field: '' } });
  xdotool('windowactivate', '--sync', window);
  xdotool('key', 'ctrl+v');
  const pasted = await waitFor('the paste', () => run('return document.getElementById("paste-target").value'));
  await run('document.getElementById("paste-target").remove(); return 1');
  assert.equal(pasted, 'copied by the page');
});

// The last window-resized event's payload once it is `size`.
function waitForResized(size) {
  return waitFor(`a window-resized event with ${JSON.stringify(size)}`, async () =>
    isDeepStrictEqual((await run('return window.__resized')).at(-1), size));
}

await step('zoom, maximize and the window-resized event', async () => {
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('plugin:webview|set_webview_zoom', { value: 1.5 });`), { ok: null });
  await call(`return await __QM_IPC__.invoke('plugin:webview|set_webview_zoom', { value: 1 });`);
  await call(`window.__resized = []; return await __QM_IPC__.listen('window-resized', (e) => window.__resized.push(e.payload));`);
  assert.equal(await isMaximized(call), false);
  await call(`return await __QM_IPC__.invoke('plugin:window|toggle_maximize');`);
  await waitFor('the window to be maximized', () => isMaximized(call));
  await waitForResized({ width: 1920, height: 1080 });
  await call(`return await __QM_IPC__.invoke('plugin:window|toggle_maximize');`);
  await waitFor('the window to be restored', async () => !(await isMaximized(call)));
  await waitForResized({ width: 1240, height: 820 });
});

await step('navigation away, new windows and frames are refused', async () => {
  assert.equal(await run('return window.open("https://example.com/") === null'), true);
  await run('const f = document.createElement("iframe"); f.id = "frame"; f.src = "app://localhost/index.html"; document.body.appendChild(f); return 1');
  await run('location.href = "https://example.com/"; return 1');
  // A refused navigation leaves nothing to wait for: give one that was wrongly let through the time to show.
  await sleep(800);
  assert.equal(await wd('GET', `/session/${first.id}/url`), 'app://localhost/index.html');
  assert.equal(await run('return document.getElementById("root").textContent'), 'module script ran');
  assert.equal(await run('return document.getElementById("frame").contentDocument === null || document.getElementById("frame").contentDocument.title !== "Shell Demo"'), true);
});

await step('a press and move on the drag region moves the window; a button does not', async () => {
  const before = geometry(window);
  await dragMouse({ x: before.x + 40, y: before.y + 20 }, { x: before.x + 240, y: before.y + 120 });
  const after = await waitForGeometry('the window to follow the drag', window,
    { x: before.x + 200, y: before.y + 100, width: before.width, height: before.height }, 4);
  const button = await run(`window.__released = false;
    document.addEventListener('mouseup', () => { window.__released = true; }, { once: true });
    const r = document.getElementById("btn").getBoundingClientRect(); return [r.x + 5, r.y + 5]`);
  await dragMouse({ x: after.x + button[0], y: after.y + button[1] }, { x: after.x + button[0] + 100, y: after.y + button[1] + 50 });
  // The page sees the release after the press and the moves: a drag started from the button would have taken
  // the pointer (and moved the window) by then.
  await waitFor('the page to see the button released', () => run('return window.__released'));
  assert.deepEqual(geometry(window), after);
});

// Two presses 80 ms apart at (x, y). Presses within GTK's double-click time (400 ms) of an earlier one would
// count on from it (a third and fourth press, not a double one), so that time must pass first. The X server
// stamps events when it handles them: a round trip first makes sure it has handled the earlier ones, so a busy
// server cannot bring them closer to the new presses than the pause.
async function doublePress(x, y) {
  xdotool('getmouselocation');
  await sleep(800);
  xdotool('mousemove', x, y);
  xdotool('click', '--repeat', 2, '--delay', 80, 1);
}

await step('a double press on the drag region toggles maximize', async () => {
  const g = geometry(window);
  await doublePress(g.x + 40, g.y + 20);
  await waitFor('the double press to maximize the window', () => isMaximized(call));
  const maximized = await waitForGeometry('the maximized geometry', window, { x: 0, y: 0, width: 1920, height: 1080 });
  await doublePress(maximized.x + 40, maximized.y + 20);
  await waitFor('the double press to restore the window', async () => !(await isMaximized(call)));
  await waitForGeometry('the restored geometry', window, g);
});

await step('edges resize the window, never below 940 x 600', async () => {
  const g = geometry(window);
  await dragMouse({ x: g.x + g.width - 2, y: g.y + 300 }, { x: g.x + g.width + 58, y: g.y + 300 });
  const wider = await waitForGeometry('the window to widen', window, { width: g.width + 60, height: g.height }, 4);
  await dragMouse({ x: wider.x + wider.width - 2, y: wider.y + wider.height - 2 },
    { x: wider.x + 300, y: wider.y + 200 });
  await waitForGeometry('the smallest size', window, { width: 940, height: 600 });
});

await step('close saves the geometry atomically and ends the program', async () => {
  const g = geometry(window);
  await call(`__QM_IPC__.invoke('plugin:window|close'); return 1;`).catch(() => {});
  await first.exited();
  assert.ok(existsSync(stateFile), 'no window-state file');
  assert.equal(statSync(stateFile).mode & 0o777, 0o600);
  const text = readFileSync(stateFile, 'utf8');
  const state = JSON.parse(text).main;
  assert.deepEqual(Object.keys(state),
    ['width', 'height', 'x', 'y', 'prev_x', 'prev_y', 'maximized', 'visible', 'decorated', 'fullscreen']);
  assert.deepEqual([state.width, state.height, state.x, state.y, state.maximized], [g.width, g.height, g.x, g.y, false]);
  assert.ok(text.startsWith('{\n  "main": {\n    "width": '));
});
await wd('DELETE', `/session/${first.id}`).catch(() => {});

await step('the next start restores the stored geometry and the local storage, and shows the window', async () => {
  const stored = JSON.parse(readFileSync(stateFile, 'utf8')).main;
  // A stored "visible": false is not applied: the window is always shown.
  writeFileSync(stateFile, JSON.stringify({ main: { ...stored, visible: false } }));
  const second = await session();
  try {
    const next = await waitFor('a visible main window', () => {
      try {
        return xdotool('search', '--onlyvisible', '--name', '^Quill Marden$').split('\n')[0];
      } catch {
        return null;  // xdotool fails when it finds none
      }
    });
    const g = geometry(next);
    assert.deepEqual([g.x, g.y, g.width, g.height], [stored.x, stored.y, stored.width, stored.height]);
    assert.equal(await second.run('return localStorage.getItem("qm-shell-test")'), 'kept');
  } finally {
    await second.call(`return await __QM_IPC__.invoke('quit', { code: 0 });`).catch(() => {});
    await second.exited();
    await wd('DELETE', `/session/${second.id}`).catch(() => {});
  }
});

// Driven without WebDriver, which ends its session when the page's process ends.
await step('a web process that keeps ending is started again three times, then left alone', async () => {
  const limited = withTimeLimit(program, [], 120);
  const child = spawn(limited.command, limited.args, { stdio: ['ignore', 'ignore', 'pipe'] });
  stopOnSignal.push(child.pid);
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  // The program runs under the time limit's wrapper; its web process is its child.
  const webProcess = () => {
    const shell = childrenOf(child.pid)[0];
    if (shell === undefined) return '';
    try {
      return execFileSync('pgrep', ['-P', String(shell), '-f', 'WebKitWebProcess'], { encoding: 'utf8' }).trim();
    } catch {
      return '';
    }
  };
  const nextWebProcess = async (ended) => {
    const running = await waitFor('a new web process', () => {
      const found = webProcess();
      return found !== '' && found !== ended && found;
    });
    // Time for it to load the page: WebKit aborts when a web process ends before it has fully started.
    await sleep(1500);
    return running;
  };
  try {
    let running = await nextWebProcess('');
    for (let reload = 1; reload <= 3; reload += 1) {
      process.kill(Number(running), 'SIGKILL');
      running = await nextWebProcess(running);
    }
    process.kill(Number(running), 'SIGKILL');
    await waitFor('the shell to leave the page alone', () =>
      /the web process ended \(reason \d+\) again after 3 reloads within 60 s; the page is left as it is/.test(errors));
    await waitFor('the last web process to be gone and no other to start', () => webProcess() === '');
    assert.equal(errors.match(/the web process ended \(reason \d+\); reloading the page/g)?.length, 3, errors);
    assert.equal(child.exitCode, null, 'the program ended');
  } finally {
    child.kill();
    await exited;
    await waitForExit([child.pid]);
    stopOnSignal.splice(stopOnSignal.indexOf(child.pid), 1);
  }
});

await driver.stop();
console.log(failures === 0 ? 'all passed' : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
