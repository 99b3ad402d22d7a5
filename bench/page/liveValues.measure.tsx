// Feeds 10,000 "data-change" events (10 bursts of one value for each of
// 1,000 nodes, like 1,000 monitored values every 100 ms) through the page's
// application store and reports the cost per event: for the store alone,
// with 1,000 plain store subscribers that select one live value each, and
// with 1,000 mounted table rows that show one live value each. Works with page sources that
// apply every event at once and with those that queue them for the next
// frame (then flushed where the frame would come).
import { createRoot } from "react-dom/client";
import { createAppStore, selectChangeTime, selectLiveValue, type AppStore } from "@page/store/appStore";
import { StoresProvider, useAppStore } from "@page/store/StoresContext";
import { createZoomStore } from "@page/store/zoomStore";

declare const test: (name: string, body: () => Promise<void> | void) => void;

const ROWS = 1000;
const BURSTS = 10;
const CONNECTION = "c1";
const nodeId = (row: number) => `ns=2;i=${row}`;

const bursts = Array.from({ length: BURSTS }, (_, burst) =>
  Array.from({ length: ROWS }, (_, row) => ({
    connection_id: CONNECTION,
    node_id: nodeId(row),
    value: burst * ROWS + row,
    status: "Good",
    source_timestamp: null,
  })),
);
const EVENTS = BURSTS * ROWS;
/** measured runs per case after one warm-up run; the median is reported */
const RUNS = 5;

/** Lets React finish the render that the store's notifications scheduled. */
const settle = () => new Promise<void>((resolve) => setImmediate(resolve));

/** Where the next animation frame would apply the queue (nothing for stores without one). */
function frame(app: AppStore): void {
  (app as Partial<Pick<AppStore, "flushDataChanges">>).flushDataChanges?.();
}

function countNotifications(app: AppStore): () => number {
  let notifications = 0;
  app.subscribe(() => notifications++);
  return () => notifications;
}

async function feed(app: AppStore): Promise<number> {
  const started = performance.now();
  for (const burst of bursts) {
    for (const event of burst) app.getState().applyDataChange(event);
    frame(app);
    await settle();
  }
  return performance.now() - started;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/** One warm-up run, then RUNS measured runs; each run gives [ms, notifications, renders]. */
async function repeat(run: () => Promise<[number, number, number | null]>): Promise<[number, number, number | null]> {
  await run();
  const results: Array<[number, number, number | null]> = [];
  for (let i = 0; i < RUNS; i++) results.push(await run());
  const [, notifications, renders] = results[0]!;
  return [median(results.map(([ms]) => ms)), notifications, renders];
}

function report(name: string, [ms, notifications, renders]: [number, number, number | null]): void {
  const perEvent = (ms / EVENTS).toFixed(4);
  const rendersText = renders === null ? "" : `, ${renders} row renders`;
  console.log(
    `${name}: ${perEvent} ms per event (median ${ms.toFixed(1)} ms for ${EVENTS} events over ${RUNS} runs), ` +
      `${notifications} store notifications${rendersText}`,
  );
}

test("store alone", async () => {
  const run = async (): Promise<[number, number, null]> => {
    const app = createAppStore();
    const notifications = countNotifications(app);
    const ms = await feed(app);
    if (app.getState().monitoredValues.size !== ROWS) throw new Error("values were not applied");
    return [ms, notifications(), null];
  };
  report("store alone", await repeat(run));
});

test("store with 1,000 subscribers", async () => {
  const run = async (): Promise<[number, number, null]> => {
    const app = createAppStore();
    const notifications = countNotifications(app);
    let received = 0;
    for (let row = 0; row < ROWS; row++) {
      let last: unknown;
      app.subscribe(() => {
        const state = app.getState();
        const value = selectLiveValue(state, CONNECTION, nodeId(row));
        if (value !== last && selectChangeTime(state, CONNECTION, nodeId(row)) !== undefined) received++;
        last = value;
      });
    }
    const ms = await feed(app);
    if (received !== EVENTS) throw new Error(`subscribers saw ${received} values`);
    return [ms, notifications(), null];
  };
  report("store, 1,000 subscribers", await repeat(run));
});

test("1,000 mounted rows", async () => {
  let renders = 0;
  function Row({ row }: { row: number }) {
    renders++;
    const value = useAppStore((s) => selectLiveValue(s, CONNECTION, nodeId(row)));
    const time = useAppStore((s) => selectChangeTime(s, CONNECTION, nodeId(row)));
    return (
      <tr>
        <td>{nodeId(row)}</td>
        <td>{String(value)}</td>
        <td>{time === undefined ? "" : "now"}</td>
      </tr>
    );
  }
  function Table() {
    return (
      <table>
        <tbody>
          {Array.from({ length: ROWS }, (_, row) => (
            <Row key={row} row={row} />
          ))}
        </tbody>
      </table>
    );
  }

  const run = async (): Promise<[number, number, number]> => {
    const app = createAppStore();
    const notifications = countNotifications(app);
    const element = document.createElement("div");
    document.body.append(element);
    const root = createRoot(element);
    root.render(
      <StoresProvider app={app} zoom={createZoomStore()}>
        <Table />
      </StoresProvider>,
    );
    await settle();
    renders = 0;
    const ms = await feed(app);
    const last = element.querySelector("tr:last-child td:nth-child(2)")?.textContent;
    if (last !== String(EVENTS - 1)) throw new Error(`last row shows ${last}`);
    root.unmount();
    element.remove();
    return [ms, notifications(), renders];
  };
  report("1,000 mounted rows", await repeat(run));
});
