// The settings dialog as the user works it: opened from the sidebar, a number field typed into, an accent
// swatch clicked, closed again; and what it shows.
import { waitFor } from "../webdriver.mjs";
import { CLEAR, ENTER } from "./page.mjs";

export async function openSettings(page) {
  await page.click('.sidebar-settings button[aria-label="Settings"]');
  // both setting cards loaded: their fields replace the spinners
  await waitFor("the settings dialog's fields", async () => (await page.texts(".settings-modal .setting-grid")).length === 2);
}

export const closeSettings = async (page) => {
  await page.click('.settings-modal button[aria-label="close"]');
  await waitFor("the settings dialog to close", async () => (await page.texts(".settings-modal")).length === 0);
};

// What the General tab shows: the number fields by label, and the pressed accent swatch.
export const shownSettings = (page) =>
  page.session.script(`return {
    fields: Object.fromEntries([...document.querySelectorAll(".settings-modal label.setting-label-text")]
      .map((label) => [label.textContent, document.getElementById(label.htmlFor)?.value])),
    accent: [...document.querySelectorAll(".settings-modal .accent-swatch")]
      .filter((swatch) => swatch.getAttribute("aria-pressed") === "true").map((swatch) => swatch.title),
  }`);

// Types `value` into the number field labelled `label`; Enter leaves the field, which commits it.
export async function typeSetting(page, label, value) {
  const id = await page.session.script(
    `return [...document.querySelectorAll(".settings-modal label.setting-label-text")].find((l) => l.textContent === arguments[0])?.htmlFor`,
    [label],
  );
  await page.type(`.settings-modal [id="${id}"]`, `${CLEAR}${value}${ENTER}`);
}

export const chooseAccent = (page, label) => page.click(`.settings-modal button[aria-label="accent color: ${label}"]`);

// The accent colour the page paints with (the style variable the accent sets).
export const paintedAccent = (page) =>
  page.session.script(`return getComputedStyle(document.documentElement).getPropertyValue("--green").trim()`);
