import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConnectionInfo, EndpointRecord } from "../../api/types";
import {
  installFakeBackend,
  sampleConnection,
  sampleEndpoint,
  sampleServer,
  scenarioCommands,
  UNREACHABLE_TEXT,
  type FakeBackend,
  type FakeScenario,
} from "../../test/fakeBackend";
import { flush, renderWithStores } from "../../test/renderWithStores";
import { ConnectionDialog } from "./ConnectionDialog";

// each case walks a whole flow through many replies; on a loaded machine that outlasts the default 5 s
vi.setConfig({ testTimeout: 20_000 });

let backend: FakeBackend;
let onClose: ReturnType<typeof vi.fn<(id?: string) => void>>;

beforeEach(() => {
  onClose = vi.fn<(id?: string) => void>();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  backend?.uninstall();
});

const NONE = "http://opcfoundation.org/UA/SecurityPolicy#None";
const RSA = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
const DISCOVERY = "opc.tcp://10.0.0.5:4840/";
const plant = sampleServer({ application_uri: "urn:plant", application_name: "Plant Server", discovery_urls: [DISCOVERY, "opc.tcp://plant:4840/"] });
const bare = sampleServer({ application_uri: "urn:bare", application_name: "Bare", discovery_urls: [] });
const open = sampleEndpoint({ endpoint_url: "opc.tcp://plant:4840/", security_policy: NONE, security_mode: "None", server: plant });
const secured = sampleEndpoint({ endpoint_url: "opc.tcp://plant:4841/", security_policy: RSA, security_mode: "SignAndEncrypt", server: plant });

const scenario: FakeScenario = {
  openHosts: ["10.0.0.5", "10.0.0.9"],
  servers: { [DISCOVERY]: [plant, bare], "opc.tcp://10.0.0.9:4841/": [bare] },
  endpoints: { [DISCOVERY]: [open, secured], "urn:bare": [] },
};

function show(editTarget?: ConnectionInfo, more: FakeScenario = {}) {
  backend = installFakeBackend(scenarioCommands({ ...scenario, connections: editTarget ? [editTarget] : [], ...more }));
  return renderWithStores(<ConnectionDialog editTarget={editTarget} onClose={onClose} />);
}

const input = (placeholder: string) => screen.getByPlaceholderText(placeholder) as HTMLInputElement;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const errorLine = () => document.querySelector(".modal-body > .red")?.textContent ?? null;
const fieldLabels = () => [...document.querySelectorAll(".modal-body .field > label, .modal-body .field > .label")].map((l) => l.textContent);
const listed = (label: string) =>
  [...document.querySelectorAll(".field")]
    .find((f) => f.firstElementChild?.textContent?.startsWith(label))
    ?.querySelectorAll(".result-item") ?? [];
const listedText = (label: string) => [...listed(label)].map((item) => item.textContent);

async function findAndPickServer(server = "Plant Server") {
  fireEvent.change(input("opc.tcp://host:4840/"), { target: { value: `  ${DISCOVERY} ` } });
  fireEvent.keyDown(input("opc.tcp://host:4840/"), { key: "Enter" });
  fireEvent.click(await screen.findByText(server));
}

async function pickEndpoint(endpoint: EndpointRecord) {
  fireEvent.click(await screen.findByText(`${endpoint.security_policy} / ${endpoint.security_mode}`));
}

