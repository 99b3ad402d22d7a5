// The real program's page as a user meets it, over one WebDriver session: finding and clicking what is shown,
// typing, key presses, and the bridge for what a user cannot see.
import assert from "node:assert/strict";
import { isDeepStrictEqual } from "node:util";
import { invokeThroughBridge, keepScreenshot, waitForPageReady } from "../peer_page.mjs";
import { waitFor } from "../webdriver.mjs";

export const CTRL = "\uE009";
export const ENTER = "\uE007";
export const CLEAR = "\uE009a\uE009\uE017"; // Ctrl+A, then Delete

// Clicks the first element of `css` whose text (or, with `within`, the text of its `within` descendant) is `text`;
// false while there is none.
const CLICK_BY_TEXT = `
  const [css, text, within] = arguments;
  const found = [...document.querySelectorAll(css)].find((e) => (within ? e.querySelector(within) : e)?.textContent === text);
  found?.click();
  return found !== undefined;`;

// Waits until `read()` gives a value deeply equal to `expected`; when it never does, fails with the difference
// from the last value read.
export async function settles(what, read, expected, timeoutMs = 20000) {
  let last;
  try {
    await waitFor(what, async () => {
      last = await read();
      return isDeepStrictEqual(last, expected);
    }, timeoutMs);
  } catch {
    assert.deepEqual(last, expected, `${what} as shown`);
  }
}

export function pageOf(session) {
  const page = {
    session,
    element: (css, timeoutMs) => waitFor(`"${css}"`, () => session.find(css), timeoutMs),
    click: async (css) => session.click(await page.element(css)),
    // Clicks an element found by its text, once the page shows it.
    clickText: (css, text, within = null) =>
      waitFor(`"${text}" in "${css}"`, () => session.script(CLICK_BY_TEXT, [css, text, within])),
    type: async (css, keys) => session.type(await page.element(css), keys),
    texts: (css) => session.script(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, [css]),
    // Waits until the texts of `css` are exactly `expected`.
    textsBecome: (css, expected, timeoutMs) => settles(css, () => page.texts(css), expected, timeoutMs),
    // Ctrl held with `key`, as the user presses the pair.
    pressCtrl: (key) =>
      session.actions([
        {
          type: "key",
          id: "keyboard",
          actions: [
            { type: "keyDown", value: CTRL },
            { type: "keyDown", value: key },
            { type: "keyUp", value: key },
            { type: "keyUp", value: CTRL },
          ],
        },
      ]),
    // A back-end command through the page's bridge; its error's text is thrown.
    invoke: (command, args = {}) => invokeThroughBridge(session, command, args),
    ready: () => waitForPageReady(session, 60000),
    screenshot: keepScreenshot,
  };
  return page;
}
