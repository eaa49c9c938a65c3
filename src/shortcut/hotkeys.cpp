/*
 * Builds the two live bindings from the stored texts and starts one hotkey backend, trying the
 * keyhook starter first and the global-shortcut starter only if it fails. The bindings and the
 * status cell are created here and handed to the starter through a BackendContext, so the backend
 * and the application share them. Whichever starter succeeds gives the backend handle kept in the
 * returned Hotkeys; the status cell records which one it was, or that neither worked.
 */
#include "shortcut/hotkeys.h"

#include "core/logging.h"
#include "shortcut/global_shortcut_impl.h"
#include "shortcut/keyhook_impl.h"

namespace tamberly::shortcut {
namespace {

constexpr std::string_view kLogTarget = "tamberly::shortcut";

LiveBinding live_binding(const std::string& key_name, const std::string& modifiers_text,
                         const std::string& default_key_name, const std::string& default_modifiers_text) {
  LiveBinding binding;
  // If neither the stored name nor the default name is known, the key is a default-constructed
  // KeyCode. Both lookups run even when the stored name is known, since value_or takes its
  // argument already evaluated.
  binding.key = key_from_name(key_name).value_or(key_from_name(default_key_name).value_or(KeyCode{}));
  binding.modifiers = parse_modifier_list(modifiers_text);
  // An empty result cannot be told apart from a failed parse, so an explicit "[]" also gets the
  // default modifiers.
  if (binding.modifiers.empty()) binding.modifiers = parse_modifier_list(default_modifiers_text);
  return binding;
}

}  // namespace

HotkeyTexts hotkey_texts(const models::Settings& settings) {
  return {settings.toggle_hotkey_key, settings.toggle_hotkey_modifiers, settings.ptt_hotkey_key,
          settings.ptt_hotkey_modifiers};
}

BindingPair live_bindings_from_texts(const HotkeyTexts& texts) {
  // A default-constructed Settings supplies the default texts for both bindings.
  const models::Settings defaults;
  return {live_binding(texts.toggle_key, texts.toggle_modifiers, defaults.toggle_hotkey_key,
                       defaults.toggle_hotkey_modifiers),
          live_binding(texts.ptt_key, texts.ptt_modifiers, defaults.ptt_hotkey_key, defaults.ptt_hotkey_modifiers)};
}

HotkeyBackendStarters x11_backend_starters() {
  return {start_keyhook_backend, start_global_shortcut_backend};
}

Hotkeys init_hotkeys(const DictationPortPtr& dictation, const HotkeyTexts& texts,
                     const HotkeyBackendStarters& starters) {
  const auto log = core::logger(kLogTarget);
  BindingPair bindings = live_bindings_from_texts(texts);
  Hotkeys hotkeys;
  hotkeys.bindings = std::make_shared<ActiveHotkeys>(std::move(bindings.toggle), std::move(bindings.ptt));
  hotkeys.status = std::make_shared<ShortcutStatusCell>();
  const BackendContext context{dictation, hotkeys.bindings, hotkeys.status};

  auto status_with = [&](HotkeyImplementation implementation, bool ptt_supported,
                         std::optional<FallbackReason> reason) {
    // Only three fields are overwritten, so whatever a backend put in the cell while it started
    // survives into the final status.
    ShortcutStatus status = hotkeys.status->get();  // keeps the bindings a backend found taken
    status.implementation = implementation;
    status.ptt_supported = ptt_supported;
    status.fallback_reason = reason;
    return status;
  };

  auto keyhook = starters.keyhook(context);
  if (keyhook) {
    hotkeys.backend = std::move(*keyhook);
    // Only the keyhook backend reports push-to-talk as supported.
    hotkeys.status->set(status_with(HotkeyImplementation::Keyhook, true, std::nullopt));
    log->info("キーボードフック実装をプライマリとして使用します");
    return hotkeys;
  }
  // This reason is kept as the fallback reason whether or not the fallback starts; the fallback's
  // own error is only logged.
  const FallbackReason reason = keyhook.error().reason;
  log->warn("キーボードフックバックエンドの起動に失敗: {}", keyhook.error().message);
  log->info("グローバルショートカットプラグインにフォールバックします");

  auto fallback = starters.global_shortcut(context);
  if (fallback) {
    hotkeys.backend = std::move(*fallback);
    hotkeys.status->set(status_with(HotkeyImplementation::GlobalShortcut, false, reason));
    log->info("グローバルショートカット実装をフォールバックとして使用します");
    return hotkeys;
  }
  log->error("フォールバックの登録にも失敗: {}", fallback.error().message);
  log->error("ホットキーが使用できません");
  // The backend stays empty here, but the bindings and status cell are still returned.
  hotkeys.status->set(status_with(HotkeyImplementation::NoHotkeys, false, reason));
  return hotkeys;
}

}  // namespace tamberly::shortcut
