// quillmarden-headless as a child process in a temporary data folder, for the benchmarks that time commands:
// `answer(cmd, args)` sends one command line and resolves to its "ok" value (rejects with its "err" text),
// `onEvent(message)` (optional) receives every event line, `cpuMs()` is the process's CPU time so far, summed over
// its threads, `peakRssKiB()` its peak resident memory so far, `finish()` closes its stdin and waits for it to
// exit, `cleanUp()` kills it if needed and removes the folder (also run on SIGINT, SIGTERM and SIGHUP).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { peakRssKiB, processCpuMs } from "./common/figures.mjs";

export function startHeadless(headless, folderPrefix, onEvent = () => {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), folderPrefix));
  const child = spawn(headless, ["--data-dir", path.join(work, "data")], { stdio: ["pipe", "pipe", "ignore"] });
  const cleanUp = () => {
    if (child.exitCode === null) child.kill("SIGKILL");
    fs.rmSync(work, { recursive: true, force: true });
  };
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(signal, () => { cleanUp(); process.exit(1); });

  const waiting = new Map();
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    if ("event" in message) {
      onEvent(message);
      return;
    }
    waiting.get(message.id)?.(message);
    waiting.delete(message.id);
  });
  let nextId = 1;
  const answer = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, (reply) => ("ok" in reply ? resolve(reply.ok) : reject(new Error(`${cmd}: ${reply.err}`))));
    child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
  });
  const finish = async () => {
    child.stdin.end();
    if (child.exitCode === null) await new Promise((resolve) => child.on("exit", resolve));
  };
  return {
    answer, cpuMs: () => processCpuMs(child.pid), peakRssKiB: () => peakRssKiB(child.pid), finish, cleanUp,
  };
}

// The arguments of `connect` for the test peer: anonymous unless `user` is "NAME:PASSWORD"; the security mode
// ("Sign", "SignAndEncrypt") picks among the endpoints of that policy.
export function connectArguments(name, endpoint, securityPolicy = "None", user = "", securityMode = "") {
  const colon = user.indexOf(":");
  return {
    name, url: endpoint, endpointUrl: endpoint,
    securityPolicy: `http://opcfoundation.org/UA/SecurityPolicy#${securityPolicy}`,
    username: user ? user.slice(0, colon) : "", password: user ? user.slice(colon + 1) : "",
    ...(securityMode ? { securityMode } : {}),
  };
}
