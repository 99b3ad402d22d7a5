// The back-end commands a view runs itself: those whose reply only that view
// keeps (a node's attributes, a server search, the statuses of a write, the
// group list) or whose failure it shows in its own error line. Views reach
// them through the store's `commands`, as they reach the shared state through
// its actions.

import { backendApi, type BackendApi } from "../api/bridge";

export type ViewCommands = Pick<
  BackendApi,
  | "getAppInfo"
  | "browseNode"
  | "readNode"
  | "decodeNodeValue"
  | "readNodeValues"
  | "writeValues"
  | "scanNetwork"
  | "findServers"
  | "getEndpoints"
  | "connect"
  | "updateConnection"
  | "reconnect"
  | "disconnect"
  | "setConnectionPinned"
  | "setConnectionGroup"
  | "removeConnection"
  | "listGroups"
  | "createGroup"
  | "renameGroup"
  | "deleteGroup"
>;

export const viewCommands: ViewCommands = {
  getAppInfo: backendApi.getAppInfo,
  browseNode: backendApi.browseNode,
  readNode: backendApi.readNode,
  decodeNodeValue: backendApi.decodeNodeValue,
  readNodeValues: backendApi.readNodeValues,
  writeValues: backendApi.writeValues,
  scanNetwork: backendApi.scanNetwork,
  findServers: backendApi.findServers,
  getEndpoints: backendApi.getEndpoints,
  connect: backendApi.connect,
  updateConnection: backendApi.updateConnection,
  reconnect: backendApi.reconnect,
  disconnect: backendApi.disconnect,
  setConnectionPinned: backendApi.setConnectionPinned,
  setConnectionGroup: backendApi.setConnectionGroup,
  removeConnection: backendApi.removeConnection,
  listGroups: backendApi.listGroups,
  createGroup: backendApi.createGroup,
  renameGroup: backendApi.renameGroup,
  deleteGroup: backendApi.deleteGroup,
};
