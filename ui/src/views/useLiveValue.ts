// The live value of one node of one connection, for a table row that shows it.

import { useCallback } from "react";
import type { JsonValue } from "../api/types";
import { liveValueKey, type AppState } from "../store/appStore";
import { useStore } from "../store/createStore";
import { shallowEqual } from "../store/equality";
import { useAppStoreApi } from "../store/StoresContext";
import { useViewVisible } from "./ViewVisibility";

export interface LiveValue {
  /** the last value a "data-change" event carried; undefined when none arrived yet */
  value: JsonValue | undefined;
  /** when that event arrived, ms since 1970; undefined when none arrived yet */
  changeTime: number | undefined;
}

/**
 * The caller is drawn again only when this node's value arrives again, not
 * for other nodes' values. While the view around it is hidden the caller
 * keeps what it showed and is not drawn for new values at all; once the view
 * is shown again it shows the latest value.
 */
export function useLiveValue(connectionId: string, nodeId: string): LiveValue {
  const key = liveValueKey(connectionId, nodeId);
  const select = useCallback(
    (s: AppState): LiveValue => ({ value: s.monitoredValues.get(key), changeTime: s.changeTimes.get(key) }),
    [key],
  );
  return useStore(useAppStoreApi(), select, shallowEqual, !useViewVisible());
}
