// A server that refuses unknown client certificates: a SignAndEncrypt connection added through the dialog fails
// with the program's error text and is not stored; once the server's administrator trusts the program's
// certificate (moved from the server's rejected folder to its trusted one), saving again connects.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, renameSync } from "node:fs";
import { join } from "node:path";
import { sleep, waitFor } from "../webdriver.mjs";
import { dialogClosed, fillNewConnection, saveConnection, SECURE_POLICY, statusBecomes } from "./servers.mjs";

const REFUSED = { name: "refusing peer", policy: SECURE_POLICY, mode: "SignAndEncrypt" };
const REFUSED_TEXT = "could not connect to server (timed out or connection refused)";

export async function refusingPeer(page, { endpointUrl, rejectedClientCertificates, trustedClientCertificates, ownCertificate, screenshot }) {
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

  // the dialog keeps what was entered: saving again is the retry, repeated until the peer has taken the move on
  await retryUntilSaved(page);
  await statusBecomes(page, REFUSED.name, "● connected");
}

// Saves again and waits for the outcome: the dialog closes, or its save button is back with the error line. The
// peer watches its certificate folders and takes a move on a moment later, so a retry may still be refused.
async function retryUntilSaved(page, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  const outcome = () =>
    page.session.script(`
      if (!document.querySelector(".modal")) return "saved";
      const save = document.querySelector('.modal-foot button[aria-label="save"]');
      return !save.disabled && document.querySelector(".modal .red") ? "refused" : null;`);
  let refusals = 0;
  while (Date.now() < deadline) {
    await saveConnection(page);
    const result = await waitFor("the outcome of saving again", outcome, 60000);
    if (result === "saved") {
      console.log(`# saving again was refused ${refusals} times before the peer took the move on`);
      return;
    }
    refusals += 1;
    await sleep(250); // paces the retries; the deadline decides
  }
  throw new Error(`saving again was refused ${refusals} times in ${timeoutMs / 1000} s`);
}
