// A small WebDriver client for WebKitWebDriver: sessions, element look-up, scripts.
import { spawn } from "node:child_process";
import { createServer } from "node:net";

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function startDriver(environment) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: environment,
    stdio: ["ignore", "ignore", "inherit"],
  });
  const base = `http://127.0.0.1:${port}`;
  for (let attempt = 0; attempt < 100; attempt += 1) {
    try {
      const reply = await fetch(`${base}/status`);
      if (reply.ok) return { base, process: driver, stop: () => driver.kill() };
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  driver.kill();
  throw new Error("WebKitWebDriver did not start");
}

async function call(base, method, path, body) {
  const reply = await fetch(`${base}${path}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const data = await reply.json();
  if (!reply.ok) throw new Error(`${method} ${path}: ${JSON.stringify(data.value)}`);
  return data.value;
}

export async function openSession(driver, binary, args) {
  const value = await call(driver.base, "POST", "/session", {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
    },
  });
  const id = value.sessionId;
  const prefix = `/session/${id}`;
  return {
    id,
    script: (source, args = []) => call(driver.base, "POST", `${prefix}/execute/sync`, { script: source, args }),
    asyncScript: (source, args = []) =>
      call(driver.base, "POST", `${prefix}/execute/async`, { script: source, args }),
    find: (css) => call(driver.base, "POST", `${prefix}/element`, { using: "css selector", value: css }),
    text: (element) => call(driver.base, "GET", `${prefix}/element/${Object.values(element)[0]}/text`),
    close: () => call(driver.base, "DELETE", prefix).catch(() => undefined),
  };
}

export async function waitFor(what, check, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try {
      const result = await check();
      if (result) return result;
    } catch (error) {
      last = error;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
}
