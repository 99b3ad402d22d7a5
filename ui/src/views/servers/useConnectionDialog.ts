// The state and the steps of the connection dialog: scan, server search,
// endpoint request and save. Only the newest endpoint request's outcome is
// applied. Each opening mounts the dialog afresh, so a reply that arrives
// after it was closed has no state left to change; a save still reports.

import { useRef, useState } from "react";
import { errorText } from "../../api/bridge";
import { useAppStore } from "../../store/StoresContext";
import type { ConnectionInfo, EndpointRecord, ServerRecord } from "../../api/types";
import { savedEndpointOf, type ChosenEndpoint } from "./endpoints";
import { DEFAULT_PORT, parsePort } from "./portText";

const INVALID_PORT = "invalid port";

export function useConnectionDialog(editTarget: ConnectionInfo | undefined, onClose: (id?: string) => void) {
  const [name, setName] = useState(editTarget?.name ?? "");
  const [url, setUrl] = useState(editTarget?.url ?? "opc.tcp://");
  const [username, setUsername] = useState(editTarget?.username ?? "");
  const [password, setPassword] = useState("");
  const [portText, setPortText] = useState(String(DEFAULT_PORT));
  const [openHosts, setOpenHosts] = useState<string[]>([]);
  const [servers, setServers] = useState<ServerRecord[]>([]);
  const [selectedServer, setSelectedServer] = useState<string | null>(null);
  const [endpoints, setEndpoints] = useState<EndpointRecord[]>([]);
  const [selectedEndpoint, setSelectedEndpoint] = useState<EndpointRecord | null>(null);
  const [scanning, setScanning] = useState(false);
  const [findingServers, setFindingServers] = useState(false);
  const [resolving, setResolving] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const endpointRequests = useRef(0);
  const commands = useAppStore((s) => s.commands);

  const savedEndpoint = savedEndpointOf(editTarget);
  const effectiveEndpoint: ChosenEndpoint | null = selectedEndpoint ?? savedEndpoint;

  const scan = async (): Promise<void> => {
    const port = parsePort(portText);
    if (port === null) {
      setError(INVALID_PORT);
      return;
    }
    setError(null);
    setScanning(true);
    setOpenHosts([]);
    try {
      const hosts = await commands.scanNetwork(port);
      setOpenHosts(hosts);
      if (hosts.length === 0) setError(`no hosts with port ${port} open on local network`);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setScanning(false);
    }
  };

  const findServers = async (at: string): Promise<void> => {
    endpointRequests.current += 1;
    setError(null);
    setFindingServers(true);
    setResolving(false);
    setEndpoints([]);
    setSelectedEndpoint(null);
    try {
      const reply = await commands.findServers(at.trim());
      setServers(reply);
      if (reply.length === 0) setError("discovery server returned no servers");
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setFindingServers(false);
    }
  };

  const requestEndpoints = async (at: string): Promise<void> => {
    const ticket = ++endpointRequests.current;
    setError(null);
    setResolving(true);
    setEndpoints([]);
    setSelectedEndpoint(null);
    let reply: EndpointRecord[];
    try {
      reply = await commands.getEndpoints(at.trim());
    } catch (failure) {
      if (ticket !== endpointRequests.current) return;
      setError(errorText(failure));
      setResolving(false);
      return;
    }
    if (ticket !== endpointRequests.current) return;
    setEndpoints(reply);
    if (reply.length === 0) setError("no endpoints advertised by server");
    setResolving(false);
  };

  const pickHost = (host: string): void => {
    const port = portText === "" ? DEFAULT_PORT : parsePort(portText);
    if (port === null) {
      setError(INVALID_PORT);
      return;
    }
    const hostUrl = `opc.tcp://${host}:${port}/`;
    setUrl(hostUrl);
    setOpenHosts([]);
    void findServers(hostUrl);
  };

  const pickServer = (server: ServerRecord): void => {
    const serverUrl = server.discovery_urls[0] ?? server.application_uri;
    setSelectedServer(server.application_uri);
    setUrl(serverUrl);
    void requestEndpoints(serverUrl);
  };

  const editUrl = (text: string): void => {
    setUrl(text);
    endpointRequests.current += 1;
    setResolving(false);
    setEndpoints([]);
    setSelectedEndpoint(null);
    setServers([]);
    setSelectedServer(null);
    setOpenHosts([]);
  };

  const save = async (): Promise<void> => {
    if (!effectiveEndpoint) return;
    setSaving(true);
    setError(null);
    const connectionName =
      name.trim() || selectedEndpoint?.server.application_name || effectiveEndpoint.endpoint_url;
    const secured = effectiveEndpoint.security_mode !== "None";
    const common = {
      name: connectionName,
      url: effectiveEndpoint.endpoint_url,
      endpointUrl: effectiveEndpoint.endpoint_url,
      securityPolicy: effectiveEndpoint.security_policy,
      username: secured ? username : "",
      password: secured ? password : "",
    };
    let savedId: string;
    try {
      if (editTarget) {
        await commands.updateConnection({
          connId: editTarget.id,
          ...common,
          securityMode: selectedEndpoint?.security_mode ?? editTarget.security_mode,
        });
        savedId = editTarget.id;
      } else {
        savedId = (await commands.connect({ ...common, securityMode: effectiveEndpoint.security_mode })).id;
      }
    } catch (failure) {
      setError(errorText(failure));
      setSaving(false);
      return;
    }
    // the view still learns of a save that ends after the dialog was closed
    onClose(savedId);
  };

  return {
    editing: editTarget !== undefined,
    hasStoredPassword: editTarget?.has_password ?? false,
    name,
    setName,
    url,
    editUrl,
    username,
    setUsername,
    password,
    setPassword,
    portText,
    setPortText,
    openHosts,
    servers,
    selectedServer,
    endpoints,
    selectedEndpoint,
    setSelectedEndpoint,
    savedEndpoint,
    effectiveEndpoint,
    scanning,
    findingServers,
    resolving,
    saving,
    error,
    scan: () => void scan(),
    findServers: () => void findServers(url),
    pickHost,
    pickServer,
    save: () => void save(),
  };
}
