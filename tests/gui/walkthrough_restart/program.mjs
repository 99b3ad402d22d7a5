// The real program started and ended again and again on one data folder, one run at a time, through one
// WebKitWebDriver; each run gives the page it shows.
import { openSession, startDriver } from "../webdriver.mjs";
import { pageOf } from "./page.mjs";

export function programRunner(programPath, environment) {
  let driver = null;
  let session = null;
  const close = async () => {
    const closing = session;
    session = null;
    // the session's end closes the window: the program ends as when the user closes it
    if (closing) await closing.close();
  };
  return {
    start: async (extraArguments = []) => {
      driver ??= await startDriver(environment);
      session = await openSession(driver, programPath, ["--automation", ...extraArguments], { timeLimitSeconds: 160 });
      const page = pageOf(session);
      await page.ready();
      return page;
    },
    close,
    stop: async () => {
      await close().catch((error) => console.log(`closing the program: ${error.message}`));
      if (driver) await driver.stop();
      driver = null;
    },
  };
}
