// Walk-through of the real program across restarts, driven through its page as a user does, against the OPC UA
// test peer: a first run on an empty data folder sets up connections, groups, a pin, a monitor, settings, the
// window and the zoom; a restart finds them as they were (the zoom back at 100 %); "--reset" gives the window its
// first geometry and forgets nothing else; a second peer that refuses unknown client certificates refuses the
// program until its certificate is trusted there. One "ok - " / "not ok - " line a step; screenshots go to the
// artifacts folder. Usage: node walkthrough_restart_test.mjs PATH_TO_PROGRAM ARTIFACTS_FOLDER (inside
// with_display.sh).
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startPeer } from "../peer/peer_process.mjs";
import { cleanUpOnSignals, noUpdateServer } from "./processes.mjs";
import { afterRestart } from "./walkthrough_restart/after_restart.mjs";
import { firstRun } from "./walkthrough_restart/first_run.mjs";
import { programRunner } from "./walkthrough_restart/program.mjs";
import { refusingPeer, startRefusingPeer } from "./walkthrough_restart/refusing_peer.mjs";
import { afterReset } from "./walkthrough_restart/reset.mjs";
import { stepRunner } from "./walkthrough_restart/steps.mjs";

const [programPath, artifacts] = process.argv.slice(2);
assert.ok(programPath && artifacts, "usage: walkthrough_restart_test.mjs PROGRAM ARTIFACTS_FOLDER");
const work = mkdtempSync(join(tmpdir(), "qm-gui-walkthrough-restart-"));
const dataHome = join(work, "data");
const dataFolder = join(dataHome, "com.vorlandindustries.quillmarden");
const geometryFile = join(dataFolder, ".window-state.json");
const ownCertificate = join(dataFolder, "pki", "own", "cert.der");
const environment = { ...process.env, ...noUpdateServer, XDG_DATA_HOME: dataHome, QM_ALLOW_AUTOMATION: "1" };

const peer = startPeer({ pki: join(work, "peer-pki") });
const refusing = startRefusingPeer(join(work, "refusing-peer-pki"));
const program = programRunner(programPath, environment);
const cleanUp = async () => {
  await program.stop();
  await Promise.all([peer.stop(), refusing.stop()]);
  rmSync(work, { recursive: true, force: true });
};
cleanUpOnSignals(cleanUp);

const { step, failures } = stepRunner();
try {
  const [{ endpointUrl }] = await Promise.all([peer.ready, refusing.ready()]);
  let page = null;
  let kept = null;
  const screenshotOf = (what) => page.screenshot(join(artifacts, `walkthrough-restart-${what}.png`));

  const first = await step("first run: connections, groups, a pin, a monitor, settings, window and zoom set up through the page", async () => {
    page = await program.start();
    kept = await firstRun(page, { endpointUrl, geometryFile });
  });
  await step("after a restart everything is as it was, the zoom at 100 % and no connection opened", async () => {
    await program.close();
    page = await program.start();
    await afterRestart(page, { endpointUrl, kept, screenshot: screenshotOf });
  }, { after: [first] });
  const reset = await step("--reset restores the window's first geometry and keeps all data", async () => {
    await program.close();
    page = await program.start(["--reset"]);
    await afterReset(page, { endpointUrl, kept });
  }, { after: [first] });
  await step("a peer refusing unknown clients refuses the program until its certificate is trusted there", async () => {
    // a fresh run unless the last step left its run as a user would
    if (!reset.passed) {
      await program.close();
      page = await program.start();
    }
    await refusingPeer(page, refusing, { ownCertificate, screenshot: screenshotOf });
  });
  await program.close();
} catch (error) {
  failures.push("the set-up");
  console.log(`not ok - the set-up: ${error.stack ?? error}`);
} finally {
  await cleanUp();
}
process.exit(failures.length === 0 ? 0 : 1);
