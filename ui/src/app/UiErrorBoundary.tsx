import { Component, type ErrorInfo, type ReactNode } from "react";
import { uiLog } from "../bindings/log";
import "./error-fallback.css";

interface Props {
  fallback?: ReactNode;
  children?: ReactNode;
}

interface State {
  hasError: boolean;
}

// The last line of defence: a render error anywhere below replaces the whole page with a plain
// screen whose only action reloads the page. Its texts are fixed English on purpose: the text
// tables may be what failed.
export class UiErrorBoundary extends Component<Props, State> {
  state: State = { hasError: false };

  static getDerivedStateFromError(): State {
    return { hasError: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    uiLog.error("Uncaught error in component tree:", error, info.componentStack);
  }

  render(): ReactNode {
    if (!this.state.hasError) return this.props.children;
    if (this.props.fallback !== undefined) return this.props.fallback;
    return (
      <div className="error-fallback" role="alert">
        <div className="error-fallback__box">
          <p className="error-fallback__message">An unexpected error occurred.</p>
          <button type="button" className="error-fallback__reload" onClick={() => window.location.reload()}>
            Reload
          </button>
        </div>
      </div>
    );
  }
}
