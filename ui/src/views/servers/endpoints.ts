// The endpoint a connection is saved with: one picked from a fetched list, or
// the one stored with the connection being edited.

import type { ConnectionInfo } from "../../api/types";

export interface ChosenEndpoint {
  endpoint_url: string;
  security_policy: string;
  security_mode: string;
}

/** get_endpoints gives the policy as its URI, stored connections may hold the short name. */
export function isNoneSecurity(policy: string): boolean {
  return policy === "None" || policy.endsWith("#None");
}

/**
 * The stored endpoint of an edited connection, none without a stored endpoint
 * URL. A connection stored without a mode is taken as "None" when its policy
 * is None, else as "Sign".
 */
export function savedEndpointOf(target: ConnectionInfo | undefined): ChosenEndpoint | null {
  if (!target || target.endpoint_url === "") return null;
  const fallbackMode = isNoneSecurity(target.security_policy) ? "None" : "Sign";
  return {
    endpoint_url: target.endpoint_url,
    security_policy: target.security_policy,
    security_mode: target.security_mode === "" ? fallbackMode : target.security_mode,
  };
}
