import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Eye, EyeOff } from "lucide-react";
import { SettingRow, confirmDialog, showToast } from "../../components";
import { errorText } from "../../bindings/errorText";
import { uiLog } from "../../bindings/log";

export interface ApiKeyService {
  label: string;
  placeholder: string;
  check: (key: string) => Promise<boolean>;
  store: (key: string) => Promise<void>;
  remove: () => Promise<void>;
  // The context of the log lines ("API key" or "Gemini API key").
  logName: string;
}

const MASK = "•".repeat(20);

// One API key: typed into a masked field, checked and stored; a stored key is only ever shown as
// the same row of dots, because the key itself never comes back to the page.
export function ApiKeyRow({
  service,
  stored,
  onChanged,
}: {
  service: ApiKeyService;
  // Whether the credential store holds the key; null until the core has answered.
  stored: boolean | null;
  // Asks the core again whether the key is stored.
  onChanged: () => Promise<void>;
}) {
  const { t } = useTranslation();
  const [input, setInput] = useState("");
  const [reveal, setReveal] = useState(false);
  const [verifying, setVerifying] = useState(false);
  const [editing, setEditing] = useState(false);
  const [changed, setChanged] = useState(false);

  const key = input.trim();

  const verify = async () => {
    setVerifying(true);
    try {
      const valid = await service.check(key);
      if (valid) showToast(t("common.apiKeyValid"), "success");
      else showToast(t("common.apiKeyInvalid"), "error");
    } catch (error) {
      uiLog.error(`${service.logName} validation failed:`, error);
      showToast(t("common.apiKeyValidationFailed", { error: errorText(error) }), "error");
    } finally {
      setVerifying(false);
    }
  };

  const save = async () => {
    try {
      await service.store(key);
    } catch (error) {
      uiLog.error(`${service.logName} save failed:`, error);
      showToast(t("common.apiKeySaveFailed", { error: errorText(error) }), "error");
      return;
    }
    // The typed key leaves the page once it is stored.
    setInput("");
    setEditing(false);
    setChanged(false);
    setReveal(false);
    showToast(t("common.apiKeySaved"), "success");
    await onChanged();
  };

  const remove = async () => {
    if (!(await confirmDialog(t("common.apiKeyDeleteConfirm"), { variant: "destructive" }))) return;
    try {
      await service.remove();
      showToast(t("common.apiKeyDeleted"), "success");
    } catch (error) {
      uiLog.error(`${service.logName} delete failed:`, error);
      showToast(t("common.apiKeyDeleteFailed", { error: errorText(error) }), "error");
    }
    await onChanged();
  };

  const startEditing = () => {
    setInput("");
    setEditing(true);
    setChanged(false);
    setReveal(true);
  };

  const cancelEditing = () => {
    setEditing(false);
    setInput("");
    setChanged(false);
    setReveal(false);
  };

  if (!editing && stored === true) {
    return (
      <SettingRow label={service.label}>
        <div className="key-row">
          <div className="key-row__stored" aria-label={service.label} data-testid="stored-key">
            {MASK}
          </div>
          <button
            type="button"
            className="key-row__button key-row__button--outline"
            aria-label={t("common.editItem", { name: service.label })}
            onClick={startEditing}
          >
            {t("common.edit")}
          </button>
          <button
            type="button"
            className="key-row__button key-row__button--danger"
            aria-label={t("common.deleteItem", { name: service.label })}
            onClick={() => void remove()}
          >
            {t("common.delete")}
          </button>
        </div>
      </SettingRow>
    );
  }

  const RevealIcon = reveal ? Eye : EyeOff;
  return (
    <SettingRow label={service.label}>
      <div className="key-row">
        <div className="key-row__field">
          <input
            type={reveal ? "text" : "password"}
            className="key-row__input"
            value={input}
            placeholder={service.placeholder}
            aria-label={service.label}
            autoComplete="off"
            spellCheck={false}
            onChange={(event) => {
              setInput(event.target.value);
              if (editing) setChanged(true);
            }}
          />
          <button
            type="button"
            className="key-row__reveal"
            aria-label={t(reveal ? "common.hideItem" : "common.showItem", { name: service.label })}
            aria-pressed={reveal}
            onClick={() => setReveal((current) => !current)}
          >
            <RevealIcon size={14} aria-hidden="true" />
          </button>
        </div>
        <button
          type="button"
          className="key-row__button key-row__button--outline"
          disabled={key === "" || verifying}
          aria-label={t("common.verifyItem", { name: service.label })}
          onClick={() => void verify()}
        >
          {verifying ? "..." : t("common.verify")}
        </button>
        <button
          type="button"
          className="key-row__button key-row__button--primary"
          disabled={key === "" || (editing && !changed)}
          aria-label={t("common.saveItem", { name: service.label })}
          onClick={() => void save()}
        >
          {t("common.save")}
        </button>
        {editing && (
          <button
            type="button"
            className="key-row__button key-row__button--outline"
            aria-label={t("common.cancelEditItem", { name: service.label })}
            onClick={cancelEditing}
          >
            {t("common.cancel")}
          </button>
        )}
      </div>
    </SettingRow>
  );
}
