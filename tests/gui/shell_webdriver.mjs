// Display test of the shell alone: drives tests/shell/demo through WebKitWebDriver and xdotool.
// Usage (inside Xvfb with a window manager and WebKitWebDriver running):
//   node shell_webdriver.mjs PROGRAM PORT DATA_DIR
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, statSync, existsSync } from 'node:fs';
import assert from 'node:assert/strict';

const [program, port, dataDir] = process.argv.slice(2);
const base = `http://127.0.0.1:${port}`;
const stateFile = `${dataDir}/com.vorlandindustries.quillmarden/.window-state.json`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
let failures = 0;

async function wd(method, path, body) {
  const response = await fetch(base + path, {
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
  await sleep(600);
}

async function session() {
  const created = await wd('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
  });
  const id = created.sessionId;
  const run = (script) => wd('POST', `/session/${id}/execute/sync`, { script, args: [] });
  // Runs `body` (an async function's text) in the page and returns {ok} or {err}.
  const call = (body) => wd('POST', `/session/${id}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
             (async () => { ${body} })().then((ok) => done({ ok }), (err) => done({ err, type: typeof err }));`,
    args: [],
  });
  for (let i = 0; i < 50 && !(await run('return !!(window.__demo && window.__demo.listenerId)')); i += 1) await sleep(100);
  return { id, run, call };
}

const first = await session();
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
  await sleep(300);
  const events = await run('return window.__demo.events');
  assert.equal(events.length, 200);
  events.forEach((event, index) => {
    assert.equal(event.event, 'demo-tick');
    assert.equal(event.payload.n, index);
  });
  assert.deepEqual(await call(`return await __QM_IPC__.unlisten('demo-tick', window.__demo.listenerId);`), { ok: null });
  await call(`return await __QM_IPC__.invoke('tick', { count: 5 });`);
  await sleep(300);
  assert.equal((await run('return window.__demo.events')).length, 200);
  assert.deepEqual(await call(`return await __QM_IPC__.listen('bad name', () => {});`), {
    err: 'invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.',
    type: 'string',
  });
});

await step('a flood of 10,000 events arrives in order, each on its own, and replies overtake it', async () => {
  const result = await call(`
    const count = 10000;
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
  assert.equal(result.ok?.count, 10000, JSON.stringify(result));
  assert.equal(result.ok.inOrder, true);
  assert.equal(result.ok.separate, 10000);
  assert.ok(result.ok.floodReplyAfter < 10000 && result.ok.echoReplyAfter < 10000,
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
  await sleep(300);
  assert.equal(await run('const f = document.getElementById("paste-target"); const v = f.value; f.remove(); return v'),
    'copied by the page');
});

await step('zoom, maximize and the window-resized event', async () => {
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('plugin:webview|set_webview_zoom', { value: 1.5 });`), { ok: null });
  await call(`return await __QM_IPC__.invoke('plugin:webview|set_webview_zoom', { value: 1 });`);
  await call(`window.__resized = []; return await __QM_IPC__.listen('window-resized', (e) => window.__resized.push(e.payload));`);
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('plugin:window|is_maximized');`), { ok: false });
  await call(`return await __QM_IPC__.invoke('plugin:window|toggle_maximize');`);
  await sleep(800);
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('plugin:window|is_maximized');`), { ok: true });
  const resized = await run('return window.__resized');
  assert.ok(resized.length >= 1, 'no window-resized event');
  assert.deepEqual(resized.at(-1), { width: 1920, height: 1080 });
  await call(`return await __QM_IPC__.invoke('plugin:window|toggle_maximize');`);
  await sleep(800);
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('plugin:window|is_maximized');`), { ok: false });
  assert.deepEqual((await run('return window.__resized')).at(-1), { width: 1240, height: 820 });
});

await step('navigation away, new windows and frames are refused', async () => {
  assert.equal(await run('return window.open("https://example.com/") === null'), true);
  await run('const f = document.createElement("iframe"); f.id = "frame"; f.src = "app://localhost/index.html"; document.body.appendChild(f); return 1');
  await run('location.href = "https://example.com/"; return 1');
  await sleep(800);
  assert.equal(await wd('GET', `/session/${first.id}/url`), 'app://localhost/index.html');
  assert.equal(await run('return document.getElementById("root").textContent'), 'module script ran');
  assert.equal(await run('return document.getElementById("frame").contentDocument === null || document.getElementById("frame").contentDocument.title !== "Shell Demo"'), true);
});

await step('a press and move on the drag region moves the window; a button does not', async () => {
  const before = geometry(window);
  await dragMouse({ x: before.x + 40, y: before.y + 20 }, { x: before.x + 240, y: before.y + 120 });
  const after = geometry(window);
  assert.ok(Math.abs(after.x - before.x - 200) <= 4 && Math.abs(after.y - before.y - 100) <= 4,
    `${JSON.stringify(before)} -> ${JSON.stringify(after)}`);
  const button = await run('const r = document.getElementById("btn").getBoundingClientRect(); return [r.x + 5, r.y + 5]');
  await dragMouse({ x: after.x + button[0], y: after.y + button[1] }, { x: after.x + button[0] + 100, y: after.y + button[1] + 50 });
  assert.deepEqual(geometry(window), after);
});

await step('a double press on the drag region toggles maximize', async () => {
  const g = geometry(window);
  xdotool('mousemove', g.x + 40, g.y + 20);
  await sleep(150);
  xdotool('click', '--repeat', 2, '--delay', 80, 1);
  await sleep(800);
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('plugin:window|is_maximized');`), { ok: true });
  const maximized = geometry(window);
  xdotool('mousemove', maximized.x + 40, maximized.y + 20);
  await sleep(150);
  xdotool('click', '--repeat', 2, '--delay', 80, 1);
  await sleep(800);
  assert.deepEqual(await call(`return await __QM_IPC__.invoke('plugin:window|is_maximized');`), { ok: false });
});

