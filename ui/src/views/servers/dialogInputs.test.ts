import { describe, expect, it } from "vitest";
import { sampleConnection } from "../../test/fakeBackend";
import { isNoneSecurity, savedEndpointOf } from "./endpoints";
import { parsePort } from "./portText";

describe("parsePort", () => {
  it.each<[string, number | null]>([
    ["4840", 4840],
    [" 48010 ", 48010],
    ["1", 1],
    ["65535", 65535],
    ["0", null],
    ["65536", null],
    ["", null],
    ["   ", null],
    ["abc", null],
    ["4840abc", null],
    ["+4840", null],
    ["-1", null],
    ["48.4", null],
    ["1e3", null],
  ])("%j gives %j", (text, port) => expect(parsePort(text)).toBe(port));
});

describe("the saved endpoint of an edited connection", () => {
  const stored = (security_policy: string, security_mode: string, endpoint_url = "opc.tcp://plc:4840/") =>
    savedEndpointOf(sampleConnection({ id: "c1", security_policy, security_mode, endpoint_url }));

  it.each<[string, string, string | null]>([
    ["http://opcfoundation.org/UA/SecurityPolicy#None", "", "None"],
    ["None", "", "None"],
    ["http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", "", "Sign"],
    ["http://opcfoundation.org/UA/SecurityPolicy#NoneSuch", "", "Sign"],
    ["http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", "SignAndEncrypt", "SignAndEncrypt"],
    ["http://opcfoundation.org/UA/SecurityPolicy#None", "Sign", "Sign"],
  ])("policy %s with stored mode %j is taken as %s", (policy, mode, expected) => {
    expect(stored(policy, mode)?.security_mode).toBe(expected);
  });

  it("is none for a new connection and for one stored without an endpoint URL", () => {
    expect(savedEndpointOf(undefined)).toBeNull();
    expect(stored("None", "None", "")).toBeNull();
  });

  it("tells the None policy by its name or its URI's fragment only", () => {
    expect(["None", "x#None", "none", "None#x", "#None "].map(isNoneSecurity)).toEqual([true, true, false, false, false]);
  });
});
