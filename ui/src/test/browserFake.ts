// Installed into the built page by the browser tests, before the page's own
// script runs: the shared fake back end, configured by the scenario the test
// put in window.__QM_FAKE_SCENARIO__.

import { installFakeBackend, scenarioCommands, type FakeBackend, type FakeScenario } from "./fakeBackend";

declare global {
  interface Window {
    __QM_FAKE_SCENARIO__?: FakeScenario;
    __QM_FAKE__?: FakeBackend;
  }
}

window.__QM_FAKE__ = installFakeBackend(scenarioCommands(window.__QM_FAKE_SCENARIO__ ?? {}));
