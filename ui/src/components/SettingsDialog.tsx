import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { accentPalette } from "../api/bridge";
import type { AppInfo, ConnectionSettings, MonitorMode } from "../api/types";
import { BrailleSpinner } from "../controls/BrailleSpinner";
import { DialogResizeGrip } from "../controls/DialogResizeGrip";
import { DialogFrame } from "../controls/Modal";
import { Select, type SelectOption } from "../controls/Select";
import { shortVersion } from "../controls/shortVersion";
import type { SettingsTab } from "../store/appStore";
import { SETTINGS_DIALOG_SIZE_KEY } from "../store/preferences";
import { useAppStore, useAppStoreApi } from "../store/StoresContext";
import { UpdatesPanel } from "./UpdatesPanel";

/** The maker's web site behind the About footer link. */
export const MAKER_SITE = "https://vorlandindustries.com/";

export const settingsTabs: ReadonlyArray<{ id: SettingsTab; label: string }> = [
  { id: "general", label: "General" },
  { id: "about", label: "About" },
  { id: "updates", label: "Updates" },
];

type NumberSetting = Exclude<keyof ConnectionSettings, "monitor_mode">;

interface NumberFieldSpec {
  label: string;
  field: NumberSetting;
  min: number;
  max: number;
  unit?: string;
}

export const connectionFields: readonly NumberFieldSpec[] = [
  { label: "Connect retries", field: "connect_retries", min: 0, max: 10 },
  { label: "Connect timeout", field: "connect_timeout_secs", min: 5, max: 300, unit: "s" },
  { label: "Request timeout", field: "request_timeout_secs", min: 5, max: 600, unit: "s" },
  { label: "Session timeout", field: "session_timeout_secs", min: 10, max: 3600, unit: "s" },
];

export const pollIntervalField: NumberFieldSpec = {
  label: "Poll interval",
  field: "poll_interval_ms",
  min: 100,
  max: 300000,
  unit: "ms",
};

export const monitorModeOptions: readonly SelectOption<MonitorMode>[] = [
  { value: "subscription", label: "Subscription" },
  { value: "polling", label: "Polling" },
];

/** Reads a whole number the way the number fields do: "12.7" is 12, " -3x" is -3, "" is none. */
export function parseWholeNumber(text: string): number | null {
  const match = /^\s*([+-]?\d+)/.exec(text);
  if (!match) return null;
  const n = Number.parseInt(match[1]!, 10);
  return Number.isFinite(n) ? n : null;
}

interface SettingNumberFieldProps {
  label: string;
  value: number;
  min: number;
  max: number;
  unit?: string;
  disabled?: boolean;
  onCommit(value: number): void;
}

/** A labelled whole-number input that commits, clamped, when it is left. */
export function SettingNumberField({ label, value, min, max, unit, disabled = false, onCommit }: SettingNumberFieldProps) {
  const id = useId();
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);

  const commit = (): void => {
    const n = parseWholeNumber(text);
    if (n === null) {
      setText(String(value));
      return;
    }
    const clamped = Math.min(max, Math.max(min, n));
    setText(String(clamped));
    if (clamped !== value) onCommit(clamped);
  };

  return (
    <div className="setting-field">
      <label className="setting-label-text" htmlFor={id}>
        {label}
      </label>
      <span className="setting-field-control">
        <input
          id={id}
          className="input input-num"
          type="number"
          min={min}
          max={max}
          step={1}
          disabled={disabled}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === "Enter") e.currentTarget.blur();
          }}
        />
        {unit && <span className="setting-field-unit">{unit}</span>}
      </span>
    </div>
  );
}

interface SettingSelectFieldProps<V> {
  label: string;
  value: V;
  options: readonly SelectOption<V>[];
  disabled?: boolean;
  onCommit(value: V): void;
}

export function SettingSelectField<V>({ label, value, options, disabled, onCommit }: SettingSelectFieldProps<V>) {
  return (
    <div className="setting-field">
      <span className="setting-label-text">{label}</span>
      <span className="setting-field-control">
        <Select value={value} onValue={onCommit} options={options} disabled={disabled} title={label} />
      </span>
    </div>
  );
}

