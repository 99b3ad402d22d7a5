// The processes a GUI test starts: finding them, waiting for their end, stopping them, and cleaning up when the
// test itself is told to stop.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { delimiter, join } from "node:path";

// The program checks for updates at start; in tests that check must not reach the real update server, so a proxy
// where nothing listens stands between.
export const noUpdateServer = {
  ...Object.fromEntries(["https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"].map((name) => [name, "http://127.0.0.1:9"])),
  no_proxy: "",
  NO_PROXY: "",
};

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function childrenOf(pid) {
  try {
    return execFileSync("pgrep", ["-P", String(pid)], { encoding: "utf8" }).trim().split("\n").filter(Boolean).map(Number);
  } catch {
    return []; // pgrep exits with 1 when there is none
  }
}

// Children, grandchildren and so on, parents before their children.
export function descendantsOf(pid) {
  const found = [];
  for (const child of childrenOf(pid)) found.push(child, ...descendantsOf(child));
  return found;
}

// False once the process has ended (a zombie waiting for its parent has ended).
export function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

// Waits until every process has ended; gives back those still running after `timeoutMs`.
export async function waitForExit(pids, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let running = pids.filter(isRunning);
  while (running.length > 0 && Date.now() < deadline) {
    await sleep(50);
    running = running.filter(isRunning);
  }
  return running;
}

function signal(pids, name) {
  for (const pid of pids) {
    try {
      process.kill(pid, name);
    } catch {
      // ended meanwhile
    }
  }
}

// Asks the processes to end (SIGTERM), kills those that do not within `graceMs`, and waits for all of them.
export async function stopProcesses(pids, graceMs = 5000) {
  signal(pids, "SIGTERM");
  const left = await waitForExit(pids, graceMs);
  if (left.length === 0) return;
  signal(left, "SIGKILL");
  await waitForExit(left, graceMs);
}

// `command` under a time limit, so that a program the test loses track of still ends. --foreground keeps it in
// the test's process group, where the display runner can find it; SIGTERM to the wrapper reaches the program.
export function withTimeLimit(command, args, seconds) {
  const timeout = process.env.PATH.split(delimiter)
    .map((folder) => join(folder, "timeout"))
    .find((path) => existsSync(path));
  if (!timeout) throw new Error("timeout (coreutils) is not on the PATH");
  return { command: timeout, args: ["--foreground", "--kill-after=5", `${seconds}`, command, ...args] };
}

// Runs `cleanup` and exits when the test is told to stop, as the display runner and ctest do.
export function cleanUpOnSignals(cleanup) {
  const codes = { SIGTERM: 143, SIGINT: 130, SIGHUP: 129 };
  let stopping = false;
  for (const [name, code] of Object.entries(codes)) {
    process.on(name, () => {
      if (stopping) return;
      stopping = true;
      console.log(`stopped by ${name}`);
      Promise.resolve()
        .then(cleanup)
        .catch((error) => console.log(`clean-up failed: ${error.message}`))
        .finally(() => process.exit(code));
    });
  }
}
