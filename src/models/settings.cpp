/*
 * Starts from one table that describes each Settings field, with its table key, camelCase wire
 * name, value kind and member pointer, and serializes Settings, HotkeyBinding and BindingResponse
 * to ordered JSON. The Settings serializer walks setting_fields(), so the order of its entries is
 * the order of the members in the output object. Key checks for updates use the separate
 * ALLOWED_SETTING_KEYS array, not this table.
 */
#include "models/settings.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tamberly::models {
namespace {

// Each helper pairs a member-pointer type with its SettingType, so a table entry cannot carry a
// kind that contradicts its member. text and list_text both take a std::string member, so for
// those two only the tag tells them apart.
constexpr SettingField text(std::string_view key, std::string_view wire, std::string Settings::*member) {
  return {key, wire, SettingType::Text, member};
}
constexpr SettingField flag(std::string_view key, std::string_view wire, bool Settings::*member) {
  return {key, wire, SettingType::Flag, member};
}
constexpr SettingField optional_text(std::string_view key, std::string_view wire,
                                     std::optional<std::string> Settings::*member) {
  return {key, wire, SettingType::OptionalText, member};
}
constexpr SettingField list_text(std::string_view key, std::string_view wire, std::string Settings::*member) {
  return {key, wire, SettingType::ListText, member};
}
constexpr SettingField unsigned_int(std::string_view key, std::string_view wire, std::uint32_t Settings::*member) {
  return {key, wire, SettingType::UnsignedInt, member};
}

}  // namespace

// The array is a function-local static, built once on the first call and returned by reference
// after that. Entries follow the declaration order of Settings. Wire names are mostly the
// camelCase of the key, but format_enabled goes out as outputRulesEnabled.
const std::array<SettingField, kSettingFieldCount>& setting_fields() {
  using S = Settings;
  static const std::array<SettingField, kSettingFieldCount> fields = {
      text("language", "language", &S::language),
      flag("auto_start", "autoStart", &S::auto_start),
      flag("auto_update", "autoUpdate", &S::auto_update),
      flag("sound_effect", "soundEffect", &S::sound_effect),
      text("widget_display_preset", "widgetDisplayPreset", &S::widget_display_preset),
      text("widget_display_from", "widgetDisplayFrom", &S::widget_display_from),
      text("widget_display_to", "widgetDisplayTo", &S::widget_display_to),
      flag("widget_compact_mode", "widgetCompactMode", &S::widget_compact_mode),
      text("widget_theme", "widgetTheme", &S::widget_theme),
      flag("start_minimized", "startMinimized", &S::start_minimized),
      text("tray_left_click_action", "trayLeftClickAction", &S::tray_left_click_action),
      text("paste_method", "pasteMethod", &S::paste_method),
      text("clipboard_handling", "clipboardHandling", &S::clipboard_handling),
      optional_text("auto_submit_key", "autoSubmitKey", &S::auto_submit_key),
      flag("tray_menu_settings", "trayMenuSettings", &S::tray_menu_settings),
      flag("tray_menu_history", "trayMenuHistory", &S::tray_menu_history),
      flag("tray_menu_translation", "trayMenuTranslation", &S::tray_menu_translation),
      flag("tray_menu_microphone", "trayMenuMicrophone", &S::tray_menu_microphone),
      flag("tray_menu_realtime", "trayMenuRealtime", &S::tray_menu_realtime),
      flag("tray_menu_silence", "trayMenuSilence", &S::tray_menu_silence),
      flag("tray_menu_offline", "trayMenuOffline", &S::tray_menu_offline),
      flag("widget_menu_settings", "widgetMenuSettings", &S::widget_menu_settings),
      flag("widget_menu_history", "widgetMenuHistory", &S::widget_menu_history),
      flag("widget_menu_translation", "widgetMenuTranslation", &S::widget_menu_translation),
      flag("widget_menu_microphone", "widgetMenuMicrophone", &S::widget_menu_microphone),
      flag("widget_menu_realtime", "widgetMenuRealtime", &S::widget_menu_realtime),
      flag("widget_menu_silence", "widgetMenuSilence", &S::widget_menu_silence),
      flag("widget_menu_offline", "widgetMenuOffline", &S::widget_menu_offline),
      optional_text("microphone_device_id", "microphoneDeviceId", &S::microphone_device_id),
      text("toggle_hotkey_key", "toggleHotkeyKey", &S::toggle_hotkey_key),
      list_text("toggle_hotkey_modifiers", "toggleHotkeyModifiers", &S::toggle_hotkey_modifiers),
      text("ptt_hotkey_key", "pttHotkeyKey", &S::ptt_hotkey_key),
      list_text("ptt_hotkey_modifiers", "pttHotkeyModifiers", &S::ptt_hotkey_modifiers),
      flag("realtime_transcription", "realtimeTranscription", &S::realtime_transcription),
      flag("silence_auto_stop", "silenceAutoStop", &S::silence_auto_stop),
      unsigned_int("silence_threshold_sec", "silenceThresholdSec", &S::silence_threshold_sec),
      text("transcription_mode", "transcriptionMode", &S::transcription_mode),
      text("online_model", "onlineModel", &S::online_model),
      text("offline_model", "offlineModel", &S::offline_model),
      text("transcription_language", "transcriptionLanguage", &S::transcription_language),
      flag("format_enabled", "outputRulesEnabled", &S::format_enabled),
      text("output_rules_mode", "outputRulesMode", &S::output_rules_mode),
      text("output_rules_model", "outputRulesModel", &S::output_rules_model),
      text("offline_output_rules_model", "offlineOutputRulesModel", &S::offline_output_rules_model),
      flag("translation_enabled", "translationEnabled", &S::translation_enabled),
      text("translation_mode", "translationMode", &S::translation_mode),
      text("online_translation_model", "onlineTranslationModel", &S::online_translation_model),
      text("offline_translation_model", "offlineTranslationModel", &S::offline_translation_model),
      text("output_language", "outputLanguage", &S::output_language),
      list_text("translation_prompts", "translationPrompts", &S::translation_prompts),
  };
  return fields;
}

