// Installed into the built page by the browser tests, before the page's own
// script runs: the shared fake back end, configured by the scenario the test
// put in window.__QM_FAKE_SCENARIO__ ("today" selects the real back end's
// current answers).

import { installFakeBackend, scenarioCommands, todaysBackendCommands, type FakeBackend, type FakeScenario } from "./fakeBackend";

declare global {
  interface Window {
    __QM_FAKE_SCENARIO__?: FakeScenario | "today";
    __QM_FAKE__?: FakeBackend;
  }
}

const scenario = window.__QM_FAKE_SCENARIO__ ?? {};
window.__QM_FAKE__ = installFakeBackend(scenario === "today" ? todaysBackendCommands() : scenarioCommands(scenario));
