import { useTranslation } from "react-i18next";
import { SegmentedControl } from "../../components";

interface ModeProps {
  value: string | null;
  onChange: (value: string | null) => void;
  disabled: boolean;
  label: string;
}

// "Use common setting" stands for null: the global setting applies.
export function OverrideModeSelector({ value, onChange, disabled, label }: ModeProps) {
  const { t } = useTranslation();
  return (
    <SegmentedControl
      value={value ?? "global"}
      options={[
        { value: "global", label: t("format.modeGlobal") },
        { value: "online", label: t("format.modeOnline") },
        { value: "offline", label: t("format.modeOffline") },
      ]}
      onChange={(chosen) => onChange(chosen === "global" ? null : chosen)}
      disabled={disabled}
      aria-label={label}
    />
  );
}

interface TranslationProps {
  value: boolean | null;
  onChange: (value: boolean | null) => void;
  disabled: boolean;
  label: string;
}

export function TranslationOverrideSelector({ value, onChange, disabled, label }: TranslationProps) {
  const { t } = useTranslation();
  return (
    <SegmentedControl
      value={value === null ? "global" : value ? "on" : "off"}
      options={[
        { value: "global", label: t("format.modeGlobal") },
        { value: "on", label: t("format.translationEnabledOn") },
        { value: "off", label: t("format.translationEnabledOff") },
      ]}
      onChange={(chosen) => onChange(chosen === "global" ? null : chosen === "on")}
      disabled={disabled}
      aria-label={label}
    />
  );
}
