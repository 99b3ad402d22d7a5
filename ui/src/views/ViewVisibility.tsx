// Tells a view whether it is shown. The frame keeps every view mounted and
// hides all but one, so a view's state survives switching; hidden views use
// this to skip drawing live values nobody can see.

import { createContext, useContext, type ReactNode } from "react";

const ViewVisibleContext = createContext(true);

export function ViewVisibility({ visible, children }: { visible: boolean; children: ReactNode }) {
  return <ViewVisibleContext.Provider value={visible}>{children}</ViewVisibleContext.Provider>;
}

/** Whether the view around the caller is shown; true outside any view. */
export function useViewVisible(): boolean {
  return useContext(ViewVisibleContext);
}
