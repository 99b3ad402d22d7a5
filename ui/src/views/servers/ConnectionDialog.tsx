// The modal dialog in which a connection is created or edited: name, host
// scan, server search, endpoint choice, credentials, save. Every text a
// server supplies is rendered as plain text.

import { useId, type KeyboardEvent, type ReactNode } from "react";
import type { ConnectionInfo } from "../../api/types";
import { BrailleSpinner } from "../../controls/BrailleSpinner";
import { DialogResizeGrip } from "../../controls/DialogResizeGrip";
import { IconButton } from "../../controls/IconButton";
import { Modal } from "../../controls/Modal";
import { useConnectionDialog } from "./useConnectionDialog";

export interface ConnectionDialogProps {
  /** the connection to edit; absent for a new connection */
  editTarget?: ConnectionInfo;
  /** called with the saved connection's id, or with none when the user closes the dialog */
  onClose(id?: string): void;
}

/** A text button that shows a spinner while its work runs. */
function WorkButton(props: { title: string; label: string; busy: boolean; disabled: boolean; glyph: string; onClick(): void }) {
  return (
    <button
      type="button"
      className="btn"
      style={{ padding: "7px 11px" }}
      title={props.title}
      aria-label={props.label}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.busy ? <BrailleSpinner /> : props.glyph}
    </button>
  );
}

function Field({ label, htmlFor, grow, children }: { label: ReactNode; htmlFor?: string; grow?: boolean; children: ReactNode }) {
  return (
    <div className="field" style={grow ? { flex: "1 1 0", minWidth: 0 } : undefined}>
      {htmlFor ? <label htmlFor={htmlFor}>{label}</label> : <div className="label">{label}</div>}
      {children}
    </div>
  );
}

/** Runs `action` on Enter (default prevented) unless `blocked`. */
const onEnter =
  (action: () => void, blocked: boolean) =>
  (event: KeyboardEvent<HTMLInputElement>): void => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    if (!blocked) action();
  };

