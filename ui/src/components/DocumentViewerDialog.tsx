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

export type DocumentPart = { kind: "markdown"; text: string } | { kind: "fenced"; language: string; text: string };

// The document cut at its top-level fenced code blocks, which are shown as they are, without the
// Markdown parser: the open-source notices hold every licence text in such a block, hundreds of
// kilobytes that the parser took seconds to go through. A block opens with a line of three or more
// backticks or tildes (an info word may follow) and closes with a line of at least as many of the
// same mark; one left open runs to the end, as in CommonMark. Everything else stays Markdown.
export function documentParts(content: string): DocumentPart[] {
  const parts: DocumentPart[] = [];
  let markdown: string[] = [];
  let fence: { mark: string; language: string; lines: string[] } | null = null;
  const flushMarkdown = () => {
    if (markdown.length > 0) parts.push({ kind: "markdown", text: markdown.join("\n") });
    markdown = [];
  };
  for (const line of content.split("\n")) {
    if (fence) {
      const closing = /^(`{3,}|~{3,})[ \t]*$/.exec(line);
      if (closing && closing[1][0] === fence.mark[0] && closing[1].length >= fence.mark.length) {
        parts.push({ kind: "fenced", language: fence.language, text: fence.lines.join("\n") });
        fence = null;
      } else {
        fence.lines.push(line);
      }
      continue;
    }
    // A backtick fence's info text holds no backtick (such a line is inline code).
    const opening = /^(`{3,}|~{3,})(.*)$/.exec(line);
    if (opening && !(opening[1][0] === "`" && opening[2].includes("`"))) {
      flushMarkdown();
      fence = { mark: opening[1], language: opening[2].trim().split(/\s+/)[0], lines: [] };
    } else {
      markdown.push(line);
    }
  }
  if (fence) parts.push({ kind: "fenced", language: fence.language, text: fence.lines.join("\n") });
  flushMarkdown();
  return parts;
}

function MarkdownDocument({ content }: { content: string }) {
  return documentParts(content).map((part, index) =>
    part.kind === "markdown" ? (
      <Markdown key={index} remarkPlugins={[remarkGfm]} skipHtml components={markdownComponents}>
        {part.text}
      </Markdown>
    ) : (
      <pre key={index}>
        <code className={part.language ? `language-${part.language}` : undefined}>{part.text}</code>
      </pre>
    ),
  );
}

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
              <MarkdownDocument content={content} />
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
