// Runs quillmarden-headless as a child process for the headless tests: commands go in as request lines, replies
// and events come back as lines; every line read is kept in arrival order, so a test can ask what came before or
// after a given reply.
import { spawn } from "node:child_process";
import fs from "node:fs";
import readline from "node:readline";

// The arguments of "connect" for the peer's None endpoint without a user.
export const connectWithoutSecurity = (endpointUrl) => ({
  name: "Press", url: endpointUrl, endpointUrl, securityPolicy: "http://opcfoundation.org/UA/SecurityPolicy#None",
  securityMode: "None", username: "", password: "",
});

// Kills the program if it still runs, stops the peer and removes the test's folder.
export async function cleanUp(headless, peer, work) {
  if (headless && headless.child.exitCode === null) headless.child.kill("SIGKILL");
  await peer.stop();
  fs.rmSync(work, { recursive: true, force: true });
}

export function startHeadless(binary, dataDir) {
  const child = spawn(binary, ["--data-dir", dataDir], { stdio: ["pipe", "pipe", "pipe"] });
  let log = "";
  child.stderr.on("data", (chunk) => { log += chunk; });
  const lines = [];  // { index, message }
  const waitingReplies = new Map();
  const eventWatchers = new Set();
  readline.createInterface({ input: child.stdout }).on("line", (text) => {
    const entry = { index: lines.length, message: JSON.parse(text), text };
    lines.push(entry);
    if (entry.message.event !== undefined) {
      for (const watcher of [...eventWatchers]) watcher(entry);
    } else {
      waitingReplies.get(entry.message.id)?.(entry);
    }
  });
  const closed = new Promise((resolve) => child.on("exit", (code, signal) => resolve(code ?? signal)));
  let nextId = 1;

  // Resolves to the reply line's entry: { index, message: { id, ok | err } }.
  const send = (cmd, args = {}) => new Promise((resolve) => {
    const id = nextId++;
    waitingReplies.set(id, resolve);
    child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
  });

  // As send, for a command that must succeed: rejects with the reply when it is not "ok".
  const call = async (cmd, args = {}) => {
    const reply = await send(cmd, args);
    if (!("ok" in reply.message)) throw new Error(`${cmd}: ${JSON.stringify(reply.message)}`);
    return reply;
  };

  // The payloads of the events named `name` read after line `afterIndex` for which `accept` holds.
  const eventsAfter = (afterIndex, name, accept = () => true) =>
    lines.filter((entry) => entry.index > afterIndex && entry.message.event === name && accept(entry.message.payload))
      .map((entry) => entry.message.payload);

  // Resolves once `count` such events have been read after line `afterIndex`; rejects after `timeoutMs`.
  const waitForEvents = (afterIndex, name, accept, count, timeoutMs) => new Promise((resolve, reject) => {
    const check = () => {
      const found = eventsAfter(afterIndex, name, accept);
      if (found.length < count) return false;
      clearTimeout(timer);
      eventWatchers.delete(check);
      resolve(found.slice(0, count));
      return true;
    };
    const timer = setTimeout(() => {
      eventWatchers.delete(check);
      reject(new Error(`${eventsAfter(afterIndex, name, accept).length} of ${count} "${name}" events after ` +
        `${timeoutMs} ms`));
    }, timeoutMs);
    eventWatchers.add(check);
    check();
  });

  const lastIndex = () => lines.length - 1;
  const logTail = () => `headless log:\n${log.slice(-4000)}`;
  return { child, closed, send, call, eventsAfter, waitForEvents, lastIndex, logTail };
}
