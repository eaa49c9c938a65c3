import type { ReactNode } from "react";
import { AlertTriangle, Info } from "lucide-react";
import "./blocks.css";

// The outer column of every settings page.
export function PageFrame({ children }: { children?: ReactNode }) {
  return <div className="page-frame">{children}</div>;
}

export function PageHeader({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <div className="page-header">
      <h1 className="page-header__title">{title}</h1>
      <p className="page-header__subtitle">{subtitle}</p>
    </div>
  );
}

export function SectionHeader({ children }: { children?: ReactNode }) {
  return <h3 className="section-header">{children}</h3>;
}

export function SectionDivider() {
  return <hr className="section-divider" />;
}

export function RowDivider() {
  return <hr className="row-divider" />;
}

// The rows of one settings group, 24 px apart.
export function SettingGroup({ children }: { children?: ReactNode }) {
  return <div className="setting-group">{children}</div>;
}

export function SettingRow({ label, children }: { label: ReactNode; children?: ReactNode }) {
  return (
    <div className="setting-row">
      <div className="setting-row__label">{label}</div>
      <div className="setting-row__control">{children}</div>
    </div>
  );
}

export type StatusTone = "info" | "warning";

export function StatusNotice({ tone, children }: { tone: StatusTone; children?: ReactNode }) {
  const Icon = tone === "warning" ? AlertTriangle : Info;
  return (
    <div className={`status-notice status-notice--${tone}`} role="status">
      <Icon size={16} className="status-notice__icon" aria-hidden="true" />
      <p className="status-notice__text">{children}</p>
    </div>
  );
}

// Why the core refused what the user entered, under the field that holds it; read out at once.
export function FieldError({ id, children }: { id?: string; children?: ReactNode }) {
  return (
    <p className="field-error" role="alert" id={id}>
      {children}
    </p>
  );
}
