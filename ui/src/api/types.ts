// Records exchanged with the back end. Reply records keep the back end's
// snake_case keys; argument objects sent to commands use camelCase keys.

/**
 * Any JSON value as the back end sends it; an integer that a double cannot
 * hold exactly (2^53 and beyond in magnitude) is a BigInt.
 */
export type JsonValue = null | boolean | number | bigint | string | JsonValue[] | { [key: string]: JsonValue };

export interface AppInfo {
  name: string;
  version: string;
  identifier: string;
  commit: string;
}

// ---- events ----

/** Payload of "data-change": one live value of a monitored node. */
export interface DataChangeEvent {
  connection_id: string;
  node_id: string;
  value: JsonValue;
  status: string;
  source_timestamp: string | null;
}

/** Payload of "connection-status": a connection's state changed without a command of the page (its session gave
 *  up reconnecting). The fields are those of its `ConnectionInfo` row that changed. */
export interface ConnectionStatusEvent {
  id: string;
  status: string;
  connected: boolean;
}

export type UpdatePhase = "downloading" | "installing";

/** Payload of "update-progress". */
export interface UpdateProgress {
  phase: UpdatePhase;
  percent: number;
  downloaded: number | null;
  total: number | null;
}

// ---- updates ----

export type UpdateStatus = "update-available" | "up-to-date" | "no-releases" | "offline";

export interface UpdateAsset {
  name: string;
  url: string;
  size: number | null;
}

export interface UpdateInfo {
  current_version: string;
  latest_version: string | null;
  has_update: boolean;
  status: UpdateStatus;
  notes: string | null;
  published_at: string | null;
  release_url: string | null;
  assets: UpdateAsset[];
  error: string | null;
}

// ---- connections and discovery ----

export type SecurityMode = "None" | "Sign" | "SignAndEncrypt" | "Invalid";
export type MonitorMode = "subscription" | "polling";

export interface ConnectionInfo {
  id: string;
  name: string;
  group: string;
  url: string;
  endpoint_url: string;
  security_policy: string;
  security_mode: string;
  username: string;
  has_password: boolean;
  /** "connected", "disconnected" or "error: " followed by the reason */
  status: string;
  connected: boolean;
  pinned: boolean;
}

export interface ConnectionSettings {
  connect_timeout_secs: number;
  request_timeout_secs: number;
  session_timeout_secs: number;
  connect_retries: number;
  monitor_mode: MonitorMode;
  poll_interval_ms: number;
}

export type ApplicationType = "Server" | "Client" | "ClientAndServer" | "DiscoveryServer";

export interface ServerRecord {
  application_uri: string;
  product_uri: string;
  application_name: string;
  application_type: ApplicationType;
  discovery_urls: string[];
}

export interface EndpointRecord {
  endpoint_url: string;
  security_policy: string;
  security_mode: SecurityMode;
  server: ServerRecord;
}

/** Arguments of `connect`. */
export interface ConnectArgs {
  name: string;
  url: string;
  endpointUrl: string;
  securityPolicy: string;
  username: string;
  password: string;
}

/** Arguments of `connect`: the mode of the picked endpoint decides between endpoints of one URL and policy. */
export interface NewConnectionArgs extends ConnectArgs {
  securityMode?: string;
}

/** Arguments of `update_connection`; an empty password keeps the stored one. */
export interface UpdateConnectionArgs extends ConnectArgs {
  connId: string;
  securityMode: string;
}

// ---- node access ----

export type NodeClass =
  | "Object"
  | "Variable"
  | "Method"
  | "ObjectType"
  | "VariableType"
  | "ReferenceType"
  | "DataType"
  | "View"
  | "Unspecified";

export interface BrowseChild {
  node_id: string;
  browse_name: string;
  display_name: string;
  node_class: NodeClass;
  type_definition: string;
  reference_type: string;
  is_forward: boolean;
}

export interface NodeAttribute {
  name: string;
  value: JsonValue;
}

export interface NodeDetails {
  node_id: string;
  browse_name: string;
  display_name: string;
  node_class: string;
  data_type: string;
  value: JsonValue;
  value_status: string;
  attributes: NodeAttribute[];
}

export interface DecodedField {
  name: string;
  data_type: string;
  value: JsonValue;
}

export interface DecodedElement {
  index: number;
  fields: DecodedField[];
}

export interface DecodedValue {
  element_type: string;
  is_array: boolean;
  elements: DecodedElement[];
}

export interface NodeValueRow {
  node_id: string;
  value: JsonValue;
  status: string;
}

export interface WriteEntry {
  node_id: string;
  data_type: string;
  value: JsonValue;
}

export interface WriteResult {
  node_id: string;
  status: string;
}

// ---- monitors and saved nodes ----

export interface MonitorInfo {
  id: string;
  connection_id: string;
  name: string;
}

export interface SavedNode {
  id: string;
  connection_id: string;
  monitor_id: string;
  node_id: string;
  browse_name: string;
  display_name: string;
  data_type: string;
  monitored: boolean;
}

/** Arguments of `save_node`; an empty monitorId picks the connection's default monitor. */
export interface SaveNodeArgs {
  connId: string;
  monitorId: string;
  nodeId: string;
  browseName: string;
  displayName: string;
  dataType: string;
}

export interface CreateMonitorArgs {
  connId: string;
  name: string;
}
