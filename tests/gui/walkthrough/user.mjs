// The page as a user meets it: WebDriver clicks and key presses on what is shown, found by selector and text;
// texts read off the page; and the bridge, only to look behind the page where a user cannot.
import { invokeThroughBridge, keepScreenshot } from "../peer_page.mjs";
import { waitFor } from "../webdriver.mjs";

export const KEYS = { selectAllAndDelete: "\uE009a\uE009\uE017", enter: "\uE007", escape: "\uE00C" };

export function userOf(session) {
  // The first element matching `css` whose text matches: a string is the whole text, { startsWith }, { endsWith }
  // or { includes } a part of it (the page allows no code made from text, so the test is given as data).
  const elementWhere = (css, matches) =>
    session.script(
      `const [css, matches] = arguments;
       const test = typeof matches === "string" ? { equals: matches } : matches;
       const [how, part] = Object.entries(test)[0] ?? ["any", ""];
       const fits = (text) =>
         how === "equals" ? text === part : how === "any" ? true : text[how](part);
       return [...document.querySelectorAll(css)].find((e) => fits(e.textContent)) ?? null;`,
      [css, matches ?? {}],
    );
  const shown = (css, matches) =>
    waitFor(`"${css}"${matches ? ` with ${JSON.stringify(matches)}` : ""}`, () => elementWhere(css, matches));

  const user = {
    // Clicks the element, once it is shown; with `matches`, the first one whose text matches.
    click: async (css, matches) => session.click(await shown(css, matches)),
    // Types into the input after clearing it.
    typeInto: async (css, text) => session.type(await shown(css), `${KEYS.selectAllAndDelete}${text}`),
    // Presses keys in the input as it is.
    press: async (css, keys) => session.type(await shown(css), keys),
    texts: (css) => session.script(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, [css]),
    // Waits until the texts of the elements matching `css` pass `check`; gives them back.
    waitForTexts: (what, css, check, timeoutMs) =>
      waitFor(what, async () => {
        const texts = await user.texts(css);
        return check(texts) ? texts : null;
      }, timeoutMs),
    // Shows a view through the sidebar's navigation.
    openView: (label) => user.click(".nav .nav-item", { endsWith: label }),
    // A back-end command through the page's bridge; its error's text is thrown.
    invoke: (command, args = {}) => invokeThroughBridge(session, command, args),
    screenshot: keepScreenshot,
  };
  return user;
}
