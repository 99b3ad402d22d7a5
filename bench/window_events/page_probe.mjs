// What the page itself measures while the values are live, as WebDriver scripts. Every time is the page's own
// clock, so nothing of WebDriver is counted.
// - an extra "data-change" listener through the page's bridge counts the events and, for every tenth one, the
//   time from the value's source timestamp to its arrival (peer and program run on one machine, one clock);
// - the events of one batch from the shell arrive in one task: a microtask queued at the first one runs once the
//   batch is through, so the listener also counts the batches and the time the page spends running them (from
//   its first event to its end; what the page's own listener does for the first event is left out);
// - requestAnimationFrame callbacks give the frame rate and the time between frames;
// - in every frame, the value shown in the first row drawn is compared with the last value that had arrived for
//   its node by the frame before (the page applies what arrived in a frame by the next one). The peer's values
//   are a tick that goes up by one every 100 ms, so the difference is how many ticks the view is behind.

// Starts measuring; resolves once the listener is registered.
export const startProbe = `
  const done = arguments[arguments.length - 1];
  const view = arguments[0];
  const probe = { events: 0, delays: [], bySecond: [], batches: 0, batchMs: 0, inBatch: false,
                  frameTimes: [], ticksBehind: [], lastValues: new Map(), running: true };
  window.__qmWindowEventsProbe = probe;
  const endOfBatch = () => {
    probe.inBatch = false;
    probe.batches += 1;
    probe.batchMs += performance.now() - probe.batchStart;
  };
  const compareShownValue = () => {
    const row = document.querySelector(view + " tr[data-row-id]");
    const nodeId = row?.querySelector(".cell-id")?.textContent;
    const shown = Number(row?.cells[4]?.textContent);
    if (Number.isInteger(shown) && Number.isInteger(probe.arrivedByLastFrame) && nodeId === probe.firstRowNode) {
      probe.ticksBehind.push(probe.arrivedByLastFrame - shown);
    }
    probe.firstRowNode = nodeId;
    probe.arrivedByLastFrame = probe.lastValues.get(nodeId);
  };
  const frame = (now) => {
    if (!probe.running) return;
    if (probe.previousFrame !== undefined) probe.frameTimes.push(now - probe.previousFrame);
    probe.previousFrame = now;
    compareShownValue();
    requestAnimationFrame(frame);
  };
  window.__QM_IPC__.listen("data-change", (event) => {
    if (!probe.running) return;
    if (!probe.inBatch) {
      probe.inBatch = true;
      probe.batchStart = performance.now();
      queueMicrotask(endOfBatch);
    }
    const change = event.payload;
    probe.events += 1;
    probe.lastValues.set(change.node_id, change.value);
    if (probe.events % 10 === 0 && change.source_timestamp) {
      const delay = Date.now() - Date.parse(change.source_timestamp);
      probe.delays.push(delay);
      // per second of the time: events and the longest delay, to show a queue building up or draining
      const second = Math.floor((performance.now() - probe.start) / 1000);
      probe.bySecond[second] ??= { events: 0, longestDelay: 0 };
      probe.bySecond[second].events += 10;
      probe.bySecond[second].longestDelay = Math.max(probe.bySecond[second].longestDelay, delay);
    }
  }).then((id) => {
    probe.listenerId = id;
    probe.start = performance.now();
    requestAnimationFrame(frame);
    done({ ok: true });
  }, (error) => done({ error: String(error?.message ?? error) }));`;

// The longest delay of the last whole second measured so far, null before one has passed.
export const lastSecondDelay = `
  const probe = window.__qmWindowEventsProbe;
  const second = Math.floor((performance.now() - probe.start) / 1000) - 1;
  return second < 0 ? null : probe.bySecond[second]?.longestDelay ?? null;`;

// Stops measuring, drops the listener and answers the figures.
export const stopProbe = `
  const done = arguments[arguments.length - 1];
  const probe = window.__qmWindowEventsProbe;
  probe.running = false;
  const seconds = (performance.now() - probe.start) / 1000;
  const sorted = (values) => [...values].sort((a, b) => a - b);
  const percentile = (values, p) => values.length === 0 ? null : values[Math.min(values.length - 1, Math.floor(p * values.length))];
  const delays = sorted(probe.delays);
  // the delays of the last tenth of the time: larger than the rest when events queue up on their way
  const lateDelays = sorted(probe.delays.slice(Math.floor(probe.delays.length * 0.9)));
  const frameTimes = sorted(probe.frameTimes);
  const ticksBehind = sorted(probe.ticksBehind);
  window.__QM_IPC__.unlisten("data-change", probe.listenerId).finally(() => done({
    seconds,
    events: probe.events,
    batches: probe.batches,
    batchMs: probe.batchMs,
    frames: probe.frameTimes.length,
    frameTimeP50: percentile(frameTimes, 0.5),
    frameTimeP95: percentile(frameTimes, 0.95),
    frameTimeMax: frameTimes.at(-1) ?? null,
    delayP50: percentile(delays, 0.5),
    delayP95: percentile(delays, 0.95),
    delayMax: delays.at(-1) ?? null,
    lateDelayP50: percentile(lateDelays, 0.5),
    ticksBehindP50: percentile(ticksBehind, 0.5),
    ticksBehindMax: ticksBehind.at(-1) ?? null,
    perSecond: probe.bySecond,
  }));`;
