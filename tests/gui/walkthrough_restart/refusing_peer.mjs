// A server that refuses unknown client certificates: a SignAndEncrypt connection added through the dialog fails
// with the program's error text and is not stored; once the server's administrator trusts the program's
// certificate (moved from the server's rejected folder to its trusted one) and restarts the server, saving again
// connects.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, renameSync } from "node:fs";
import { join } from "node:path";
import { startPeer } from "../../peer/peer_process.mjs";
import { waitFor } from "../webdriver.mjs";
import { dialogClosed, fillNewConnection, saveConnection, SECURE_POLICY, statusBecomes } from "./servers.mjs";

const REFUSED = { name: "refusing peer", policy: SECURE_POLICY, mode: "SignAndEncrypt" };
const REFUSED_TEXT = "could not connect to server (timed out or connection refused): BadSecurityChecksFailed";

export async function refusingPeer(page, refusing, { ownCertificate, screenshot }) {
  const { endpointUrl, rejectedClientCertificates, trustedClientCertificates } = await refusing.ready();
  await fillNewConnection(page, { ...REFUSED, endpointUrl });
  await saveConnection(page);
  const shown = await waitFor("the dialog's error line", async () => (await page.texts(".modal .red"))[0] ?? null, 120000);
  screenshot("refused");
  assert.equal(shown, `✗ ${REFUSED_TEXT}`);
  const stored = await page.invoke("list_connections");
  assert.ok(!stored.some((connection) => connection.name === REFUSED.name), "a refused connection is not stored");

  // the peer kept the certificate it refused, the program's own; its administrator trusts it
  const rejected = readdirSync(rejectedClientCertificates);
  assert.equal(rejected.length, 1, `one refused certificate: ${rejected.join(", ")}`);
  const refusedPem = readFileSync(join(rejectedClientCertificates, rejected[0]), "utf8");
  assert.equal(refusedPem.replace(/-----[A-Z ]+-----|\s/g, ""), readFileSync(ownCertificate).toString("base64"));
  renameSync(join(rejectedClientCertificates, rejected[0]), join(trustedClientCertificates, rejected[0]));

  // a server started afresh only watches its certificate folders from its first check on, and a move made at
  // once may go unseen for good: the administrator restarts it on its port, and it reads the folders anew
  await refusing.restart();

  // the dialog keeps what was entered: saving again is the retry
  await saveConnection(page);
  await dialogClosed(page);
  await statusBecomes(page, REFUSED.name, "● connected");
}

// The test peer that refuses unknown client certificates, as a server of its own (its own application URI);
// restart() stops it and starts it again on the same port with the same certificate folders.
export function startRefusingPeer(pki) {
  const extraArguments = ["--refuse-unknown-clients", "--application-uri", "urn:quillmarden:refusing-peer"];
  let peer = startPeer({ pki, extraArguments });
  return {
    ready: () => peer.ready,
    restart: async () => {
      const { port } = await peer.ready;
      await peer.stop();
      peer = startPeer({ pki, port, extraArguments });
      await peer.ready;
    },
    stop: () => peer.stop(),
  };
}