describe("a new connection", () => {
  it("finds servers, fetches endpoints, picks a secured one and saves through connect", async () => {
    show();
    expect(document.querySelector(".modal-title")?.textContent).toBe("new connection");
    expect(input("opc.tcp://host:4840/").value).toBe("opc.tcp://");
    expect(button("save").disabled).toBe(true);
    await findAndPickServer();
    expect(backend.callsOf("find_servers")).toEqual([{ url: DISCOVERY }]);
    expect(listedText("discovered servers · 2")).toEqual([
      `Plant Server${DISCOVERY}, opc.tcp://plant:4840/`,
      "Bareurn:bare",
    ]);
    expect(listed("discovered servers")[0]!.className).toBe("result-item selected");
    await waitFor(() => expect(listedText("endpoints · 2")).toEqual([`${NONE} / Noneopc.tcp://plant:4840/`, `${RSA} / SignAndEncryptopc.tcp://plant:4841/`]));
    expect(backend.callsOf("get_endpoints")).toEqual([{ url: DISCOVERY }]);
    // nothing is picked for the user
    expect(button("save").disabled).toBe(true);
    expect(screen.queryByPlaceholderText("(anonymous)")).toBeNull();
    await pickEndpoint(secured);
    const password = input("(none)");
    expect([password.type, password.autocomplete]).toEqual(["password", "off"]);
    fireEvent.change(input("My Server"), { target: { value: " boiler " } });
    fireEvent.change(input("(anonymous)"), { target: { value: " operator " } });
    fireEvent.change(password, { target: { value: " s3cret " } });
    fireEvent.click(button("save"));
    await waitFor(() => expect(onClose).toHaveBeenCalledWith("c1"));
    expect(backend.callsOf("connect")).toEqual([
      { name: "boiler", url: secured.endpoint_url, endpointUrl: secured.endpoint_url, securityPolicy: RSA, username: " operator ", password: " s3cret ", securityMode: "SignAndEncrypt" },
    ]);
  });

  it.each<[string, string, EndpointRecord, string]>([
    ["a blank name takes the picked endpoint's server name", "  ", open, "Plant Server"],
    ["a blank name without a server name takes the endpoint URL", "", { ...open, server: { ...plant, application_name: "" } }, open.endpoint_url],
  ])("%s", async (_name, typed, endpoint, saved) => {
    show(undefined, { endpoints: { [DISCOVERY]: [endpoint] } });
    await findAndPickServer();
    await pickEndpoint(endpoint);
    fireEvent.change(input("My Server"), { target: { value: typed } });
    fireEvent.click(button("save"));
    await waitFor(() => expect(backend.callsOf("connect")).toHaveLength(1));
    expect((backend.callsOf("connect")[0] as { name: string }).name).toBe(saved);
  });

  it("hides the credentials and sends them empty after switching to an endpoint without security", async () => {
    show();
    await findAndPickServer();
    await pickEndpoint(secured);
    fireEvent.change(input("(anonymous)"), { target: { value: "operator" } });
    fireEvent.change(input("(none)"), { target: { value: "s3cret" } });
    await pickEndpoint(open);
    expect(screen.queryByPlaceholderText("(anonymous)")).toBeNull();
    fireEvent.click(button("save"));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(backend.callsOf("connect")[0]).toMatchObject({ username: "", password: "" });
  });

  it("keeps every field after a failed save, shows the failure and never logs the password", async () => {
    show(undefined, { failures: { connect: "could not connect to server (timed out or connection refused)" } });
    await findAndPickServer();
    await pickEndpoint(secured);
    fireEvent.change(input("(anonymous)"), { target: { value: "operator" } });
    fireEvent.change(input("(none)"), { target: { value: "hunter2-secret" } });
    fireEvent.click(button("save"));
    await waitFor(() => expect(errorLine()).toBe("✗ could not connect to server (timed out or connection refused)"));
    expect([button("save").disabled, button("save").textContent, input("(none)").value]).toEqual([false, "✓", "hunter2-secret"]);
    expect(onClose).not.toHaveBeenCalled();
    const logged = [console.error, console.warn, console.log].flatMap((f) => vi.mocked(f).mock.calls.flat().map(String));
    expect(logged.filter((text) => text.includes("hunter2"))).toEqual([]);
  });

  it("renders server-supplied texts as text", async () => {
    const hostile = "<img src=x onerror=alert(1)>";
    const server = { ...plant, application_name: hostile, discovery_urls: [DISCOVERY] };
    show(undefined, {
      openHosts: [hostile],
      servers: { [DISCOVERY]: [server] },
      endpoints: { [DISCOVERY]: [{ ...open, endpoint_url: hostile, security_policy: hostile, server }] },
    });
    fireEvent.click(button("scan network"));
    await waitFor(() => expect(listedText("open hosts")).toHaveLength(1));
    fireEvent.change(input("opc.tcp://host:4840/"), { target: { value: DISCOVERY } });
    fireEvent.click(button("find servers"));
    await waitFor(() => expect(listed("discovered servers")).toHaveLength(1));
    fireEvent.click(listed("discovered servers")[0]!);
    await screen.findByText(`${hostile} / None`);
    expect(listedText("discovered servers")).toEqual([`${hostile}${DISCOVERY}`]);
    expect(listedText("endpoints")).toEqual([`${hostile} / None${hostile}`]);
    expect(document.querySelector("img")).toBeNull();
  });

  it("blocks searches and scans while saving, and closes with no id from both close buttons, never disabled", async () => {
    show();
    await findAndPickServer();
    await pickEndpoint(open);
    const held = backend.hold("connect");
    fireEvent.click(button("save"));
    expect([button("save").disabled, button("scan network").disabled, button("find servers").disabled]).toEqual([true, true, true]);
    // nor does Enter start a search or a scan while the save runs
    fireEvent.keyDown(input("opc.tcp://host:4840/"), { key: "Enter" });
    fireEvent.keyDown(input("4840"), { key: "Enter" });
    expect([backend.callsOf("find_servers").length, backend.callsOf("scan_network").length]).toEqual([1, 0]);
    fireEvent.click(button("close"));
    fireEvent.click(button("cancel"));
    expect(onClose.mock.calls).toEqual([[], []]);
    await act(async () => held.release());
  });
});

