// Forty "browse_node" calls at once of a folder whose answer is about half a megabyte: the calls are merged into
// one Browse request whose answer exceeds the 16 MiB message limit, yet every call gets the folder's 250 children,
// as it would alone. Prints the time the forty took and the Browse requests the peer received.
//   node tests/commands/headless_merged_browses.mjs <path to quillmarden-headless>
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { startPeer } = await import(path.join(here, "../peer/peer_process.mjs"));
const { LONG_NAME_CHILDREN, longName } = await import(path.join(here, "../peer/long_names_space.mjs"));
const { startHeadless, connectWithoutSecurity, cleanUp } = await import(path.join(here, "headless_process.mjs"));

const calls = 40;
const work = fs.mkdtempSync(path.join(os.tmpdir(), "qm-headless-merged-browses-"));
const requestLog = path.join(work, "requests.log");
const peer = startPeer({ pki: path.join(work, "peer-pki"), extraArguments: ["--request-log", requestLog] });
let headless;
try {
  const { endpointUrl } = await peer.ready;
  headless = startHeadless(process.argv[2], path.join(work, "data"));
  const connected = await headless.call("connect", connectWithoutSecurity(endpointUrl));
  const connId = connected.message.ok.id;

  const started = Date.now();
  const replies = await Promise.all(
    Array.from({ length: calls }, () => headless.send("browse_node", { connId, nodeId: "ns=2;s=LongNames" })));
  const ms = Date.now() - started;

  const failures = replies.filter((reply) => !("ok" in reply.message)).map((reply) => reply.message.err);
  const browses = fs.readFileSync(requestLog, "utf8").split("\n").filter((line) => line.startsWith("BrowseRequest"));
  console.error(`${calls - failures.length} of ${calls} browses answered in ${ms} ms; ` +
    `Browse requests (nodes each): ${browses.map((line) => line.split(" ")[1]).join(", ")}`);
  assert.deepEqual(failures, [], headless.logTail());
  const expected = Array.from({ length: LONG_NAME_CHILDREN }, (_, i) => longName(i));
  for (const reply of replies) assert.deepEqual(reply.message.ok.map((child) => child.browse_name), expected);

  headless.child.stdin.end();
  assert.equal(await headless.closed, 0);
  console.error("headless merged browses: passed");
} finally {
  await cleanUp(headless, peer, work);
}
