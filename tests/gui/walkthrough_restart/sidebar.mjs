// The sidebar as the user sees it: the listed connections (pinned or connected) with their status dots, the
// navigation between the views, the connect toggle and the footer count.
import { waitFor } from "../webdriver.mjs";

export const sidebar = (page) =>
  page.session.script(`return {
    entries: [...document.querySelectorAll(".sidebar .conn-item")].map((item) => ({
      name: item.querySelector(".conn-name").textContent,
      dot: item.querySelector(".status-dot").className,
    })),
    hints: [...document.querySelectorAll(".sidebar .empty-hint")].map((hint) => hint.textContent),
    footer: document.querySelector(".sidebar-footer").lastElementChild.textContent,
  }`);

// Makes the connection the active one by a click on its sidebar entry.
export const choose = (page, connectionName) => page.clickText(".sidebar .conn-item", connectionName, ".conn-name");

// Shows a view ("Servers", "Browser", "Monitors") through the navigation.
export const showView = (page, label) =>
  waitFor(`the ${label} view`, () =>
    page.session.script(
      `const item = [...document.querySelectorAll(".sidebar .nav .nav-item")].find((e) => e.textContent.endsWith(arguments[0]));
       item?.click();
       return item?.classList.contains("active") ?? false;`,
      [label],
    ),
  );

// Connects or disconnects through the entry's toggle (shown while the pointer is over the entry).
export const toggle = (page, connectionName, label) =>
  waitFor(`"${label}" on "${connectionName}" in the sidebar`, () =>
    page.session.script(
      `const item = [...document.querySelectorAll(".sidebar .conn-item")]
         .find((e) => e.querySelector(".conn-name")?.textContent === arguments[0]);
       const button = item?.querySelector('.conn-toggle[aria-label="' + arguments[1] + '"]');
       button?.click();
       return Boolean(button);`,
      [connectionName, label],
    ),
  );