describe("editing", () => {
  const stored = (fields: Partial<ConnectionInfo> = {}) =>
    sampleConnection({
      id: "c7",
      name: "press",
      url: "opc.tcp://press:4840/",
      endpoint_url: "opc.tcp://press:4843/",
      security_policy: RSA,
      security_mode: "",
      username: "operator",
      has_password: true,
      ...fields,
    });

  it("shows the saved endpoint and saves it unchanged, with the stored mode even when empty", async () => {
    show(stored());
    expect(document.querySelector(".modal-title")?.textContent).toBe("edit connection");
    expect([input("My Server").value, input("opc.tcp://host:4840/").value]).toEqual(["press", "opc.tcp://press:4840/"]);
    expect(listedText("saved endpoint")).toEqual([`${RSA} / Signopc.tcp://press:4843/ — re-fetch to change`]);
    expect(input("(anonymous)").value).toBe("operator");
    expect(input("••••• (keep current)").value).toBe("");
    fireEvent.change(input("My Server"), { target: { value: "" } });
    fireEvent.click(button("save"));
    await waitFor(() => expect(onClose).toHaveBeenCalledWith("c7"));
    expect(backend.callsOf("update_connection")).toEqual([
      {
        connId: "c7",
        name: "opc.tcp://press:4843/",
        url: "opc.tcp://press:4843/",
        endpointUrl: "opc.tcp://press:4843/",
        securityPolicy: RSA,
        securityMode: "",
        username: "operator",
        password: "",
      },
    ]);
  });

  it("sends the picked endpoint's mode and its URL as both url and endpointUrl; the saved endpoint then hides", async () => {
    show(stored({ url: DISCOVERY }));
    fireEvent.click(button("find servers"));
    fireEvent.click(await screen.findByText("Plant Server"));
    await pickEndpoint(secured);
    expect(listed("saved endpoint")).toHaveLength(0);
    fireEvent.click(button("save"));
    await waitFor(() => expect(onClose).toHaveBeenCalledWith("c7"));
    expect(backend.callsOf("update_connection")[0]).toMatchObject({
      name: "press",
      url: secured.endpoint_url,
      endpointUrl: secured.endpoint_url,
      securityMode: "SignAndEncrypt",
    });
  });

  it.each<[string, Partial<ConnectionInfo>, boolean, string | null]>([
    ["no stored endpoint URL: nothing saved, no saving", { endpoint_url: "" }, true, null],
    ["an empty mode with the None policy: no credentials", { security_policy: NONE }, false, null],
    ["no stored password", { has_password: false }, false, "(none)"],
  ])("%s", (_name, fields, saveDisabled, passwordPlaceholder) => {
    show(stored(fields));
    expect(button("save").disabled).toBe(saveDisabled);
    expect(document.querySelector<HTMLInputElement>("input[type=password]")?.placeholder ?? null).toBe(passwordPlaceholder);
  });
});

describe("scan", () => {
  it.each(["0", "65536", "abc", "", "4840abc"])("refuses the port text %j and changes nothing else", async (text) => {
    show();
    fireEvent.click(button("scan network"));
    await screen.findByText("10.0.0.5");
    fireEvent.change(input("4840"), { target: { value: text } });
    fireEvent.keyDown(input("4840"), { key: "Enter" });
    expect(errorLine()).toBe("✗ invalid port");
    expect(backend.callsOf("scan_network")).toEqual([{ port: 4840 }]);
    expect(listed("open hosts")).toHaveLength(2);
    // nor does a picked host build its URL from that text (an empty text picks the default port)
    if (text !== "") {
      fireEvent.click(screen.getByText("10.0.0.5"));
      expect(backend.callsOf("find_servers")).toHaveLength(0);
      expect(input("opc.tcp://host:4840/").value).toBe("opc.tcp://");
    }
  });

  it("lists the open hosts; a picked host searches servers on the port as it now stands", async () => {
    show();
    fireEvent.change(input("4840"), { target: { value: " 4841 " } });
    fireEvent.keyDown(input("4840"), { key: "Enter" });
    expect(button("scan network").disabled).toBe(true);
    await screen.findByText("10.0.0.9");
    expect(backend.callsOf("scan_network")).toEqual([{ port: 4841 }]);
    expect(listedText("open hosts · 2")).toEqual(["10.0.0.5port  4841  open — click to connect", "10.0.0.9port  4841  open — click to connect"]);
    fireEvent.change(input("4840"), { target: { value: "4841" } });
    fireEvent.click(screen.getByText("10.0.0.9"));
    expect(input("opc.tcp://host:4840/").value).toBe("opc.tcp://10.0.0.9:4841/");
    expect(listed("open hosts")).toHaveLength(0);
    await screen.findByText("Bare");
    expect(backend.callsOf("find_servers")).toEqual([{ url: "opc.tcp://10.0.0.9:4841/" }]);
  });

  it("picks a host with the default port while the port text is empty", async () => {
    show();
    fireEvent.click(button("scan network"));
    await screen.findByText("10.0.0.5");
    fireEvent.change(input("4840"), { target: { value: "" } });
    fireEvent.click(screen.getByText("10.0.0.5"));
    expect(input("opc.tcp://host:4840/").value).toBe(DISCOVERY);
  });

  it.each<[string, FakeScenario, string]>([
    ["no host found", { openHosts: [] }, "✗ no hosts with port 4841 open on local network"],
    ["a failing scan", { failures: { scan_network: "could not determine local IPv4 address" } }, "✗ could not determine local IPv4 address"],
  ])("%s shows its text", async (_name, more, text) => {
    show(undefined, more);
    fireEvent.change(input("4840"), { target: { value: " 04841" } });
    fireEvent.click(button("scan network"));
    await waitFor(() => expect(errorLine()).toBe(text));
    expect(button("scan network").disabled).toBe(false);
  });
});

