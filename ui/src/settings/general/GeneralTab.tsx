import { useTranslation } from "react-i18next";
import type { ParseKeys } from "i18next";
import { commands } from "../../bindings/commands";
import { errorText } from "../../bindings/errorText";
import { uiLog } from "../../bindings/log";
import { uiI18n } from "../../i18n/instance";
import type { Settings } from "../../bindings/types";
import {
  CheckBox,
  LegalLinks,
  PageFrame,
  PageHeader,
  RowDivider,
  SectionDivider,
  SectionHeader,
  SelectBox,
  SettingGroup,
  SettingRow,
  ToggleSwitch,
  showToast,
} from "../../components";
import { settingsStore, useSettings } from "../../stores/settingsStore";
import { compactModeAvailable, displayFromWrites, displayToChoices, widgetPhases } from "./widgetRange";
import "./general.css";

type BooleanField = { [K in keyof Settings]: Settings[K] extends boolean ? K : never }[keyof Settings];

interface MenuItem {
  label: ParseKeys;
  tray: [field: BooleanField, key: string];
  widget: [field: BooleanField, key: string];
}

const menuItems: readonly MenuItem[] = [
  { label: "general.menuItemHistory", tray: ["trayMenuHistory", "tray_menu_history"], widget: ["widgetMenuHistory", "widget_menu_history"] },
  {
    label: "general.menuItemTranslation",
    tray: ["trayMenuTranslation", "tray_menu_translation"],
    widget: ["widgetMenuTranslation", "widget_menu_translation"],
  },
  { label: "general.menuItemSilence", tray: ["trayMenuSilence", "tray_menu_silence"], widget: ["widgetMenuSilence", "widget_menu_silence"] },
  {
    label: "general.menuItemMicrophone",
    tray: ["trayMenuMicrophone", "tray_menu_microphone"],
    widget: ["widgetMenuMicrophone", "widget_menu_microphone"],
  },
  { label: "general.menuItemOffline", tray: ["trayMenuOffline", "tray_menu_offline"], widget: ["widgetMenuOffline", "widget_menu_offline"] },
];

const presets = [
  ["always", "widgetPreset.always"],
  ["recording_only", "widgetPreset.recordingOnly"],
  ["hidden", "widgetPreset.hidden"],
  ["custom", "widgetPreset.custom"],
] as const;
const trayClickActions = [
  ["open_settings", "general.trayLeftClickOpenSettings"],
  ["toggle_recording", "general.trayLeftClickToggleRecording"],
  ["open_history", "general.trayLeftClickOpenHistory"],
] as const;
const pasteMethods = ["ctrl_v", "ctrl_shift_v", "shift_insert", "direct", "none"] as const;
const autoSubmitKeys = ["enter", "ctrl_enter", "cmd_enter"] as const;

// Where the tray icon's click runs the configured action: Windows, and X11 desktops, where the
// program puts it on the icon's secondary activation. Elsewhere a click always opens the menu.
export function trayClickActionOffered(userAgent: string = navigator.userAgent): boolean {
  return userAgent.includes("Windows") || userAgent.includes("Linux");
}

const save = (key: string, value: unknown) => void settingsStore.updateSetting(key, value);

// A refusal (the autostart entry cannot be written) leaves the switch as stored and says why.
async function setAutoStart(enabled: boolean): Promise<void> {
  let failure: string;
  try {
    const answer = await commands.setAutoStart(enabled);
    if (answer.status === "ok") {
      await settingsStore.loadSettings();
      return;
    }
    failure = String(answer.error);
  } catch (error) {
    failure = errorText(error);
  }
  uiLog.error("Auto start setting failed:", failure);
  showToast(uiI18n.t("common.settingsSaveFailed", { error: failure }), "error");
}

