// quillmarden-headless connects with a user name on a SignAndEncrypt endpoint of the test peer, refuses a wrong
// password, and never writes a password to its output or its log.
//   node tests/commands/headless_connect.mjs <path to quillmarden-headless>
import { spawn } from "node:child_process";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { startPeer } = await import(path.join(here, "../peer/peer_process.mjs"));
const headless = process.argv[2];
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qm-headless-connect-"));
const password = "operator-pass";
const peer = startPeer({ pki: path.join(work, "peer-pki") });
let child;
try {
  const { endpointUrl } = await peer.ready;
  child = spawn(headless, ["--data-dir", path.join(work, "data")], { stdio: ["pipe", "pipe", "pipe"] });
  let output = "";
  let log = "";
  child.stderr.on("data", (chunk) => { log += chunk; });
  const waiting = new Map();
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    output += `${line}\n`;
    const message = JSON.parse(line);
    waiting.get(message.id)?.(message);
  });
  const closed = new Promise((resolve) => child.on("exit", resolve));
  let nextId = 1;
  const call = (cmd, args) => new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
  });

  const policy = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
  const connected = await call("connect", {
    name: "Press", url: endpointUrl, endpointUrl, securityPolicy: policy, username: "", password: "",
  });
  assert.ok(connected.ok, JSON.stringify(connected));
  const id = connected.ok.id;

  const edited = await call("update_connection", {
    connId: id, name: "Press", url: endpointUrl, endpointUrl, securityPolicy: policy,
    securityMode: "SignAndEncrypt", username: "operator", password,
  });
  assert.ok(edited.ok, JSON.stringify(edited));
  assert.equal(edited.ok.security_mode, "SignAndEncrypt");
  assert.equal(edited.ok.status, "connected");
  assert.equal(edited.ok.username, "operator");
  assert.equal(edited.ok.has_password, true);

  const refused = await call("connect", {
    name: "Wrong", url: endpointUrl, endpointUrl, securityPolicy: policy, username: "operator",
    password: "wrong-secret",
  });
  // the server's refusal is named after the text
  assert.equal(refused.err, "could not connect to server (timed out or connection refused): BadUserAccessDenied");

  assert.equal((await call("disconnect", { connId: id })).ok, null);
  const again = await call("reconnect", { connId: id });
  assert.equal(again.ok?.security_mode, "SignAndEncrypt", JSON.stringify(again));

  child.stdin.end();
  assert.equal(await closed, 0);
  for (const secret of [password, "wrong-secret"]) {
    assert.ok(!output.includes(secret), "a password reached the output");
    assert.ok(!log.includes(secret), "a password reached the log");
  }
  console.error("headless connect: passed");
} finally {
  if (child && child.exitCode === null) child.kill("SIGKILL");
  await peer.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