// This is a linear scan over the 52 accepted keys and needs an exact, case-sensitive match. So
// "widgetTheme" is refused, while widget_position_x, which is not a Settings field, is accepted.
bool is_allowed_setting_key(std::string_view key) {
  return std::find(ALLOWED_SETTING_KEYS.begin(), ALLOWED_SETTING_KEYS.end(), key) != ALLOWED_SETTING_KEYS.end();
}

void to_json(nlohmann::ordered_json& json, const Settings& settings) {
  json = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so the members come out in table order rather than sorted.
  for (const auto& field : setting_fields()) {
    const std::string name(field.wire_name);
    // std::visit instantiates the lambda for the member-pointer alternative actually stored, so
    // `value` has the field's real type: std::string, bool, std::uint32_t or
    // std::optional<std::string>.
    std::visit(
        [&](auto member) {
          const auto& value = settings.*member;
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::optional<std::string>>) {
            // An empty optional becomes JSON null; for example, the default auto_submit_key gives
            // "autoSubmitKey": null. Strings, flags and numbers take the branch below and go out
            // as their JSON counterparts.
            json[name] = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
          } else {
            // A list text goes out as a string holding the list's text, like any other text.
            json[name] = value;
          }
        },
        field.member);
  }
}

void to_json(nlohmann::ordered_json& json, const HotkeyBinding& binding) {
  json = nlohmann::ordered_json::object();
  json["key"] = binding.key;
  // modifiers goes out as a real JSON array of strings, such as ["Ctrl","Shift"], unlike the list
  // texts in Settings, which go out as one string.
  json["modifiers"] = binding.modifiers;
}

void to_json(nlohmann::ordered_json& json, const BindingResponse& response) {
  json = nlohmann::ordered_json::object();
  json["success"] = response.success;
  // binding and error each become null when absent. A response built by accepted() gives a binding
  // object and "error": null; one built by refused() gives the reverse.
  json["binding"] = response.binding ? nlohmann::ordered_json(*response.binding) : nlohmann::ordered_json(nullptr);
  json["error"] = response.error ? nlohmann::ordered_json(*response.error) : nlohmann::ordered_json(nullptr);
}

}  // namespace tamberly::models
