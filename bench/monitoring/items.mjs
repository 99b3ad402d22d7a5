// What both sides of the monitoring benchmarks watch: the peer's 1,000 Int32 variables that all change every
// 100 ms, and the parameters of the program's subscription and items (publishing 1,000 ms, lifetime 30,
// keep-alive 10, no notification limit; sampling interval 0 and queue size 0, so the server's own fastest rate and a
// queue of one; both timestamps).
export const ITEMS = 1000;
export const itemNode = (index) => `ns=2;s=Monitoring.Fast.${String(index).padStart(4, "0")}`;
export const SUBSCRIPTION = {
  requestedPublishingInterval: 1000, requestedLifetimeCount: 30, requestedMaxKeepAliveCount: 10,
  maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 0,
};
export const ITEM_PARAMETERS = { samplingInterval: 0, queueSize: 0, discardOldest: false };
// Time given to a new subscription before the watch starts: its first (initial value) notification is past.
export const SETTLE_MS = 3000;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