export function AboutRow({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div className="about-row">
      <dt className="about-row-label">{label}</dt>
      <dd className="about-row-value">{value}</dd>
    </div>
  );
}

function SettingCard({ title, children, desc }: { title?: string; children: ReactNode; desc?: string }) {
  return (
    <section className="setting-card">
      {title && <div className="setting-card-title">{title}</div>}
      {children}
      {desc && <p className="setting-desc">{desc}</p>}
    </section>
  );
}

/** What a settings card shows before the record is there: the spinner, or the failed load. */
function SettingsPending({ error }: { error: string | null }) {
  return error === null ? <BrailleSpinner label="loading…" /> : <div className="red">{"✗ " + error}</div>;
}

function GeneralTab() {
  const autoBrowse = useAppStore((s) => s.autoBrowseOnConnect);
  const accent = useAppStore((s) => s.accent);
  const settings = useAppStore((s) => s.connectionSettings);
  const settingsError = useAppStore((s) => s.connectionSettingsError);
  const setAutoBrowse = useAppStore((s) => s.setAutoBrowseOnConnect);
  const setAccent = useAppStore((s) => s.setAccent);
  const setConnectionSettings = useAppStore((s) => s.setConnectionSettings);
  const store = useAppStoreApi();

  // Every commit sends the whole record with one field replaced. Commits go one after the other, each built on
  // the record the store holds once the one before has been answered: two quick changes would otherwise each
  // carry the other's old value, and the later answer would undo the earlier change.
  const commits = useRef<Promise<void>>(Promise.resolve());
  const commit = <K extends keyof ConnectionSettings>(field: K, value: ConnectionSettings[K]): void => {
    commits.current = commits.current.then(async () => {
      const current = store.getState().connectionSettings;
      if (current) await setConnectionSettings({ ...current, [field]: value });
    });
  };

  return (
    <div className="settings-section">
      <SettingCard desc="When a connection is established, automatically open the browser view and browse the root node. Disable to stay on the servers list after connecting.">
        <label className="setting-label setting-row">
          <input type="checkbox" checked={autoBrowse} onChange={(e) => setAutoBrowse(e.target.checked)} />
          <span className="setting-label-text">Auto browse on connect</span>
        </label>
      </SettingCard>

      <SettingCard
        title="Connection"
        desc="How long to wait for a connection to establish, for individual requests (browse / read), and the session lifetime reported to the server. Retries is how many times a failed connect is retried before giving up (0 = never). Values apply to new connections."
      >
        {settings ? (
          <div className="setting-grid">
            {connectionFields.map((f) => (
              <SettingNumberField
                key={f.field}
                label={f.label}
                value={settings[f.field]}
                min={f.min}
                max={f.max}
                unit={f.unit}
                onCommit={(v) => commit(f.field, v)}
              />
            ))}
          </div>
        ) : (
          <SettingsPending error={settingsError} />
        )}
      </SettingCard>

      <SettingCard
        title="Monitoring"
        desc="How live values for watched nodes are obtained. Subscription: the server pushes data changes. Polling: all watched nodes are read in one batched request every poll interval — useful with servers that handle subscriptions poorly. Changes apply immediately to connected servers."
      >
        {settings ? (
          <div className="setting-grid">
            <SettingSelectField
              label="Monitor mode"
              value={settings.monitor_mode}
              options={monitorModeOptions}
              onCommit={(v) => commit("monitor_mode", v)}
            />
            <SettingNumberField
              label={pollIntervalField.label}
              value={settings.poll_interval_ms}
              min={pollIntervalField.min}
              max={pollIntervalField.max}
              unit={pollIntervalField.unit}
              disabled={settings.monitor_mode !== "polling"}
              onCommit={(v) => commit("poll_interval_ms", v)}
            />
          </div>
        ) : (
          <SettingsPending error={settingsError} />
        )}
      </SettingCard>

      <SettingCard desc="Changes the accent used for highlights, buttons, focus rings and active states. The neutral background and text stay the same.">
        <div className="setting-row">
          <span className="setting-label-text">Accent color</span>
          <div className="accent-swatches" role="group" aria-label="accent color">
            {accentPalette.map((entry) => (
              <button
                key={entry.id}
                type="button"
                className={entry.id === accent ? "accent-swatch active" : "accent-swatch"}
                style={{ background: entry.color }}
                title={entry.label}
                aria-label={`accent color: ${entry.label}`}
                aria-pressed={entry.id === accent}
                onClick={() => setAccent(entry.id)}
              />
            ))}
          </div>
        </div>
      </SettingCard>
    </div>
  );
}

