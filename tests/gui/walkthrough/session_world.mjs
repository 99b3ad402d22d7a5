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

const LISTEN_GATE = new URL("./listen_gate.mjs", import.meta.url).href;
const HELD = "listen gate: held"; // the line it writes (importing it here would hold this process's listen())
// A peer held back just before it listens (see listen_gate.mjs); `held` settles once it waits there, `listen()`
// lets it go on. Its ready line may come long after its start, so its time limit is a hang guard only.
function startHeldPeer(options) {
  const saved = process.env.NODE_OPTIONS;
  process.env.NODE_OPTIONS = `${saved ?? ""} --import "${LISTEN_GATE}"`.trim();
  let peer;
  try {
    peer = startPeer({ ...options, timeoutMs: 120000 });
  } finally {
    if (saved === undefined) delete process.env.NODE_OPTIONS;
    else process.env.NODE_OPTIONS = saved;
  }
  let said = "";
  const held = new Promise((resolve) => {
    peer.child.stderr.on("data", (chunk) => {
      said += chunk;
      if (said.includes(HELD)) resolve();
    });
  });
  return { ...peer, held: Promise.race([held, peer.ready]), listen: () => peer.child.kill("SIGUSR2") };
}

// The peer on one port for the whole test: restart() starts it again where it was, with the same PKI folder, so
// that the program finds the server certificate it trusted and the server still trusts the program's.
function restartablePeer(folder) {
  const pki = join(folder, "peer-pki");
  const requestLog = join(folder, "peer-requests.log");
  const extraArguments = ["--request-log", requestLog];
  let peer = startPeer({ pki, extraArguments });
  let standby = null;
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
    // Starts the next peer beside the running one, held back before it listens on the port, and waits until it
    // is held: its start-up, however slow on a loaded machine, is over before the running one goes. listen() on
    // what it gives back makes it the peer and resolves with its ready line, a moment later.
    standBy: async () => {
      standby = startHeldPeer({ pki, port, extraArguments });
      await standby.held;
      return {
        listen: () => {
          peer = standby;
          standby = null;
          peer.listen();
          return peer.ready;
        },
      };
    },
    stop: async () => {
      await standby?.stop();
      await peer.stop();
    },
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
