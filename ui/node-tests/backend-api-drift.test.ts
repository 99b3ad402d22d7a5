/// <reference lib="dom" />
// Every backendApi method, called with the arguments it really sends, goes
// through the real dispatcher of quillmarden-headless: a command name the back
// end does not register, an argument it does not read or a value of another
// kind fails here. ctest names the binary in QM_HEADLESS; a plain `npm test`
// skips this file. The page's transport lives on `window` (jsdom, the default
// test environment), hence the DOM types next to Node's.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { QmIpc } from "../src/shell/ipc";
import { backendApiCases } from "../src/api/backendApiCases";
import { backendApi } from "../src/api/bridge";
import { todaysBackendCommands, type FakeBackend } from "../src/test/fakeBackend";

const headless = process.env.QM_HEADLESS;

interface AnswerLine {
  id?: number | null;
  ok?: unknown;
  err?: string;
}

interface Settle {
  resolve: (value: unknown) => void;
  reject: (text: unknown) => void;
}

// scan_network probes the /24 network around the machine's own address, so the
// runner runs in a network namespace of its own (`unshare -n`: only a loopback
// that is down), where that command finds no local address and answers at once;
// the other cases only ever reach 127.0.0.1, which fails there just as harmlessly.
// Where no namespace can be made, the scan_network case is left out.
const privateNetwork = spawnSync("unshare", ["-n", "true"]).status === 0;

// The update commands never reach the real update server: a proxy on a port of 127.0.0.1 where nothing listens
// (port 9, never served here) stands between them and any address.
const unreachableProxy = "http://127.0.0.1:9";
const noUpdateServer = {
  https_proxy: unreachableProxy,
  HTTPS_PROXY: unreachableProxy,
  all_proxy: unreachableProxy,
  ALL_PROXY: unreachableProxy,
  no_proxy: "",
  NO_PROXY: "",
};

/**
 * Starts the runner on a data folder and gives a transport that writes one
 * request line per call and settles the call from its answer line.
 */
function startHeadless(binary: string, dataDir: string) {
  const file = privateNetwork ? "unshare" : binary;
  const args = [...(privateNetwork ? ["-n", binary] : []), "--data-dir", dataDir];
  const child = spawn(file, args, { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, ...noUpdateServer } });
  const pending = new Map<number, Settle>();
  let nextId = 1;

  createInterface({ input: child.stdout }).on("line", (line) => {
    const answer = JSON.parse(line) as AnswerLine;
    if (typeof answer.id !== "number") return; // an event line
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.err !== undefined) call.reject(answer.err);
    else call.resolve(answer.ok);
  });
  // Once the runner has gone (or never started), every call fails at once with an Error: the runner's own
  // answers are texts, so a test can tell them apart.
  let gone: Error | undefined;
  const exited = new Promise<number | null>((resolve) => {
    const end = (reason: string, code: number | null) => {
      gone ??= new Error(reason);
      for (const call of pending.values()) call.reject(gone);
      pending.clear();
      resolve(code);
    };
    child.on("error", (error) => end(`quillmarden-headless: ${error.message}`, null));
    child.on("exit", (code) => end(`quillmarden-headless ended with ${code} before answering`, code));
  });

  // The page writes its payloads as JSON text; the runner's request line takes that text as its arguments.
  class JsonText {
    constructor(readonly text: string) {}
  }
  const ipc: QmIpc = {
    JsonText,
    invoke: (cmd, payload) =>
      new Promise((resolve, reject) => {
        if (gone !== undefined) return reject(gone);
        const id = nextId++;
        pending.set(id, { resolve, reject });
        const args = payload instanceof JsonText ? payload.text : JSON.stringify(payload ?? {});
        child.stdin.write(`{"id":${id},"cmd":${JSON.stringify(cmd)},"args":${args}}\n`);
      }),
    listen: () => Promise.reject("the runner delivers no events to listeners"),
    unlisten: () => Promise.resolve(),
  };

  /** Ends the input (the runner answers what is pending and exits); gives the exit code. */
  async function stop(): Promise<number | null | "killed"> {
    child.stdin.end();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const outcome = await Promise.race([
      exited,
      new Promise<"killed">((resolve) => {
        timer = setTimeout(() => {
          child.kill("SIGKILL");
          resolve("killed");
        }, 10_000);
      }),
    ]);
    clearTimeout(timer);
    return outcome;
  }

  return { ipc, stop };
}

if (!headless) {
  it.skip("backendApi against the real dispatcher: set QM_HEADLESS to the quillmarden-headless binary (ctest does)", () => {});
} else {
  describe("backendApi against the real dispatcher", () => {
    let scratch: string;
    let runner: ReturnType<typeof startHeadless>;

    beforeAll(() => {
      scratch = mkdtempSync(join(tmpdir(), "qm-backend-api-drift-"));
      runner = startHeadless(headless, join(scratch, "data"));
      window.__QM_IPC__ = runner.ipc;
    });

    afterAll(async () => {
      delete window.__QM_IPC__;
      try {
        expect(await runner.stop()).toBe(0);
      } finally {
        rmSync(scratch, { recursive: true, force: true });
      }
    }, 20_000);

    // The page tests' stand-in for today's back end must answer as the real one does.
    const fakeToday = todaysBackendCommands();

    if (!privateNetwork) {
      it.skip("scan_network is left out: no private network namespace can be made here", () => {});
    }

    const cases = backendApiCases.filter(([, , command]) => privateNetwork || command !== "scan_network");
    it.each(cases)(
      "%s reaches a registered command that accepts its arguments",
      async (method, args, command, payload) => {
        const call = backendApi[method] as (...a: unknown[]) => Promise<unknown>;
        const outcome = await call(...args).then(
          () => "answered with a result",
          (error: unknown) => error,
        );
        expect(typeof outcome, `${command} was not answered by the runner: ${String(outcome)}`).toBe("string");
        // Any other failure is the body's own (unknown id, nothing listening, not built yet): the call got through.
        expect(outcome, command).not.toMatch(/^Command .* not found$/);
        expect(outcome, command).not.toMatch(/^invalid args /);

        const fake = fakeToday[command];
        if (fake) {
          let faked: unknown;
          try {
            await fake(payload, {} as FakeBackend);
            faked = "answered with a result";
          } catch (error) {
            faked = error;
          }
          expect(faked, `the page tests' fake of today's back end answers ${command} otherwise`).toBe(outcome);
        }
      },
      20_000,
    );
  });
}
