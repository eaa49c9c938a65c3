import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { FileText, X } from "lucide-react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { openUrl } from "../bindings/commands";
import { uiLog } from "../bindings/log";
import { ActionButton } from "./controls";
import { useModalFocus } from "./useModalFocus";
import "./document-viewer.css";

export type DocumentFormat = "markdown" | "plain";

interface DocumentViewerProps {
  open: boolean;
  title: string;
  content: string;
  format: DocumentFormat;
  onClose: () => void;
}

// The addresses a document's link may open in the system's browser; anything else (javascript:,
// file:, a relative path) is no link.
const OPENABLE_SCHEMES = new Set(["http:", "https:", "mailto:"]);

export function openableAddress(href: string | undefined): string | null {
  if (!href) return null;
  try {
    return OPENABLE_SCHEMES.has(new URL(href).protocol) ? href : null;
  } catch {
    return null;
  }
}

function DocumentLink({ href, children }: { href?: string; children?: ReactNode }) {
  const address = openableAddress(href);
  const open = () => {
    if (address === null) return;
    openUrl(address).catch((error: unknown) => uiLog.warn("Failed to open link:", error));
  };
  return (
    <button type="button" className="document-viewer__link" title={address ?? undefined} onClick={open}>
      {children}
    </button>
  );
}

// Links become buttons that open the browser; images are never fetched (the text is local, and
// the page may load nothing from elsewhere), their description stands in for them.
const markdownComponents: Components = {
  a: ({ href, children }) => <DocumentLink href={href}>{children}</DocumentLink>,
  img: ({ alt }) => <span className="document-viewer__image-text">{alt}</span>,
};

// A modal dialog with one long text: Markdown (tables and the other GitHub extensions, never raw
// HTML) or preformatted plain text.
export function DocumentViewerDialog({ open, ...rest }: DocumentViewerProps) {
  if (!open) return null;
  return <OpenViewer {...rest} />;
}

function OpenViewer({ title, content, format, onClose }: Omit<DocumentViewerProps, "open">) {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);

  // Drawn first in its initial look, then moved to its final look on the next frame.
  useEffect(() => {
    const frame = requestAnimationFrame(() => setShown(true));
    return () => cancelAnimationFrame(frame);
  }, []);

  // The text takes the focus, so the keys scroll it at once; Escape closes the viewer.
  const panel = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  useModalFocus(panel, { initialFocus: body, onEscape: onClose });

  return (
    <div className={`document-viewer${shown ? " document-viewer--shown" : ""}`} onClick={onClose}>
      <div
        ref={panel}
        className="document-viewer__panel"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="document-viewer__header">
          <div className="document-viewer__tile" aria-hidden="true">
            <FileText size={18} />
          </div>
          <div className="document-viewer__heading">
            <h2 className="document-viewer__title">{title}</h2>
            <p className="document-viewer__subtitle">
              {format === "markdown" ? t("common.thirdPartyLicensesDesc") : t("common.eulaDesc")}
            </p>
          </div>
          <button type="button" className="document-viewer__close" aria-label={t("common.close")} onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="document-viewer__line" />
        <div ref={body} className="document-viewer__body" tabIndex={0} data-testid="document-text">
          {format === "plain" ? (
            <pre className="document-viewer__plain">{content}</pre>
          ) : (
            <div className="document-viewer__markdown">
              <Markdown remarkPlugins={[remarkGfm]} skipHtml components={markdownComponents}>
                {content}
              </Markdown>
            </div>
          )}
        </div>
        <div className="document-viewer__line" />
        <div className="document-viewer__footer">
          <ActionButton variant="primary" onClick={onClose}>
            {t("common.close")}
          </ActionButton>
        </div>
      </div>
    </div>
  );
}
