import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { AlertTriangle } from "lucide-react";
import { apiKeyExists, commands, fetchAudioDevices } from "../../bindings/commands";
import { uiLog } from "../../bindings/log";
import type { AudioDevice, HotkeyBinding, ShortcutStatus } from "../../bindings/types";
import {
  PageFrame,
  PageHeader,
  RangeSlider,
  RowDivider,
  SectionDivider,
  SelectBox,
  SettingGroup,
  SettingRow,
  StatusNotice,
  ToggleSwitch,
  type Option,
} from "../../components";
import { settingsStore, useSettings } from "../../stores/settingsStore";
import { HotkeyRecorder, type HotkeyBindingId } from "./HotkeyRecorder";
import { hotkeyProblem } from "./hotkeys";
import "./audio.css";

interface Bindings {
  toggle: HotkeyBinding | null;
  ptt: HotkeyBinding | null;
}

// The microphone choices: "Default" (stored as null) first, then the devices in the core's order.
// A stored device that is not connected stays selectable under its name, so the list never
// pretends that another device is chosen.
export function microphoneOptions(devices: readonly AudioDevice[], stored: string | null, defaultLabel: string): Option[] {
  const options: Option[] = [{ value: "", label: defaultLabel }];
  for (const device of devices) {
    options.push({ value: device.name, label: device.is_default ? `${defaultLabel} - ${device.name}` : device.name });
  }
  if (stored && !devices.some((device) => device.name === stored)) options.push({ value: stored, label: stored });
  return options;
}

