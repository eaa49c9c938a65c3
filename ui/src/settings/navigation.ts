// How a page sends the user to another page of the settings window (a notice that points to the
// switch it depends on); the window provides the page change, and outside it nothing happens.
import { createContext, useContext } from "react";

export const SettingsNavigation = createContext<(tabId: string) => void>(() => {});

export function useOpenSettingsTab(): (tabId: string) => void {
  return useContext(SettingsNavigation);
}
