// One call of every backendApi method: the arguments it is given, the command
// it must call and the payload the back end must receive. Shared by the unit
// test of the bridge (against a fake back end) and by the drift test (against
// the real dispatcher), so the values are chosen to fail harmlessly when a real
// command body runs: unknown ids, addresses on 127.0.0.1 where nothing listens,
// and a non-web address that open_in_browser refuses before opening anything.

import type { BackendApi } from "./bridge";
import type {
  ConnectArgs,
  NewConnectionArgs,
  ConnectionSettings,
  CreateMonitorArgs,
  SaveNodeArgs,
  UpdateConnectionArgs,
  WriteEntry,
} from "./types";

export type BackendApiCase = {
  [M in keyof BackendApi]: [method: M, args: Parameters<BackendApi[M]>, command: string, payload: unknown];
}[keyof BackendApi];

const serverUrl = "opc.tcp://127.0.0.1:1";

const connectArgs: ConnectArgs = {
  name: "plc",
  url: serverUrl,
  endpointUrl: serverUrl,
  securityPolicy: "http://opcfoundation.org/UA/SecurityPolicy#None",
  username: "",
  password: "",
};
const newConnectionArgs: NewConnectionArgs = { ...connectArgs, securityMode: "None" };
const updateArgs: UpdateConnectionArgs = { connId: "c1", ...connectArgs, securityMode: "None" };
const settings: ConnectionSettings = {
  connect_timeout_secs: 20,
  request_timeout_secs: 60,
  session_timeout_secs: 60,
  connect_retries: 3,
  monitor_mode: "subscription",
  poll_interval_ms: 1000,
};
const saveArgs: SaveNodeArgs = {
  connId: "c1",
  monitorId: "",
  nodeId: "ns=2;s=Pump",
  browseName: "Pump",
  displayName: "Pump",
  dataType: "Double",
};
const monitorArgs: CreateMonitorArgs = { connId: "c1", name: "boiler" };
const entries: WriteEntry[] = [{ node_id: "ns=2;s=Pump", data_type: "Double", value: 1.5 }];

export const backendApiCases: BackendApiCase[] = [
  ["getAppInfo", [], "get_app_info", {}],
  ["checkForUpdates", [], "check_for_updates", {}],
  ["openInBrowser", ["ftp://127.0.0.1/"], "open_in_browser", { url: "ftp://127.0.0.1/" }],
  ["installUpdate", [], "install_update", {}],
  ["findServers", [serverUrl], "find_servers", { url: serverUrl }],
  ["getEndpoints", [serverUrl], "get_endpoints", { url: serverUrl }],
  ["scanNetwork", [4840], "scan_network", { port: 4840 }],
  ["connect", [newConnectionArgs], "connect", newConnectionArgs],
  ["reconnect", ["c1"], "reconnect", { connId: "c1" }],
  ["disconnect", ["c1"], "disconnect", { connId: "c1" }],
  ["listConnections", [], "list_connections", {}],
  ["updateConnection", [updateArgs], "update_connection", updateArgs],
  ["removeConnection", ["c1"], "remove_connection", { connId: "c1" }],
  ["listGroups", [], "list_groups", {}],
  ["createGroup", ["line 1"], "create_group", { name: "line 1" }],
  ["deleteGroup", ["line 1"], "delete_group", { name: "line 1" }],
  ["renameGroup", ["a", "b"], "rename_group", { oldName: "a", newName: "b" }],
  ["setConnectionGroup", ["c1", "line 1"], "set_connection_group", { connId: "c1", group: "line 1" }],
  ["setConnectionPinned", ["c1", false], "set_connection_pinned", { connId: "c1", pinned: false }],
  ["getConnectionSettings", [], "get_connection_settings", {}],
  ["setConnectionSettings", [settings], "set_connection_settings", { settings }],
  ["browseNode", ["c1", "i=85"], "browse_node", { connId: "c1", nodeId: "i=85" }],
  ["readNode", ["c1", "i=2258"], "read_node", { connId: "c1", nodeId: "i=2258" }],
  ["decodeNodeValue", ["c1", "ns=2;i=7"], "decode_node_value", { connId: "c1", nodeId: "ns=2;i=7" }],
  ["saveNode", [saveArgs], "save_node", saveArgs],
  ["listSavedNodes", [], "list_saved_nodes", {}],
  ["removeSavedNode", ["s1"], "remove_saved_node", { id: "s1" }],
  ["startMonitoring", ["s1"], "start_monitoring", { id: "s1" }],
  ["stopMonitoring", ["s1"], "stop_monitoring", { id: "s1" }],
  ["listMonitors", [], "list_monitors", {}],
  ["createMonitor", [monitorArgs], "create_monitor", monitorArgs],
  ["deleteMonitor", ["m1"], "delete_monitor", { id: "m1" }],
  ["writeValues", ["c1", entries], "write_values", { connId: "c1", entries }],
  ["readNodeValues", ["c1", ["i=2258", "bad"]], "read_node_values", { connId: "c1", nodeIds: ["i=2258", "bad"] }],
];
