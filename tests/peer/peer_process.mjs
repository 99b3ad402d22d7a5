// Starts the test peer as a child process and waits for its ready line. Shared by the smoke check and the
// comparison benchmark.
import { spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

const serverScript = path.join(path.dirname(fileURLToPath(import.meta.url)), "server.mjs");

// The time limit only guards against a peer that never gets ready: on a loaded machine a start-up can take many
// times its usual two or three seconds.
export function startPeer({ pki, port = 0, extraArguments = [], timeoutMs = 120000 }) {
  const child = spawn(process.execPath, [serverScript, "--port", String(port), "--pki", pki, ...extraArguments], {
    stdio: ["pipe", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr += chunk; });

  const ready = new Promise((resolve, reject) => {
    let stdout = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`test peer not ready after ${timeoutMs} ms\n${stderr}`));
    }, timeoutMs);
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      const newline = stdout.indexOf("\n");
      if (newline < 0) return;
      clearTimeout(timer);
      const line = stdout.slice(0, newline);
      if (!line.startsWith("READY ")) {
        reject(new Error(`unexpected first line from the test peer: ${line}`));
        return;
      }
      resolve(JSON.parse(line.slice("READY ".length)));
    });
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`test peer exited (${code ?? signal}) before it was ready\n${stderr}`));
    });
  });

  // Closing stdin is the orderly stop; resolves with the exit code.
  const stop = () => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) {
      resolve(child.exitCode);
      return;
    }
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    child.once("exit", (code) => {
      clearTimeout(timer);
      resolve(code);
    });
    child.stdin.end();
  });

  return { child, ready, stop, stderr: () => stderr };
}
