import { useEffect, useState } from "react";
import { commands } from "../bindings/commands";

// The widget route is exactly "#/widget"; every other hash is the settings window.
export function isWidgetRoute(hash: string): boolean {
  return hash === "#/widget";
}

function VersionLine() {
  const [version, setVersion] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let active = true;
    commands
      .getAppVersion()
      .then((result) => {
        if (!active) return;
        if (result.status === "ok") setVersion(result.data);
        else setError(String(result.error));
      })
      .catch((failure: unknown) => {
        if (active) setError(String(failure));
      });
    return () => {
      active = false;
    };
  }, []);

  if (error !== null) {
    return (
      <p className="version version--error" role="alert">
        {error}
      </p>
    );
  }
  return (
    <p className="version" data-testid="app-version">
      {version === null ? "…" : `v${version}`}
    </p>
  );
}

export function AppRoot() {
  if (isWidgetRoute(window.location.hash)) {
    return <div className="widget" data-testid="widget-root" />;
  }
  return (
    <main className="settings">
      <h1 className="settings__title">Tamberly</h1>
      <VersionLine />
    </main>
  );
}