await step('edges resize the window, never below 940 x 600', async () => {
  const g = geometry(window);
  await dragMouse({ x: g.x + g.width - 2, y: g.y + 300 }, { x: g.x + g.width + 58, y: g.y + 300 });
  const wider = geometry(window);
  assert.ok(Math.abs(wider.width - (g.width + 60)) <= 4, `${JSON.stringify(g)} -> ${JSON.stringify(wider)}`);
  await dragMouse({ x: wider.x + wider.width - 2, y: wider.y + wider.height - 2 },
    { x: wider.x + 300, y: wider.y + 200 });
  const smallest = geometry(window);
  assert.equal(smallest.width, 940);
  assert.equal(smallest.height, 600);
});

await step('close saves the geometry atomically and ends the program', async () => {
  const g = geometry(window);
  await call(`__QM_IPC__.invoke('plugin:window|close'); return 1;`).catch(() => {});
  await sleep(1000);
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

await step('the next start restores the stored geometry and the local storage', async () => {
  const stored = JSON.parse(readFileSync(stateFile, 'utf8')).main;
  const second = await session();
  const next = xdotool('search', '--name', '^Quill Marden$').split('\n')[0];
  const g = geometry(next);
  assert.deepEqual([g.x, g.y, g.width, g.height], [stored.x, stored.y, stored.width, stored.height]);
  assert.equal(await second.run('return localStorage.getItem("qm-shell-test")'), 'kept');
  await second.call(`return await __QM_IPC__.invoke('quit', { code: 0 });`).catch(() => {});
  await wd('DELETE', `/session/${second.id}`).catch(() => {});
});

// Driven without WebDriver, which ends its session when the page's process ends.
await step('a web process that keeps ending is started again three times, then left alone', async () => {
  const child = spawn(program, [], { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const webProcess = () => {
    try {
      return execFileSync('pgrep', ['-P', String(child.pid), '-f', 'WebKitWebProcess'], { encoding: 'utf8' }).trim();
    } catch {
      return '';
    }
  };
  // A new web process, given time to load the page: WebKit aborts when one ends before it has fully started.
  const nextWebProcess = async (ended) => {
    for (let i = 0; i < 100; i += 1) {
      const running = webProcess();
      if (running !== '' && running !== ended) {
        await sleep(1500);
        return running;
      }
      await sleep(100);
    }
    return '';
  };
  try {
    let running = await nextWebProcess('');
    for (let reload = 1; reload <= 3; reload += 1) {
      assert.notEqual(running, '', `no web process before end ${reload}: ${errors}`);
      process.kill(Number(running), 'SIGKILL');
      running = await nextWebProcess(running);
    }
    assert.notEqual(running, '', 'no web process after three reloads');
    process.kill(Number(running), 'SIGKILL');
    await sleep(2000);
    assert.equal(webProcess(), '', 'the page was loaded a fourth time');
    assert.equal(errors.match(/the web process ended \(reason \d+\); reloading the page/g)?.length, 3, errors);
    assert.match(errors, /the web process ended \(reason \d+\) again after 3 reloads within 60 s; the page is left as it is/);
    assert.equal(child.exitCode, null, 'the program ended');
  } finally {
    child.kill();
    await exited;
  }
});

console.log(failures === 0 ? 'all passed' : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
