// Opens the built page with the shared fake back end, one connected server
// and an address space (the fixtures of src/test/fakeBrowserCommands.ts), for
// the browser view's browser tests and benchmark.
import { buildFakeScript } from "./harness.mjs";

/** The fake back end and the address-space fixtures (as the global qmFakeNodes), built once. */
export async function buildAddressSpaceScripts() {
  const [fake, nodes] = await Promise.all([buildFakeScript(), buildFakeScript("src/test/fakeBrowserCommands.ts", "qmFakeNodes")]);
  return { fake, nodes };
}

export const connectedServer = {
  id: "a",
  name: "line one",
  group: "",
  url: "opc.tcp://127.0.0.1:4840/a",
  endpoint_url: "opc.tcp://127.0.0.1:4840/a",
  security_policy: "http://opcfoundation.org/UA/SecurityPolicy#None",
  security_mode: "None",
  username: "",
  has_password: false,
  status: "connected",
  connected: true,
  pinned: true,
};

/**
 * A new page on `url` whose back end serves `space` for the one connected
 * server. Local storage is seeded from `storage` on the first load only, so a
 * reload keeps what the page wrote.
 */
export async function openWithAddressSpace(context, url, scripts, space, storage = {}) {
  const page = await context.newPage();
  const pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(String(e)));
  await page.addInitScript(
    ([scenario, stored]) => {
      window.__QM_FAKE_SCENARIO__ = scenario;
      if (sessionStorage.getItem("seeded") === null) {
        sessionStorage.setItem("seeded", "1");
        localStorage.clear();
        for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
      }
    },
    [{ connections: [connectedServer] }, storage],
  );
  await page.addInitScript({ content: scripts.fake });
  await page.addInitScript({
    content: `${scripts.nodes}\nwindow.__QM_FAKE__.setCommands(qmFakeNodes.addressSpaceCommands(${JSON.stringify(space)}));`,
  });
  await page.goto(url);
  return { page, pageErrors };
}

/** Makes the server active from the sidebar, which shows the browser view. */
export async function chooseServer(page) {
  await page.locator(".conn-item .conn-name").first().click();
}
