import { act, cleanup } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { formatValue } from "../api/bridge";
import { App } from "../App";
import type { AppStore } from "../store/appStore";
import { useAppStore } from "../store/StoresContext";
import { installFakeBackend, scenarioCommands, type FakeBackend } from "../test/fakeBackend";
import { renderWithStores } from "../test/renderWithStores";
import { useLiveValue } from "./useLiveValue";
import { ViewVisibility } from "./ViewVisibility";

// the monitors view stands for the table it will hold: one live row
const draws = vi.hoisted(() => new Map<string, number>());
vi.mock("./ViewHost", async () => {
  const { useLiveValue: useLive } = await import("./useLiveValue");
  const { useViewVisible } = await import("./ViewVisibility");
  function MonitorsRow() {
    draws.set("monitors row", (draws.get("monitors row") ?? 0) + 1);
    const { value } = useLive("c1", "ns=2;s=Speed");
    return <span className="probe-value">{String(value)}</span>;
  }
  const Probe = ({ name }: { name: string }) => <span className="probe-visible">{`${name}:${useViewVisible()}`}</span>;
  return {
    ServersView: () => <Probe name="servers" />,
    BrowserView: () => <Probe name="browser" />,
    MonitorsView: () => (
      <>
        <Probe name="monitors" />
        <MonitorsRow />
      </>
    ),
  };
});

let backend: FakeBackend;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
  backend = installFakeBackend(scenarioCommands());
  draws.clear();
});

afterEach(() => {
  cleanup();
  backend.uninstall();
  vi.useRealTimers();
});

const change = (connection_id: string, node_id: string, value: number) => ({
  connection_id,
  node_id,
  value,
  status: "Good",
  source_timestamp: null,
});

const drawn = (name: string) => draws.get(name) ?? 0;
const countDraw = (name: string) => draws.set(name, drawn(name) + 1);
const nextFrame = () => act(() => void vi.advanceTimersToNextFrame());

function ValueCount() {
  countDraw("count");
  return <span className="count">{useAppStore((s) => s.monitoredValues.size)}</span>;
}

function Row({ connectionId, nodeId }: { connectionId: string; nodeId: string }) {
  countDraw(`${connectionId} ${nodeId}`);
  const { value, changeTime } = useLiveValue(connectionId, nodeId);
  return <span className={`row ${nodeId}`}>{`${formatValue(value)} @${changeTime ?? "-"}`}</span>;
}

function burst(app: AppStore, events: ReturnType<typeof change>[]) {
  act(() => {
    for (const e of events) app.getState().applyDataChange(e);
  });
}

describe("live values in components", () => {
  it("draws a burst of 1,000 events of one frame once, after one store notification", () => {
    const { app, container } = renderWithStores(<ValueCount />);
    let notifications = 0;
    app.subscribe(() => notifications++);
    burst(app, Array.from({ length: 1000 }, (_, i) => change("c1", `ns=2;i=${i}`, i)));
    expect([notifications, drawn("count")]).toEqual([0, 1]);
    nextFrame();
    expect([notifications, drawn("count"), container.textContent]).toEqual([1, 2, "1000"]);
  });

  it("draws a row only when its own node's value arrives", () => {
    let t = 100;
    const { app, container } = renderWithStores(
      <>
        <Row connectionId="c1" nodeId="A" />
        <Row connectionId="c1" nodeId="B" />
      </>,
      { now: () => t++ },
    );
    // B on c1 and A on another connection: row A of c1 is not drawn
    burst(app, [change("c1", "B", 1), change("c2", "A", 9), change("c1", "B", 2)]);
    nextFrame();
    expect([drawn("c1 A"), drawn("c1 B")]).toEqual([1, 2]);
    expect([...container.querySelectorAll(".row")].map((r) => r.textContent)).toEqual(["\u2014 @-", "2 @102"]);
    // the same value arriving again is drawn again: it is a new arrival
    burst(app, [change("c1", "A", 5)]);
    nextFrame();
    burst(app, [change("c1", "A", 5)]);
    nextFrame();
    expect([drawn("c1 A"), drawn("c1 B")]).toEqual([3, 2]);
    expect(container.querySelector(".row.A")!.textContent).toBe("5 @104");
  });

  it("does not draw a row of a hidden view during a burst and shows the latest value once shown", () => {
    let show: (visible: boolean) => void = () => {};
    function View() {
      const [visible, setVisible] = useState(false);
      show = setVisible;
      return (
        <ViewVisibility visible={visible}>
          <Row connectionId="c1" nodeId="A" />
        </ViewVisibility>
      );
    }
    const { app, container } = renderWithStores(<View />);
    for (let value = 1; value <= 3; value++) {
      burst(app, [change("c1", "A", value)]);
      nextFrame();
    }
    expect([drawn("c1 A"), container.textContent]).toEqual([1, "\u2014 @-"]);
    act(() => show(true));
    expect(container.textContent).toMatch(/^3 @/);
    burst(app, [change("c1", "A", 4)]);
    nextFrame();
    expect(container.textContent).toMatch(/^4 @/);
    // hidden again: the row keeps what it showed
    act(() => show(false));
    burst(app, [change("c1", "A", 5)]);
    nextFrame();
    expect(container.textContent).toMatch(/^4 @/);
  });

  it("in the frame, only the shown view counts as visible and the hidden monitors row waits", async () => {
    const { app, container } = renderWithStores(<App />);
    await act(async () => {}); // the data-change subscription is made
    const visible = () => [...container.querySelectorAll(".probe-visible")].map((p) => p.textContent);
    expect(visible()).toEqual(["servers:true", "browser:false", "monitors:false"]);
    const before = drawn("monitors row");
    for (let value = 1; value <= 50; value++) {
      act(() => void backend.emit("data-change", change("c1", "ns=2;s=Speed", value)));
      if (value % 10 === 0) nextFrame();
    }
    expect(app.getState().monitoredValues.size).toBe(1);
    expect(drawn("monitors row")).toBe(before);
    act(() => app.getState().setView("monitors"));
    expect(visible()).toEqual(["servers:false", "browser:false", "monitors:true"]);
    expect(container.querySelector(".probe-value")!.textContent).toBe("50");
  });
});
