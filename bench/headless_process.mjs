// quillmarden-headless as a child process in a temporary data folder, for the benchmarks that time commands:
// `answer(cmd, args)` sends one command line and resolves to its "ok" value (rejects with its "err" text),
// `cpuMs()` is the process's CPU time so far, summed over its threads from /proc/PID/task/*/schedstat,
// `finish()` closes its stdin and waits for it to exit, `cleanUp()` kills it if needed and removes the folder
// (also run on SIGINT, SIGTERM and SIGHUP).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";

export function startHeadless(headless, folderPrefix) {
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
    waiting.get(message.id)?.(message);
    waiting.delete(message.id);
  });
  let nextId = 1;
  const answer = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, (reply) => ("ok" in reply ? resolve(reply.ok) : reject(new Error(`${cmd}: ${reply.err}`))));
    child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
  });
  const cpuMs = () => {
    let total = 0;
    for (const task of fs.readdirSync(`/proc/${child.pid}/task`)) {
      try {
        total += Number(fs.readFileSync(`/proc/${child.pid}/task/${task}/schedstat`, "utf8").split(" ")[0]);
      } catch {
        // the thread ended meanwhile
      }
    }
    return total / 1e6;
  };
  const finish = async () => {
    child.stdin.end();
    if (child.exitCode === null) await new Promise((resolve) => child.on("exit", resolve));
  };
  return { answer, cpuMs, finish, cleanUp };
}