function AboutTab({ info }: { info: AppInfo | null }) {
  const openLink = useAppStore((s) => s.openLink);
  const site = new URL(MAKER_SITE);
  return (
    <div className="about-block">
      <div className="about-name">
        <span className="about-accent">Quill</span> Marden
      </div>
      <div className="about-tagline">OPC UA address-space marden</div>
      <p className="about-desc">
        An OPC UA browser for when the documentation gave up: find the server, walk the node tree, check node URLs,
        attributes and values — then keep your favorite nodes updating live as monitored variables. Your tags will
        still lie. At least now you can watch them do it.
      </p>
      <dl className="about-list">
        <AboutRow label="Version" value={info ? shortVersion(info.version) : "…"} />
        <AboutRow label="Commit" value={info ? info.commit : "…"} />
        <AboutRow label="Identifier" value={info ? info.identifier : "…"} />
        <AboutRow label="Warranty" value="void if inspected, repaired, or believed in" />
      </dl>
      <div className="about-footer">
        <div className="about-footer-quip">If it isn&apos;t broken, you didn&apos;t try enough.</div>
        <div className="about-footer-copy">Any resemblance to your factory is a bug, not a feature.</div>
        <div className="about-footer-meta">
          <button
            type="button"
            className="about-footer-link"
            title={MAKER_SITE}
            onClick={() => openLink(MAKER_SITE)}
          >
            {site.hostname}
          </button>
          <span>system status: vorland · uptime: 0.0% (by design)</span>
        </div>
      </div>
    </div>
  );
}

export interface SettingsDialogProps {
  initialTab?: SettingsTab;
  onClose(): void;
}

/** The preferences, connection settings and build information, in tabs. */
export function SettingsDialog({ initialTab = "general", onClose }: SettingsDialogProps) {
  const [tab, setTab] = useState<SettingsTab>(
    settingsTabs.some((t) => t.id === initialTab) ? initialTab : "general",
  );
  const [info, setInfo] = useState<AppInfo | null>(null);
  const commands = useAppStore((s) => s.commands);

  useEffect(() => {
    let open = true;
    commands.getAppInfo().then(
      (reply) => open && setInfo(reply),
      () => {},
    );
    return () => {
      open = false;
    };
  }, [commands]);

  const label = settingsTabs.find((t) => t.id === tab)?.label ?? "";

  return (
    <DialogFrame
      label="Settings"
      overlayClassName="modal-overlay settings-overlay"
      className={tab === "about" ? "settings-modal settings-modal--about" : "settings-modal"}
    >
      <nav className="settings-nav">
        <div className="settings-nav-title">Settings</div>
        {settingsTabs.map((t) => (
          <button
            key={t.id}
            type="button"
            className={t.id === tab ? "settings-nav-item active" : "settings-nav-item"}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </nav>
      <div className="settings-content">
        <div className="settings-content-head">
          <div className="settings-content-title">{label}</div>
          <button type="button" className="modal-close" aria-label="close" title="close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="settings-body">
          {tab === "about" ? <AboutTab info={info} /> : tab === "updates" ? <UpdatesPanel buildInfo={info} /> : <GeneralTab />}
        </div>
      </div>
      <DialogResizeGrip selector=".settings-modal" minW={440} minH={280} persistKey={SETTINGS_DIALOG_SIZE_KEY} />
    </DialogFrame>
  );
}
