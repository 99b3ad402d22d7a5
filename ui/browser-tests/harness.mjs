// Serves the built page on 127.0.0.1 with the shell's content-security policy,
// and opens it in headless Chromium with the shared fake back end installed
// before the page's own script runs.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build } from "vite";

const uiRoot = fileURLToPath(new URL("..", import.meta.url));
const distDir = join(uiRoot, "dist");

const CONTENT_TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

/** The content-security policy the shell is configured with. */
export function shellCsp() {
  const config = JSON.parse(readFileSync(join(uiRoot, "shell", "config.json"), "utf8"));
  return config.app.security.csp;
}

/** Serves dist/ like the shell's asset lookup: unknown paths answer with the page. */
export async function startServer() {
  const csp = shellCsp();
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    let file = path === "/" ? "/index.html" : path;
    let body;
    try {
      body = readFileSync(join(distDir, file));
    } catch {
      file = "/index.html";
      body = readFileSync(join(distDir, file));
    }
    response.writeHead(200, {
      "content-type": CONTENT_TYPES[extname(file)] ?? "application/octet-stream",
      "content-security-policy": csp,
      "cache-control": "no-store",
    });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((resolve) => server.close(resolve)) };
}

/**
 * The fake back end as one classic script, built from the same module the unit tests use; or another
 * test module, whose exports the script puts in the global `name`.
 */
export async function buildFakeScript(entry = "src/test/browserFake.ts", name = "qmFakeBackend") {
  const output = await build({
    configFile: false,
    root: uiRoot,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: join(uiRoot, entry), formats: ["iife"], name },
    },
  });
  const chunks = (Array.isArray(output) ? output : [output]).flatMap((o) => o.output);
  const chunk = chunks.find((c) => c.type === "chunk");
  if (!chunk) throw new Error("fake back end did not build");
  return chunk.code;
}

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "qm-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1240, height: 820 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Opens the page with a fake back end for `scenario` and local storage holding
 * only `storage`. Collects console errors and content-security-policy violations.
 */
export async function openPage(context, url, fakeScript, scenario = {}, storage = {}) {
  const page = await context.newPage();
  const problems = { consoleErrors: [], cspViolations: [], pageErrors: [] };
  page.on("console", (m) => {
    if (m.type() === "error") problems.consoleErrors.push(m.text());
  });
  page.on("pageerror", (e) => problems.pageErrors.push(String(e)));
  await page.addInitScript(
    ([s, stored]) => {
      window.__QM_FAKE_SCENARIO__ = s;
      // storage is set up when the page first opens; a reload keeps what the page stored
      if (sessionStorage.getItem("qm-test-storage") === null) {
        sessionStorage.setItem("qm-test-storage", "set");
        localStorage.clear();
        for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
      }
      document.addEventListener("securitypolicyviolation", (e) => {
        (window.__QM_CSP__ ??= []).push(`${e.violatedDirective} ${e.blockedURI}`);
      });
    },
    [scenario, storage],
  );
  await page.addInitScript({ content: fakeScript });
  await page.goto(url);
  return { page, problems, csp: () => page.evaluate(() => window.__QM_CSP__ ?? []) };
}

/** A connection record as list_connections gives it, connected unless `fields` say otherwise. */
export function connectedRecord(id, fields = {}) {
  return {
    id,
    name: `server ${id}`,
    group: "",
    url: `opc.tcp://127.0.0.1:4840/${id}`,
    endpoint_url: `opc.tcp://127.0.0.1:4840/${id}`,
    security_policy: "http://opcfoundation.org/UA/SecurityPolicy#None",
    security_mode: "None",
    username: "",
    has_password: false,
    status: "connected",
    connected: true,
    pinned: true,
    ...fields,
  };
}