export function ConnectionDialog({ editTarget, onClose }: ConnectionDialogProps) {
  const d = useConnectionDialog(editTarget, onClose);
  const id = useId();
  const showSavedEndpoint =
    d.editing && d.savedEndpoint !== null && d.selectedEndpoint === null && d.endpoints.length === 0 && !d.resolving;
  const showCredentials = d.effectiveEndpoint !== null && d.effectiveEndpoint.security_mode !== "None";

  return (
    <Modal
      title={d.editing ? "edit connection" : "new connection"}
      onClose={onClose}
      bodyStyle={{ display: "flex", flexDirection: "column", gap: 12 }}
      foot={
        <>
          <IconButton label="cancel" className="icon-btn danger" onClick={() => onClose()}>
            ×
          </IconButton>
          <IconButton label="save" className="icon-btn primary" disabled={d.effectiveEndpoint === null || d.saving} onClick={d.save}>
            {d.saving ? <BrailleSpinner /> : "✓"}
          </IconButton>
        </>
      }
      grip={<DialogResizeGrip selector=".modal" minW={400} minH={220} />}
    >
      <div className="row">
        <Field label="name" htmlFor={`${id}-name`} grow>
          <input id={`${id}-name`} className="input" placeholder="My Server" value={d.name} onChange={(e) => d.setName(e.target.value)} />
        </Field>
        <Field label="scan" htmlFor={`${id}-port`}>
          <div style={{ display: "flex", gap: 6 }}>
            <WorkButton
              title="Scan local network for hosts with an open port"
              label="scan network"
              busy={d.scanning}
              disabled={d.scanning || d.saving}
              glyph="◉"
              onClick={d.scan}
            />
            <input
              id={`${id}-port`}
              className="input"
              placeholder="4840"
              value={d.portText}
              onChange={(e) => d.setPortText(e.target.value)}
              onKeyDown={onEnter(d.scan, d.scanning || d.saving)}
            />
          </div>
        </Field>
      </div>

      {d.openHosts.length > 0 && (
        <Field label={`open hosts · ${d.openHosts.length}`}>
          <div className="result-list">
            {d.openHosts.map((host) => (
              <button key={host} type="button" className="result-item" style={{ flexDirection: "row", justifyContent: "space-between" }} onClick={() => d.pickHost(host)}>
                <span className="r-name">{host}</span>
                <span className="r-sub">port {d.portText} open — click to connect</span>
              </button>
            ))}
          </div>
        </Field>
      )}

      <div className="row" style={{ alignItems: "flex-end" }}>
        <Field label="server / discovery url" htmlFor={`${id}-url`} grow>
          <input
            id={`${id}-url`}
            className="input"
            placeholder="opc.tcp://host:4840/"
            value={d.url}
            onChange={(e) => d.editUrl(e.target.value)}
            onKeyDown={onEnter(d.findServers, d.findingServers || d.saving)}
          />
        </Field>
        <WorkButton
          title="Query the OPC UA FindServers service on this URL (or press Enter)"
          label="find servers"
          busy={d.findingServers}
          disabled={d.findingServers || d.saving}
          glyph="▚"
          onClick={d.findServers}
        />
      </div>

      {showSavedEndpoint && d.savedEndpoint && (
        <Field label="saved endpoint">
          <div className="result-list">
            <div className="result-item selected">
              <span className="r-name">
                {d.savedEndpoint.security_policy} / {d.savedEndpoint.security_mode}
              </span>
              <span className="r-sub">{d.savedEndpoint.endpoint_url} — re-fetch to change</span>
            </div>
          </div>
        </Field>
      )}

      {d.servers.length > 0 && (
        <Field label={`discovered servers · ${d.servers.length}`}>
          <div className="result-list">
            {d.servers.map((server, index) => (
              <button
                key={`${index}:${server.application_uri}`}
                type="button"
                className={server.application_uri === d.selectedServer ? "result-item selected" : "result-item"}
                onClick={() => d.pickServer(server)}
              >
                <span className="r-name">{server.application_name}</span>
                <span className="r-sub">
                  {server.discovery_urls.length > 0 ? server.discovery_urls.join(", ") : server.application_uri}
                </span>
              </button>
            ))}
          </div>
        </Field>
      )}

      {(d.endpoints.length > 0 || d.resolving) && (
        <Field label={d.resolving ? <BrailleSpinner label="resolving endpoints" /> : `endpoints · ${d.endpoints.length}`}>
          <div className="result-list">
            {d.endpoints.map((endpoint, index) => (
              <button
                key={index}
                type="button"
                className={endpoint === d.selectedEndpoint ? "result-item selected" : "result-item"}
                onClick={() => d.setSelectedEndpoint(endpoint)}
              >
                <span className="r-name">
                  {endpoint.security_policy} / {endpoint.security_mode}
                </span>
                <span className="r-sub">{endpoint.endpoint_url}</span>
              </button>
            ))}
          </div>
        </Field>
      )}

      {showCredentials && (
        <div className="row">
          <Field label="username" htmlFor={`${id}-user`} grow>
            <input
              id={`${id}-user`}
              className="input"
              placeholder="(anonymous)"
              autoComplete="off"
              value={d.username}
              onChange={(e) => d.setUsername(e.target.value)}
            />
          </Field>
          <Field label="password" htmlFor={`${id}-password`} grow>
            <input
              id={`${id}-password`}
              className="input"
              type="password"
              autoComplete="off"
              placeholder={d.editing && d.hasStoredPassword ? "••••• (keep current)" : "(none)"}
              value={d.password}
              onChange={(e) => d.setPassword(e.target.value)}
            />
          </Field>
        </div>
      )}

      {d.error !== null && <div className="red">✗ {d.error}</div>}
    </Modal>
  );
}
