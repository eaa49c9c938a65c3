import { lazy, Suspense } from "react";
import { WidgetWindow } from "../widget/WidgetWindow";

export type Route = "widget" | "settings";

// The route is the location hash, fixed for the life of the page: exactly "#/widget" is the widget
// window, everything else the settings window.
export function routeOf(hash: string): Route {
  return hash === "#/widget" ? "widget" : "settings";
}

// Fetched when the settings route first renders: the widget's page loads none of it.
const SettingsRoute = lazy(() => import("./SettingsRoute"));

export function AppRoot() {
  return routeOf(window.location.hash) === "widget" ? (
    <WidgetWindow />
  ) : (
    <Suspense fallback={null}>
      <SettingsRoute />
    </Suspense>
  );
}