export function GeneralTab() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  if (!settings) return null;

  const preset = settings.widgetDisplayPreset;
  const custom = preset === "custom";
  const chooseFrom = (from: string) => {
    // Both writes leave at once; each ends with its own reload of the settings.
    for (const [key, value] of displayFromWrites(from, settings.widgetDisplayTo)) save(key, value);
  };
  const phaseOption = (phase: string) => ({ value: phase, label: t(`widgetPhase.${phase}` as ParseKeys) });

  return (
    <PageFrame>
      <PageHeader title={t("general.title")} subtitle={t("general.subtitle")} />
      <SectionDivider />
      <SettingGroup>
        <SettingRow label={t("general.displayLanguage")}>
          <SelectBox
            value={settings.language}
            aria-label={t("general.displayLanguage")}
            options={[
              { value: "ja", label: t("uiLanguage.ja") },
              { value: "en", label: t("uiLanguage.en") },
            ]}
            onChange={(language) => save("language", language)}
          />
        </SettingRow>
        <RowDivider />
        <SettingRow label={t("general.autoStart")}>
          <ToggleSwitch
            checked={settings.autoStart}
            aria-label={t("general.autoStart")}
            onChange={(value) => void setAutoStart(value)}
          />
        </SettingRow>
        <RowDivider />
        <SettingRow label={t("general.startMinimized")}>
          <ToggleSwitch
            checked={settings.startMinimized}
            aria-label={t("general.startMinimized")}
            onChange={(value) => save("start_minimized", value)}
          />
        </SettingRow>
        <RowDivider />
        <SettingRow label={t("general.autoUpdate")}>
          <ToggleSwitch
            checked={settings.autoUpdate}
            aria-label={t("general.autoUpdate")}
            onChange={(value) => save("auto_update", value)}
          />
        </SettingRow>
        <RowDivider />
        <SettingRow label={t("general.soundEffects")}>
          <ToggleSwitch
            checked={settings.soundEffect}
            aria-label={t("general.soundEffects")}
            onChange={(value) => save("sound_effect", value)}
          />
        </SettingRow>
      </SettingGroup>

      <SectionDivider />
      <SectionHeader>{t("general.sectionWidget")}</SectionHeader>
      <SettingGroup>
        <SettingRow label={t("general.widgetDisplayPreset")}>
          <SelectBox
            value={preset}
            aria-label={t("general.widgetDisplayPreset")}
            options={presets.map(([value, label]) => ({ value, label: t(label) }))}
            onChange={(value) => save("widget_display_preset", value)}
          />
        </SettingRow>
        {custom && (
          <>
            <RowDivider />
            <SettingRow label={t("general.widgetDisplayFrom")}>
              <SelectBox
                value={settings.widgetDisplayFrom}
                aria-label={t("general.widgetDisplayFrom")}
                options={widgetPhases.map(phaseOption)}
                onChange={chooseFrom}
              />
            </SettingRow>
            <RowDivider />
            <SettingRow label={t("general.widgetDisplayTo")}>
              <SelectBox
                value={settings.widgetDisplayTo}
                aria-label={t("general.widgetDisplayTo")}
                options={displayToChoices(settings.widgetDisplayFrom).map(phaseOption)}
                onChange={(value) => save("widget_display_to", value)}
              />
            </SettingRow>
          </>
        )}
        <RowDivider />
        <SettingRow label={t("general.widgetCompactMode")}>
          <ToggleSwitch
            checked={settings.widgetCompactMode}
            disabled={!compactModeAvailable(preset, settings.widgetDisplayFrom)}
            aria-label={t("general.widgetCompactMode")}
            onChange={(value) => save("widget_compact_mode", value)}
          />
        </SettingRow>
        <RowDivider />
        <SettingRow label={t("general.widgetTheme")}>
          <SelectBox
            value={settings.widgetTheme}
            disabled={preset === "hidden"}
            aria-label={t("general.widgetTheme")}
            options={[
              { value: "light", label: t("widgetTheme.light") },
              { value: "dark", label: t("widgetTheme.dark") },
            ]}
            onChange={(value) => save("widget_theme", value)}
          />
        </SettingRow>
        {trayClickActionOffered() && (
          <>
            <RowDivider />
            <SettingRow label={t("general.trayLeftClickAction")}>
              <SelectBox
                value={settings.trayLeftClickAction}
                aria-label={t("general.trayLeftClickAction")}
                options={trayClickActions.map(([value, label]) => ({ value, label: t(label) }))}
                onChange={(value) => save("tray_left_click_action", value)}
              />
            </SettingRow>
          </>
        )}
      </SettingGroup>

      <SectionDivider />
      <SectionHeader>{t("general.menuItems")}</SectionHeader>
      <div className="menu-items" role="table" aria-label={t("general.menuItems")}>
        <div className="menu-items__header" role="row">
          <span className="menu-items__name" role="columnheader">
            {t("general.menuColumnItem")}
          </span>
          <span className="menu-items__column" role="columnheader">
            {t("general.menuColumnTray")}
          </span>
          <span className="menu-items__column" role="columnheader">
            {t("general.menuColumnWidget")}
          </span>
        </div>
        {menuItems.map((item) => {
          const label = t(item.label);
          return (
            <div className="menu-items__row" role="row" key={item.label}>
              <span className="menu-items__name menu-items__label" role="cell">
                {label}
              </span>
              {[
                [item.tray, t("general.menuColumnTray")] as const,
                [item.widget, t("general.menuColumnWidget")] as const,
              ].map(([[field, key], column]) => (
                <span className="menu-items__column" role="cell" key={key}>
                  <CheckBox
                    checked={settings[field]}
                    aria-label={`${label} (${column})`}
                    onChange={(value) => save(key, value)}
                  />
                </span>
              ))}
            </div>
          );
        })}
      </div>

      <SectionDivider />
      <SectionHeader>{t("general.output")}</SectionHeader>
      <SettingGroup>
        <SettingRow label={t("general.pasteMethod")}>
          <SelectBox
            value={settings.pasteMethod}
            aria-label={t("general.pasteMethod")}
            options={pasteMethods.map((method) => ({ value: method, label: t(`pasteMethod.${method}`) }))}
            onChange={(value) => save("paste_method", value)}
          />
        </SettingRow>
        <RowDivider />
        <SettingRow label={t("general.clipboardHandling")}>
          <SelectBox
            value={settings.clipboardHandling}
            aria-label={t("general.clipboardHandling")}
            options={[
              { value: "dont_modify", label: t("clipboardHandling.dont_modify") },
              { value: "copy_to_clipboard", label: t("clipboardHandling.copy_to_clipboard") },
            ]}
            onChange={(value) => save("clipboard_handling", value)}
          />
        </SettingRow>
        <RowDivider />
        <SettingRow label={t("general.autoSubmit")}>
          <SelectBox
            value={settings.autoSubmitKey ?? ""}
            aria-label={t("general.autoSubmit")}
            options={[
              { value: "", label: t("autoSubmitKey.off") },
              ...autoSubmitKeys.map((key) => ({ value: key, label: t(`autoSubmitKey.${key}`) })),
            ]}
            onChange={(value) => save("auto_submit_key", value === "" ? null : value)}
          />
        </SettingRow>
      </SettingGroup>
      <LegalLinks />
    </PageFrame>
  );
}
