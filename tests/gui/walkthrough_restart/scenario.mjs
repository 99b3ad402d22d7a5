// What the user sets up in the first run, and so what the later runs must find again.
import { NONE_POLICY, SECURE_POLICY } from "./servers.mjs";

export const PLAIN = { name: "boiler house", policy: NONE_POLICY, mode: "None" };
export const SECURE = {
  name: "packing line",
  policy: SECURE_POLICY,
  mode: "SignAndEncrypt",
  username: "operator",
  password: "operator-pass",
};
// "hall" is created and then renamed; each connection goes into a group of its own; the plain one is pinned.
export const GROUPS = { first: "hall", renamed: "hall A", second: "line 2" };
export const MONITOR = "boiler";
export const COUNTER = { folder: "ns=2;s=Dynamic", nodeId: "ns=2;s=Dynamic.Counter" }; // monitored
export const INT32 = { folder: "ns=2;s=Scalars", nodeId: "ns=2;s=Scalars.Int32" }; // saved, not monitored
export const SESSION_TIMEOUT = { label: "Session timeout", value: "120" };
export const ACCENT = { label: "Cyan", color: "#56d4dd" };
export const WINDOW = { x: 100, y: 60, width: 1100, height: 740 };
export const ZOOM_STEPS = 2; // Ctrl+= twice: 120 %
