// quillmarden-headless answers find_servers and get_endpoints against the test peer.
//   node tests/opcua/headless_discovery.mjs <path to quillmarden-headless>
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
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qm-headless-discovery-"));
const peer = startPeer({ pki: path.join(work, "peer-pki") });
let child;
try {
  const { endpointUrl } = await peer.ready;
  child = spawn(headless, ["--data-dir", path.join(work, "data")], { stdio: ["pipe", "pipe", "inherit"] });
  const answers = new Map();
  const lines = readline.createInterface({ input: child.stdout });
  lines.on("line", (line) => {
    const message = JSON.parse(line);
    if (message.id !== undefined && message.id !== null) answers.set(message.id, { line, message });
  });
  const closed = new Promise((resolve) => child.on("exit", resolve));
  const requests = [
    { id: 1, cmd: "get_endpoints", args: { url: endpointUrl } },
    { id: 2, cmd: "find_servers", args: { url: endpointUrl } },
    { id: 3, cmd: "get_endpoints", args: { url: "http://127.0.0.1:1" } },
    { id: 4, cmd: "find_servers", args: {} },
  ];
  for (const request of requests) child.stdin.write(`${JSON.stringify(request)}\n`);
  child.stdin.end();
  assert.equal(await closed, 0);

  const endpoints = answers.get(1).message.ok;
  assert.equal(endpoints.length, 7);
  assert.deepEqual(Object.keys(endpoints[0]), ["endpoint_url", "security_policy", "security_mode", "server"]);
  assert.deepEqual(Object.keys(endpoints[0].server),
    ["application_uri", "product_uri", "application_name", "application_type", "discovery_urls"]);
  assert.equal(endpoints[0].security_policy, "http://opcfoundation.org/UA/SecurityPolicy#None");
  assert.equal(endpoints[0].security_mode, "None");
  assert.deepEqual(endpoints.map((e) => e.security_mode).slice(1).sort(),
    ["Sign", "Sign", "Sign", "SignAndEncrypt", "SignAndEncrypt", "SignAndEncrypt"]);
  assert.equal(endpoints[0].server.application_uri, "urn:quillmarden:test-peer");
  assert.equal(endpoints[0].server.application_type, "Server");

  const servers = answers.get(2).message.ok;
  assert.equal(servers.length, 1);
  assert.equal(servers[0].application_name, "Quill Marden test peer");
  assert.ok(Array.isArray(servers[0].discovery_urls));

  assert.equal(answers.get(3).message.err, "BadInvalidArgument: Invalid OPC-UA URL: http://127.0.0.1:1");
  assert.match(answers.get(4).message.err, /^invalid args `url` for command `find_servers`/);
  console.error("headless discovery: passed");
} finally {
  if (child && child.exitCode === null) child.kill("SIGKILL");
  await peer.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
