import { Fragment, useState } from "react";
import { useTranslation } from "react-i18next";
import type { ParseKeys } from "i18next";
import { commands, openUrl, type CommandResult } from "../bindings/commands";
import { uiLog } from "../bindings/log";
import { privacyPolicyUrl } from "../app/buildSettings";
import { DocumentViewerDialog, type DocumentFormat } from "./DocumentViewerDialog";
import { SectionDivider } from "./layout";
import { showToast } from "./toast";
import { uiI18n } from "../i18n/instance";

export interface LoadedDocument {
  title: string;
  content: string;
  format: DocumentFormat;
}

// Fetches one legal text from the core. A text that cannot be loaded is logged and reported with a
// toast; the answer is then null and nothing opens.
export async function openLegalDocument(
  loader: () => Promise<CommandResult<string>>,
  titleKey: ParseKeys,
  format: DocumentFormat = "plain",
): Promise<LoadedDocument | null> {
  try {
    const answer = await loader();
    if (answer.status === "ok") return { title: uiI18n.t(titleKey), content: answer.data, format };
    uiLog.warn("Failed to load license text:", answer.error);
  } catch (error) {
    uiLog.warn("Failed to load license text:", error);
  }
  showToast(uiI18n.t("common.licenseLoadFailed"), "error");
  return null;
}

// The footer of the General page: the privacy policy in the browser, the licence agreement and the
// open-source notices in the document viewer, each fetched anew when opened.
export function LegalLinks() {
  const { t } = useTranslation();
  const [document, setDocument] = useState<LoadedDocument | null>(null);

  const openPrivacyPolicy = () => {
    openUrl(privacyPolicyUrl).catch((error: unknown) => uiLog.warn("Failed to open privacy policy:", error));
  };
  const show = async (loader: () => Promise<CommandResult<string>>, titleKey: ParseKeys, format: DocumentFormat) => {
    const loaded = await openLegalDocument(loader, titleKey, format);
    if (loaded) setDocument(loaded);
  };

  const links = [
    { label: t("common.privacyPolicy"), onClick: openPrivacyPolicy },
    { label: t("common.eula"), onClick: () => void show(commands.getLicenseText, "common.eula", "plain") },
    {
      label: t("common.thirdPartyLicenses"),
      onClick: () => void show(commands.getThirdPartyLicenses, "common.thirdPartyLicenses", "markdown"),
    },
  ];
  return (
    <>
      <SectionDivider />
      <div className="legal-links">
        {links.map((link, index) => (
          <Fragment key={link.label}>
            {index > 0 && <span aria-hidden="true">·</span>}
            <button type="button" className="legal-links__link" onClick={link.onClick}>
              {link.label}
            </button>
          </Fragment>
        ))}
      </div>
      <DocumentViewerDialog
        open={document !== null}
        title={document?.title ?? ""}
        content={document?.content ?? ""}
        format={document?.format ?? "plain"}
        onClose={() => setDocument(null)}
      />
    </>
  );
}
