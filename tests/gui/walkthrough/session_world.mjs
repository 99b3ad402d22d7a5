// What a walk-through of one working session runs against: the OPC UA test peer (which can be killed and started
// again on its port with its own certificates), and the real program through WebKitWebDriver in a fresh data
// folder, its update checks sent to a proxy where nothing listens. stop() ends every process and removes the
// folder, also when the test is told to stop.
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startPeer } from "../../peer/peer_process.mjs";
import { programEnvironment, stopperOf } from "../peer_page.mjs";
import { cleanUpOnSignals } from "../processes.mjs";
import { openSession, startDriver } from "../webdriver.mjs";

// The peer on one port for the whole test: restart() starts it again where it was, with the same PKI folder, so
// that the program finds the server certificate it trusted and the server still trusts the program's.
function restartablePeer(folder) {
  const pki = join(folder, "peer-pki");
  const requestLog = join(folder, "peer-requests.log");
  const extraArguments = ["--request-log", requestLog];
  let peer = startPeer({ pki, extraArguments });
  let port = 0;
  const ended = (child) => child.exitCode !== null || child.signalCode !== null;
  return {
    ready: async () => {
      const line = await peer.ready;
      port = line.port;
      return line;
    },
    // Ends it at once, as a crash or a power cut does: no session is closed.
    kill: async () => {
      const { child } = peer;
      if (ended(child)) return;
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGKILL");
      await exited;
    },
    restart: () => {
      peer = startPeer({ pki, port, extraArguments });
      return peer.ready;
    },
    stop: () => peer.stop(),
    // The service requests the peer received so far, one type name (and item count) a line.
    requests: () => {
      try {
        return readFileSync(requestLog, "utf8").split("\n").filter(Boolean);
      } catch {
        return [];
      }
    },
  };
}

export async function startWorld(program) {
  const folder = mkdtempSync(join(tmpdir(), "qm-walkthrough-"));
  const peer = restartablePeer(folder);
  let driver = null;
  let session = null;
  const stop = stopperOf(folder, () => ({ session, driver, peer }));
  cleanUpOnSignals(stop);
  try {
    const { endpointUrl } = await peer.ready();
    driver = await startDriver(programEnvironment(folder));
    session = await openSession(driver, program, ["--automation"], { timeLimitSeconds: 290 });
    return { peer, session, endpointUrl, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