describe("server search and endpoint requests", () => {
  it.each<[string, FakeScenario, string]>([
    ["an empty server list", { servers: { [DISCOVERY]: [] } }, "✗ discovery server returned no servers"],
    ["a failing search", { servers: {} }, `✗ ${UNREACHABLE_TEXT}`],
  ])("%s shows its text", async (_name, more, text) => {
    show(undefined, more);
    fireEvent.change(input("opc.tcp://host:4840/"), { target: { value: DISCOVERY } });
    fireEvent.click(button("find servers"));
    await waitFor(() => expect(errorLine()).toBe(text));
  });

  it("keeps the servers listed when a later search fails", async () => {
    show();
    await findAndPickServer();
    backend.script("find_servers", { err: "BadTimeout: no answer" });
    fireEvent.click(button("find servers"));
    await waitFor(() => expect(errorLine()).toBe("✗ BadTimeout: no answer"));
    expect(listedText("discovered servers")).toHaveLength(2);
  });

  it("fetches the endpoints of a server without discovery URLs at its application URI", async () => {
    show();
    await findAndPickServer("Bare");
    await waitFor(() => expect(errorLine()).toBe("✗ no endpoints advertised by server"));
    expect(backend.callsOf("get_endpoints")).toEqual([{ url: "urn:bare" }]);
    expect(input("opc.tcp://host:4840/").value).toBe("urn:bare");
  });

  it("applies only the newest endpoint request: a stale success and a stale failure are dropped", async () => {
    show();
    const first = backend.hold("get_endpoints");
    const second = backend.hold("get_endpoints");
    const third = backend.hold("get_endpoints");
    await findAndPickServer();
    fireEvent.click(screen.getByText("Bare"));
    fireEvent.click(screen.getByText("Plant Server"));
    await third.arrived;
    await act(async () => {
      third.release([secured]);
      await flush();
    });
    await act(async () => {
      first.release([open]);
      second.fail("BadTimeout: late");
      await flush();
    });
    expect(listedText("endpoints · 1")).toEqual([`${RSA} / SignAndEncryptopc.tcp://plant:4841/`]);
    expect(errorLine()).toBeNull();
  });

  it("drops a late endpoint reply after the url was typed over, showing no list and no spinner", async () => {
    show();
    const held = backend.hold("get_endpoints");
    await findAndPickServer();
    expect(document.querySelector(".braille-label")?.textContent).toBe("resolving endpoints");
    fireEvent.change(input("opc.tcp://host:4840/"), { target: { value: "opc.tcp://elsewhere:4840/" } });
    expect(document.querySelector(".braille-label")).toBeNull();
    expect(listed("discovered servers")).toHaveLength(0);
    await act(async () => {
      held.release();
      await flush();
    });
    expect(fieldLabels()).toEqual(["name", "scan", "server / discovery url"]);
  });

  it("applies a server search reply even after the url was edited", async () => {
    show();
    const held = backend.hold("find_servers");
    fireEvent.change(input("opc.tcp://host:4840/"), { target: { value: DISCOVERY } });
    fireEvent.keyDown(input("opc.tcp://host:4840/"), { key: "Enter" });
    expect(button("find servers").disabled).toBe(true);
    fireEvent.change(input("opc.tcp://host:4840/"), { target: { value: "opc.tcp://elsewhere:4840/" } });
    await act(async () => {
      held.release();
      await flush();
    });
    expect(listedText("discovered servers · 2")).toHaveLength(2);
    expect(button("find servers").disabled).toBe(false);
  });
});