export function AudioTab() {
  const { t, i18n } = useTranslation();
  const { settings } = useSettings();
  const [devices, setDevices] = useState<AudioDevice[]>([]);
  const [bindings, setBindings] = useState<Bindings>({ toggle: null, ptt: null });
  const [hotkeyError, setHotkeyError] = useState<string | null>(null);
  const [hasApiKey, setHasApiKey] = useState(true);
  const [shortcutStatus, setShortcutStatus] = useState<ShortcutStatus | null>(null);

  useEffect(() => {
    let live = true;
    apiKeyExists().then(
      (present) => live && setHasApiKey(present),
      () => undefined,
    );
    commands.getShortcutStatus().then(
      (answer) => live && answer.status === "ok" && setShortcutStatus(answer.data),
      () => undefined,
    );
    commands.getHotkeyBindings().then(
      (answer) => {
        if (!live || answer.status !== "ok") return;
        setBindings({ toggle: answer.data.toggle ?? null, ptt: answer.data.ptt ?? null });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  // The device list is asked for again with every language switch, so the "Default" prefix follows.
  const language = i18n.language;
  useEffect(() => {
    let live = true;
    fetchAudioDevices().then(
      (listed) => live && setDevices(listed),
      (error: unknown) => {
        uiLog.error("Failed to list devices:", error);
        if (live) setDevices([]);
      },
    );
    return () => {
      live = false;
    };
  }, [language]);

  if (!settings) return null;

  const openAccessibility = () => {
    commands
      .openAccessibilitySettings()
      .catch((error: unknown) => uiLog.error("Failed to open accessibility settings:", error));
  };

  // The core grabbed a binding's new combination before it accepted it, so it works now.
  const markGrabbed = (id: HotkeyBindingId) =>
    setShortcutStatus(
      (status) => status && { ...status, unavailable_bindings: status.unavailable_bindings.filter((item) => item !== id) },
    );
  const toggleProblem = hotkeyProblem(shortcutStatus, "toggle", t);
  const pttProblem = hotkeyProblem(shortcutStatus, "ptt", t);

  const defaultLabel = t("audio.default");
  const unit = t("audio.secUnit");
  const threshold = settings.silenceThresholdSec;
  return (
    <PageFrame>
      <PageHeader title={t("audio.title")} subtitle={t("audio.subtitle")} />
      {settings.transcriptionMode === "offline" ? (
        <StatusNotice tone="info">{t("audio.statusOffline", { model: settings.offlineModel })}</StatusNotice>
      ) : hasApiKey ? (
        <StatusNotice tone="info">{t("audio.statusOnline", { model: settings.onlineModel })}</StatusNotice>
      ) : (
        <StatusNotice tone="warning">{t("audio.statusNoApiKey")}</StatusNotice>
      )}
      <SectionDivider />
      <SettingGroup>
        <SettingRow label={t("audio.microphoneDevice")}>
          <SelectBox
            value={settings.microphoneDeviceId ?? ""}
            aria-label={t("audio.microphoneDevice")}
            options={microphoneOptions(devices, settings.microphoneDeviceId, defaultLabel)}
            onChange={(name) => void settingsStore.updateSetting("microphone_device_id", name === "" ? null : name)}
          />
        </SettingRow>
        <RowDivider />
        <SettingRow label={t("audio.toggleHotkey")}>
          {bindings.toggle && (
            <HotkeyRecorder
              id="toggle"
              label={t("audio.toggleHotkey")}
              binding={bindings.toggle}
              onBindingChange={(binding) => {
                setBindings((current) => ({ ...current, toggle: binding }));
                setHotkeyError(null);
                markGrabbed("toggle");
              }}
              onError={setHotkeyError}
            />
          )}
        </SettingRow>
        {toggleProblem !== null && <p className="hotkey-problem">{toggleProblem}</p>}
        <RowDivider />
        <SettingRow label={t("audio.pushToTalkHotkey")}>
          {bindings.ptt && (
            <HotkeyRecorder
              id="ptt"
              label={t("audio.pushToTalkHotkey")}
              binding={bindings.ptt}
              onBindingChange={(binding) => {
                setBindings((current) => ({ ...current, ptt: binding }));
                setHotkeyError(null);
                markGrabbed("ptt");
              }}
              onError={setHotkeyError}
            />
          )}
        </SettingRow>
        {pttProblem !== null && <p className="hotkey-problem">{pttProblem}</p>}
        {shortcutStatus?.fallback_reason === "permission_denied" && (
          <div className="accessibility-warning" role="alert">
            <AlertTriangle size={18} className="accessibility-warning__icon" aria-hidden="true" />
            <div className="accessibility-warning__stack">
              <p className="accessibility-warning__title">{t("audio.accessibilityWarningTitle")}</p>
              <p className="accessibility-warning__body">{t("audio.accessibilityWarningBody")}</p>
              <p className="accessibility-warning__hint">{t("audio.accessibilityWarningHint")}</p>
              <button type="button" className="accessibility-warning__button" onClick={openAccessibility}>
                {t("audio.accessibilityOpenSettings")}
              </button>
            </div>
          </div>
        )}
        {hotkeyError !== null && (
          <p className="hotkey-error" role="alert">
            {hotkeyError}
          </p>
        )}
        <RowDivider />
        <SettingRow label={t("audio.silenceAutoStop")}>
          <ToggleSwitch
            checked={settings.silenceAutoStop}
            aria-label={t("audio.silenceAutoStop")}
            onChange={(value) => void settingsStore.updateSetting("silence_auto_stop", value)}
          />
        </SettingRow>
        <RowDivider />
        <div className="silence-threshold">
          <div className="silence-threshold__head">
            <span className="silence-threshold__label">{t("audio.silenceThreshold")}</span>
            <span className="silence-threshold__value">{`${threshold} ${unit}`}</span>
          </div>
          <RangeSlider
            value={threshold}
            min={1}
            max={10}
            step={1}
            minLabel={`1 ${unit}`}
            maxLabel={`10 ${unit}`}
            disabled={!settings.silenceAutoStop}
            aria-label={t("audio.silenceThreshold")}
            onChange={(value) => void settingsStore.updateSetting("silence_threshold_sec", value)}
          />
        </div>
      </SettingGroup>
    </PageFrame>
  );
}
