// The user settings: 50 values with fixed defaults. Each value is one row of the table `settings`
// (its snake_case key and its JSON text, see services/settings_service.h); the web interface gets the
// whole record as one JSON object with camelCase member names, in declaration order.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamberly::models {

// A default-constructed Settings holds every default.
struct Settings {
  std::string language = "ja";  // "ja" or "en"
  bool auto_start = true;
  bool auto_update = true;
  bool sound_effect = true;
  std::string widget_display_preset = "always";  // "always", "recording_only", "hidden", "custom"
  std::string widget_display_from = "idle";      // "idle", "recording", "processing", "result"
  std::string widget_display_to = "result";
  bool widget_compact_mode = false;
  std::string widget_theme = "light";  // "light" or "dark"
  bool start_minimized = false;
  std::string tray_left_click_action = "open_settings";  // "open_settings", "toggle_recording", "open_history"
  std::string paste_method = "ctrl_v";                   // "ctrl_v", "ctrl_shift_v", "shift_insert", "direct", "none"
  std::string clipboard_handling = "dont_modify";        // "dont_modify" or "copy_to_clipboard"
  std::optional<std::string> auto_submit_key;            // "enter", "ctrl_enter", "cmd_enter"; nothing: off
  bool tray_menu_settings = true;
  bool tray_menu_history = true;
  bool tray_menu_translation = true;
  bool tray_menu_microphone = true;
  bool tray_menu_realtime = true;
  bool tray_menu_silence = true;
  bool tray_menu_offline = true;
  bool widget_menu_settings = true;
  bool widget_menu_history = false;
  bool widget_menu_translation = true;
  bool widget_menu_microphone = false;
  bool widget_menu_realtime = true;
  bool widget_menu_silence = true;
  bool widget_menu_offline = false;
  std::optional<std::string> microphone_device_id;  // device name; nothing: the system default
  std::string toggle_hotkey_key = "Space";
  std::string toggle_hotkey_modifiers = R"(["Ctrl","Shift"])";  // list text, kept as stored
  std::string ptt_hotkey_key = "KeyA";
  std::string ptt_hotkey_modifiers = R"(["Ctrl","Shift"])";  // list text, kept as stored
  bool realtime_transcription = true;
  bool silence_auto_stop = true;
  std::uint32_t silence_threshold_sec = 3;
  std::string transcription_mode = "online";  // "online" or "offline"
  std::string online_model = "whisper-1";
  std::string offline_model = "whisper-large-v3-turbo";
  std::string transcription_language = "ja";
  bool format_enabled = false;  // on the wire: outputRulesEnabled
  std::string output_rules_mode = "online";
  std::string output_rules_model = "gpt-4.1-mini";
  std::string offline_output_rules_model = "gemma4:e4b";
  bool translation_enabled = false;
  std::string translation_mode = "online";
  std::string online_translation_model = "gpt-4.1-mini";
  std::string offline_translation_model = "translategemma";
  std::string output_language = "en";
  std::string translation_prompts = "[]";  // list text, kept as stored

  friend bool operator==(const Settings&, const Settings&) = default;
};

// How a field's value is held in its table row and on the wire.
enum class SettingType {
  Text,          // JSON string
  Flag,          // true / false
  OptionalText,  // JSON string or null
  ListText,      // the row holds a JSON list; the record keeps that text as it is, the wire a string of it
  UnsignedInt,   // JSON number, 0..4294967295
};

// One field of Settings: its table key, its wire name, its type and where it lives in the record.
struct SettingField {
  std::string_view key;
  std::string_view wire_name;
  SettingType type = SettingType::Text;
  std::variant<std::string Settings::*, bool Settings::*, std::optional<std::string> Settings::*,
               std::uint32_t Settings::*>
      member;
};

inline constexpr std::size_t kSettingFieldCount = 50;

// Every field of Settings in declaration order (the order of the members on the wire).
const std::array<SettingField, kSettingFieldCount>& setting_fields();

// Keys of the table that are no field of Settings.
inline constexpr std::string_view kWidgetPositionXKey = "widget_position_x";
inline constexpr std::string_view kWidgetPositionYKey = "widget_position_y";
inline constexpr std::string_view kWidgetDisplayPresetPrevKey = "widget_display_preset_prev";
inline constexpr std::string_view kLegacyShowWidgetKey = "show_widget";

// The keys that `update_setting` accepts: the fields' keys (with output_language before
// offline_translation_model) followed by the two widget position keys.
inline constexpr std::array<std::string_view, 52> ALLOWED_SETTING_KEYS = {
    "language",
    "auto_start",
    "auto_update",
    "sound_effect",
    "widget_display_preset",
    "widget_display_from",
    "widget_display_to",
    "widget_compact_mode",
    "widget_theme",
    "start_minimized",
    "tray_left_click_action",
    "paste_method",
    "clipboard_handling",
    "auto_submit_key",
    "tray_menu_settings",
    "tray_menu_history",
    "tray_menu_translation",
    "tray_menu_microphone",
    "tray_menu_realtime",
    "tray_menu_silence",
    "tray_menu_offline",
    "widget_menu_settings",
    "widget_menu_history",
    "widget_menu_translation",
    "widget_menu_microphone",
    "widget_menu_realtime",
    "widget_menu_silence",
    "widget_menu_offline",
    "microphone_device_id",
    "toggle_hotkey_key",
    "toggle_hotkey_modifiers",
    "ptt_hotkey_key",
    "ptt_hotkey_modifiers",
    "realtime_transcription",
    "silence_auto_stop",
    "silence_threshold_sec",
    "transcription_mode",
    "online_model",
    "offline_model",
    "transcription_language",
    "format_enabled",
    "output_rules_mode",
    "output_rules_model",
    "offline_output_rules_model",
    "translation_enabled",
    "translation_mode",
    "online_translation_model",
    "output_language",
    "offline_translation_model",
    "translation_prompts",
    "widget_position_x",
    "widget_position_y",
};

bool is_allowed_setting_key(std::string_view key);

// The wire form: one object, members in field order with their wire names. Only ordered_json is
// offered, because a plain json object would sort the members.
void to_json(nlohmann::ordered_json& json, const Settings& settings);

// One hotkey as it crosses the command boundary.
struct HotkeyBinding {
  std::string key;                     // e.g. "Space", "KeyA"
  std::vector<std::string> modifiers;  // out of "Ctrl", "Shift", "Alt", "Meta"

  friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

// {"key": ..., "modifiers": [...]}, in this order.
void to_json(nlohmann::ordered_json& json, const HotkeyBinding& binding);

// The answer to a change or reset of a hotkey: the binding as the caller sent it, or why it was
// refused. Exactly one of `binding` and `error` is present.
struct BindingResponse {
  bool success = false;
  std::optional<HotkeyBinding> binding;
  std::optional<std::string> error;

  static BindingResponse accepted(HotkeyBinding binding) { return {true, std::move(binding), std::nullopt}; }
  static BindingResponse refused(std::string error) { return {false, std::nullopt, std::move(error)}; }

  friend bool operator==(const BindingResponse&, const BindingResponse&) = default;
};

// {"success": ..., "binding": ... or null, "error": ... or null}, in this order.
void to_json(nlohmann::ordered_json& json, const BindingResponse& response);

}  // namespace tamberly::models
