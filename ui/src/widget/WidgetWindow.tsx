import { useEffect } from "react";

// The widget window's page: a transparent document that holds only the widget bar.
export function WidgetWindow() {
  useEffect(() => {
    document.documentElement.classList.add("widget-window");
  }, []);
  return <div className="widget-root" data-testid="widget-root" />;
}
