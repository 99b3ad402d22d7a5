// A small WebDriver client for WebKitWebDriver: the driver on a port it picks itself, sessions whose program
// runs under a time limit and is waited for when the session closes, element look-up, scripts.
import { spawn } from "node:child_process";
import { readFileSync, readdirSync, readlinkSync } from "node:fs";
import { childrenOf, descendantsOf, sleep, stopProcesses, waitForExit, withTimeLimit } from "./processes.mjs";

export { sleep };

// The TCP port the process listens on, from its sockets in /proc; null while it listens on none.
function listeningPort(pid) {
  const sockets = new Set();
  try {
    for (const fd of readdirSync(`/proc/${pid}/fd`)) {
      try {
        const inode = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`))?.[1];
        if (inode) sockets.add(inode);
      } catch {
        // closed meanwhile
      }
    }
  } catch {
    return null; // ended
  }
  for (const table of ["tcp", "tcp6"]) {
    let lines;
    try {
      lines = readFileSync(`/proc/${pid}/net/${table}`, "utf8").trim().split("\n").slice(1);
    } catch {
      continue;
    }
    for (const line of lines) {
      // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
      const fields = line.trim().split(/\s+/);
      if (fields[3] === "0A" && sockets.has(fields[9])) return parseInt(fields[1].split(":")[1], 16);
    }
  }
  return null;
}

export async function startDriver(environment) {
  // Port 0: the driver takes a free port itself, so no other process can take it in between.
  const driver = spawn("WebKitWebDriver", ["--port=0", "--host=127.0.0.1"], {
    env: environment,
    stdio: ["ignore", "ignore", "inherit"],
  });
  let exited = false;
  driver.once("exit", () => {
    exited = true;
  });
  const stop = async () => {
    // The programs the driver started do not end with it.
    const started = descendantsOf(driver.pid);
    await stopProcesses(childrenOf(driver.pid));
    await stopProcesses([driver.pid, ...started]);
  };
  for (let attempt = 0; attempt < 200 && !exited; attempt += 1) {
    const port = listeningPort(driver.pid);
    if (port !== null) {
      const base = `http://127.0.0.1:${port}`;
      try {
        const reply = await fetch(`${base}/status`);
        if (reply.ok) return { base, pid: driver.pid, stop };
      } catch {
        // not answering yet
      }
    }
    await sleep(50);
  }
  await stop();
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

// Starts `binary` through the driver, limited to `timeLimitSeconds`. close() ends the session and resolves once
// the program and the processes it started have ended; exited() waits for that when the program ends itself.
export async function openSession(driver, binary, args, { timeLimitSeconds = 120 } = {}) {
  const before = new Set(childrenOf(driver.pid));
  const limited = withTimeLimit(binary, args, timeLimitSeconds);
  const value = await call(driver.base, "POST", "/session", {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary: limited.command, args: limited.args } },
    },
  });
  const id = value.sessionId;
  const prefix = `/session/${id}`;
  // The program and every process it starts; a process whose parent ended is no longer found from the program.
  const processes = new Set(childrenOf(driver.pid).filter((pid) => !before.has(pid)));
  const known = () => {
    for (const pid of [...processes]) for (const descendant of descendantsOf(pid)) processes.add(descendant);
    return [...processes];
  };
  known();
  const exited = async (timeoutMs = 20000) => {
    const left = await waitForExit(known(), timeoutMs);
    if (left.length > 0) throw new Error(`the program's processes ${left.join(", ")} are still running`);
  };
  return {
    id,
    script: (source, scriptArgs = []) =>
      call(driver.base, "POST", `${prefix}/execute/sync`, { script: source, args: scriptArgs }),
    asyncScript: (source, scriptArgs = []) =>
      call(driver.base, "POST", `${prefix}/execute/async`, { script: source, args: scriptArgs }),
    find: (css) => call(driver.base, "POST", `${prefix}/element`, { using: "css selector", value: css }),
    text: (element) => call(driver.base, "GET", `${prefix}/element/${Object.values(element)[0]}/text`),
    click: (element) => call(driver.base, "POST", `${prefix}/element/${Object.values(element)[0]}/click`, {}),
    // Key presses into the element, as the user types them.
    type: (element, text) => call(driver.base, "POST", `${prefix}/element/${Object.values(element)[0]}/value`, { text }),
    url: () => call(driver.base, "GET", `${prefix}/url`),
    // Input sources (keys, pointers) played together, as the WebDriver actions command takes them.
    actions: (sources) => call(driver.base, "POST", `${prefix}/actions`, { actions: sources }),
    exited,
    close: async () => {
      known();
      await call(driver.base, "DELETE", prefix).catch(() => undefined);
      await exited();
    },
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
