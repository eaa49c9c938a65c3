/*
 * Builds the table that maps each command name to the body that answers it. A handler reads its
 * decoded arguments from the CommandCall, looks up the shared objects it needs (by type, from the
 * context's StateRegistry), calls the command-group function, and packs the result into an ordered
 * JSON value or an error text. The with_* helpers do the lookup: a missing object answers the
 * state-not-managed text before the body runs. answer() then turns a std::expected or AppResult
 * into an Outcome, with void success becoming JSON null. Model download and deletion run on the
 * runtime's blocking pool, and the call waits for their result.
 */
#include "commands/command_handlers.h"

#include "audio/input_devices.h"
#include "commands/api_key_commands.h"
#include "commands/command_context.h"
#include "commands/desktop_surfaces.h"
#include "commands/dictionary_commands.h"
#include "commands/file_commands.h"
#include "commands/format_commands.h"
#include "commands/history_commands.h"
#include "commands/hotkey_commands.h"
#include "commands/legal_texts.h"
#include "commands/ollama_commands.h"
#include "commands/recording_commands.h"
#include "commands/rules_commands.h"
#include "commands/settings_commands.h"
#include "commands/update_commands.h"
#include "core/logging.h"
#include "services/context_detector.h"
#include "services/gpu_detection.h"
#include "services/model_manager.h"
#include "services/offline_engine.h"
#include "services/ollama_startup.h"
#include "services/pending_update.h"
#include "services/settings_service.h"

namespace tamberly::commands {
namespace {

using Json = nlohmann::ordered_json;
using Outcome = core::CommandOutcome;

// Fetches the "tamberly" logger anew on each call; in this file only surface_or_log writes through
// it.
auto log() {
  return core::logger("tamberly");
}

// ---- answers -----------------------------------------------------------------------------------

template <typename T>
Outcome answer(std::expected<T, std::string> result) {
  // An error text reaches the page unchanged. A void success still answers a value (JSON null), so
  // every successful command answers something; any other T goes through nlohmann's conversion for
  // that type.
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return Json(*result);
  }
}

template <typename T>
Outcome answer(core::AppResult<T> result) {
  // Only the AppResult error's message() crosses to the page; nothing else from the error object
  // is answered.
  if (!result) return std::unexpected(result.error().message());
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return Json(*result);
  }
}

// Runs `body` with the registered Database, or answers the state-not-managed text.
template <typename Body>
Outcome with_database(const CommandCall& call, Body body) {
  // The shared_ptr held in `database` keeps the Database alive while `body` runs on the
  // dereferenced reference.
  auto database = call.state<db::Database>("db");
  if (!database) return std::unexpected(database.error());
  return answer(body(**database));
}

template <typename Body>
Outcome with_model_manager(const CommandCall& call, Body body) {
  // Unlike the other helpers, this one hands `body` the shared_ptr itself rather than a reference.
  // download_model and delete_model copy that pointer into their blocking-pool lambdas.
  auto manager = call.state<services::ModelManager>("model_manager");
  if (!manager) return std::unexpected(manager.error());
  return answer(body(*manager));
}

// Runs `body` with the registered AppState (the coordinator's command sender and recording state).
template <typename Body>
Outcome with_app_state(const CommandCall& call, Body body) {
  auto state = call.state<coordinator::AppState>("state");
  if (!state) return std::unexpected(state.error());
  // The body's Outcome is returned as is, without answer(), so the body must build the Outcome
  // itself (JSON value, null or unexpected), as get_recording_state and toggle_recording do.
  return body(**state);
}

// Runs `body` with the registered live hotkey bindings.
template <typename Body>
Outcome with_bindings(const CommandCall& call, Body body) {
  auto bindings = call.state<shortcut::ActiveHotkeys>("bindings");
  if (!bindings) return std::unexpected(bindings.error());
  // Same pattern as with_database, but for the live hotkey bindings, which suspend and resume use
  // without touching the Database.
  return answer(body(**bindings));
}

// Runs `body` with the registered Database and live hotkey bindings (looked up in that order).
template <typename Body>
Outcome with_hotkeys(const CommandCall& call, Body body) {
  // The Database is looked up before the bindings. When both are unregistered, the error names
  // "db", never "bindings".
  auto database = call.state<db::Database>("db");
  if (!database) return std::unexpected(database.error());
  auto bindings = call.state<shortcut::ActiveHotkeys>("bindings");
  if (!bindings) return std::unexpected(bindings.error());
  return answer(body(**database, **bindings));
}

// Runs `body` with the registered local-server manager.
template <typename Body>
Outcome with_ollama_manager(const CommandCall& call, Body body) {
  auto manager = call.state<services::OllamaManager>("ollama_manager");
  if (!manager) return std::unexpected(manager.error());
  // Like with_app_state, this returns the body's Outcome directly. Bodies either build JSON
  // themselves or call answer() inside.
  return body(**manager);
}

// Returns a reference into the call's DecodedArgs, valid while the call lives. A name the command
// does not declare as text ends in DecodedArgs::get's no-return error path, not in an error
// answer.
const std::string& text_arg(const CommandCall& call, std::string_view name) {
  return call.args().get<std::string>(name);
}

// ---- the dispatcher's own bodies ---------------------------------------------------------------

// The tray menu and the widget are registered by the start-up before any page can call; a command
// that finds them missing runs outside the program (a tool, a test). These commands cannot fail,
// so they log that as the internal error it is and answer null.
template <typename Surface>
std::shared_ptr<Surface> surface_or_log(const CommandCall& call, std::string_view key) {
  // Looked up straight from the registry rather than through CommandCall::state. A miss is only
  // logged, with the given camelCase key and the command name, and the caller answers null instead
  // of failing.
  auto surface = call.context().states.get<Surface>();
  if (!surface) log()->error("{}", state_not_managed_text(key, call.entry().name));
  return surface;
}

Outcome rebuild_tray_menu(const CommandCall& call) {
  auto tray = surface_or_log<ITrayMenu>(call, "trayMenu");
  if (!tray) return nullptr;
  auto database = call.context().states.get<db::Database>();
  // An unregistered Database does not stop the refresh: the tray is rebuilt from
  // default-constructed Settings. Otherwise the stored settings are read with a blocking load.
  tray->refresh(database ? services::load_settings_blocking(*database) : models::Settings{});
  return nullptr;
}

Outcome set_widget_visible(const CommandCall& call) {
  auto widget = surface_or_log<IWidgetWindow>(call, "widgetWindow");
  if (!widget) return nullptr;
  // `visible` is decoded as bool, so a non-boolean member was already refused while decoding,
  // before this body ran.
  if (call.args().get<bool>("visible")) {
    widget->show();
  } else {
    widget->hide();
  }
  return nullptr;
}

Outcome show_widget_context_menu(const CommandCall& call) {
  // The AppState is not used past this check. Its effect is that an unregistered AppState fails
  // with the state text before the menu is looked up, even when the menu exists.
  auto state = call.state<coordinator::AppState>("state");
  if (!state) return std::unexpected(state.error());
  auto menu = surface_or_log<IWidgetMenu>(call, "widgetMenu");
  if (!menu) return nullptr;
  menu->show_context_menu();
  return nullptr;
}

Outcome save_widget_position(const CommandCall& call) {
  auto widget = surface_or_log<IWidgetWindow>(call, "widgetWindow");
  if (!widget) return nullptr;
  // Both coordinates are decoded as i32, so negative positions pass through to save_position.
  widget->save_position(call.args().get<std::int32_t>("x"), call.args().get<std::int32_t>("y"));
  return nullptr;
}

// ---- settings ----------------------------------------------------------------------------------

Outcome update_setting_handler(const CommandCall& call) {
  return with_database(call, [&call](db::Database& database) {
    // The local LLM server lookup result is passed as is; when that server is unregistered,
    // update_setting receives an empty pointer rather than this command failing.
    return update_setting(database, call.context().states.get<services::ILocalLlmServer>(),
                          UpdateSettingArgs{text_arg(call, "key"), text_arg(call, "value")});
  });
}

Outcome set_auto_start_handler(const CommandCall& call) {
  // Autostart is looked up before the Database, so a missing autostart registration reports
  // "autostart" even when the Database is also missing.
  auto autostart = call.context().states.get<platform::IAutostart>();
  if (!autostart) return std::unexpected(state_not_managed_text("autostart", call.entry().name));
  return with_database(call, [&](db::Database& database) {
    return set_auto_start(database, *autostart, SetAutoStartArgs{call.args().get<bool>("enabled")});
  });
}

}  // namespace

// Handlers are grouped as in the command registry; each name must match a registry entry for the
// dispatcher to pair them.
CommandHandlers make_command_handlers() {
  CommandHandlers handlers;
  const auto add = [&handlers](std::string name, CommandHandler handler) {
    // insert_or_assign means a name added twice keeps the later handler rather than failing.
    handlers.insert_or_assign(std::move(name), std::move(handler));
  };

  // Application, API keys, settings.
  add("get_app_version", [](const CommandCall& call) -> Outcome { return Json(call.context().app_version); });
  // Needs no shared object: the device list comes straight from the audio layer and goes through
  // answer().
  add("list_audio_devices", [](const CommandCall&) { return answer(audio::list_input_devices()); });
  add("get_recording_state", [](const CommandCall& call) {
    return with_app_state(
        call, [](const coordinator::AppState& state) -> Outcome { return Json(get_recording_state(state)); });
  });
  // Passing get_settings itself works because with_database calls body(Database&) and answers
  // whatever expected/AppResult it returns.
  add("get_settings", [](const CommandCall& call) { return with_database(call, get_settings); });
  add("update_setting", update_setting_handler);
  // Validation uses the context's OpenAI configuration, not anything from the secret store.
  add("validate_api_key",
      [](const CommandCall& call) { return answer(validate_api_key(call.context().openai, text_arg(call, "key"))); });
  // The key text goes to the context's secret store; the Gemini variants below follow the same
  // pattern with their own functions.
  add("set_api_key",
      [](const CommandCall& call) { return answer(set_api_key(call.context().secrets, text_arg(call, "key"))); });
  add("get_api_key_exists",
      [](const CommandCall& call) -> Outcome { return Json(get_api_key_exists(call.context().secrets)); });
  add("get_api_key", [](const CommandCall& call) { return answer(get_api_key(call.context().secrets)); });
  add("delete_api_key", [](const CommandCall& call) { return answer(delete_api_key(call.context().secrets)); });
  add("validate_gemini_api_key", [](const CommandCall& call) {
    return answer(validate_gemini_api_key(call.context().gemini, text_arg(call, "key")));
  });
  add("set_gemini_api_key", [](const CommandCall& call) {
    return answer(set_gemini_api_key(call.context().secrets, text_arg(call, "key")));
  });
  add("get_gemini_api_key_exists",
      [](const CommandCall& call) -> Outcome { return Json(get_gemini_api_key_exists(call.context().secrets)); });
  add("get_gemini_api_key", [](const CommandCall& call) { return answer(get_gemini_api_key(call.context().secrets)); });
  add("delete_gemini_api_key",
      [](const CommandCall& call) { return answer(delete_gemini_api_key(call.context().secrets)); });

  // Tray, recording, widget.
  // The labels follow the stored `language`, which the page stores before it calls this.
  add("update_tray_language", rebuild_tray_menu);
  // Both tray commands share one body, which rebuilds the menu from the stored settings.
  add("rebuild_tray_menu", rebuild_tray_menu);
  add("set_auto_start", set_auto_start_handler);
  add("toggle_recording", [](const CommandCall& call) {
    return with_app_state(call, [](const coordinator::AppState& state) -> Outcome {
      // The AppState is reached through a const reference; a successful toggle answers null.
      toggle_recording(state);
      return nullptr;
    });
  });
  add("show_widget_context_menu", show_widget_context_menu);
  add("save_widget_position", save_widget_position);
  add("set_widget_visible", set_widget_visible);

  // Offline models.
  add("list_models", [](const CommandCall& call) {
    return with_model_manager(call, [](const std::shared_ptr<services::ModelManager>& manager) {
      // list_models returns the list directly, so it is wrapped into std::expected to fit
      // answer().
      return std::expected<std::vector<models::ModelInfo>, std::string>(manager->list_models());
    });
  });
  add("download_model", [](const CommandCall& call) {
    return with_model_manager(call, [&call](const std::shared_ptr<services::ModelManager>& manager) {
      // The transfer and the unpacking block: they run on the blocking pool while the call waits.
      const std::string model_id = text_arg(call, "model_id");
      // `manager` and `model_id` are captured by value into the pool lambda. The `.get()` blocks
      // this call until the download and unpacking finish, and the result then goes through
      // answer().
      return call.context()
          .runtime.spawn_blocking([manager, model_id] { return manager->download_model(model_id); })
          .get();
    });
  });
  add("cancel_model_download", [](const CommandCall& call) {
    return with_model_manager(call, [](const std::shared_ptr<services::ModelManager>& manager) {
      manager->cancel_download();
      // An empty AppResult<void> is a success, which answer() turns into null.
      return core::AppResult<void>{};
    });
  });
  add("delete_model", [](const CommandCall& call) {
    return with_model_manager(call, [&call](const std::shared_ptr<services::ModelManager>& manager) {
      // A model the offline engine holds idle is unloaded first, so it never stays in use from a
      // deleted folder; one that is transcribing keeps its lease and the deletion is refused.
      auto engine = call.context().states.get<services::OfflineTranscriptionEngine>();
      const std::string model_id = text_arg(call, "model_id");
      // File-system work belongs on the blocking pool.
      return call.context()
          .runtime
          .spawn_blocking([manager, engine, model_id] {
            // The unload comes first, inside the same pool task, so no other pool work runs
            // between unloading and deleting this model.
            if (engine) engine->unload_model(model_id);
            return manager->delete_model(model_id);
          })
          .get();
    });
  });
  // Uses the GPU query configuration from the context; the result has no failure path here.
  add("detect_gpu", [](const CommandCall& call) -> Outcome { return Json(services::detect_gpu(call.context().gpu)); });
  add("get_model_status", [](const CommandCall& call) -> Outcome {
    // Looked up under the parameter name "offline_engine", so a miss names that parameter's
    // camelCase key.
    auto engine = call.state<services::OfflineTranscriptionEngine>("offline_engine");
    if (!engine) return std::unexpected(engine.error());
    return Json((*engine)->model_status());
  });

  // History.
  add("get_history", [](const CommandCall& call) {
    return with_database(call, [&call](db::Database& database) {
      // Both values are decoded as u64, so a negative or fractional offset or limit is refused
      // while decoding, before this body.
      return get_history(database, {call.args().get<std::uint64_t>("offset"), call.args().get<std::uint64_t>("limit")});
    });
  });
  add("search_history", [](const CommandCall& call) {
    return with_database(call, [&call](db::Database& database) {
      // The aggregate takes query, offset and limit in that order, the same order as the registry
      // declares them.
      return search_history(database, {text_arg(call, "query"), call.args().get<std::uint64_t>("offset"),
                                       call.args().get<std::uint64_t>("limit")});
    });
  });
  add("delete_history_entry", [](const CommandCall& call) {
    return with_database(
        call, [&call](db::Database& database) { return delete_history_entry(database, {text_arg(call, "id")}); });
  });

  // Local language model.
  add("ollama_get_status", [](const CommandCall& call) {
    // The Database is fetched before the Ollama manager, so its absence is reported first.
    // Wrapping the error in Outcome gives both returns of this lambda the same deduced type.
    auto database = call.state<db::Database>("db");
    if (!database) return Outcome(std::unexpected(database.error()));
    return with_ollama_manager(call, [&](services::OllamaManager& manager) -> Outcome {
      // The status is serialized with services::to_json, not answer(), because ollama_get_status
      // here has no error path.
      return Json(services::to_json(services::ollama_get_status(**database, manager)));
    });
  });
  add("ollama_download_binary", [](const CommandCall& call) {
    return with_ollama_manager(call, [&](services::OllamaManager& manager) {
      // Receives the context's event sink along with the manager; its result goes through
      // answer().
      return answer(ollama_download_binary(manager, call.context().events));
    });
  });
  add("ollama_pull_model", [](const CommandCall& call) {
    return with_ollama_manager(call, [&](services::OllamaManager& manager) {
      // As ollama_download_binary, with the decoded model_name added.
      return answer(ollama_pull_model(manager, call.context().events, text_arg(call, "model_name")));
    });
  });
  add("ollama_cancel_operation", [](const CommandCall& call) {
    return with_ollama_manager(call, [](services::OllamaManager& manager) -> Outcome {
      // Cancelling cannot fail here and answers null.
      ollama_cancel_operation(manager);
      return nullptr;
    });
  });

  // User dictionary.
  add("list_dictionary", [](const CommandCall& call) { return with_database(call, list_dictionary); });
  add("add_dictionary_entry", [](const CommandCall& call) {
    return with_database(call, [&call](db::Database& database) {
      // reading and display are passed in the order the registry declares them.
      return add_dictionary_entry(database, {text_arg(call, "reading"), text_arg(call, "display")});
    });
  });
  add("delete_dictionary_entry", [](const CommandCall& call) {
    return with_database(
        call, [&call](db::Database& database) { return delete_dictionary_entry(database, {text_arg(call, "id")}); });
  });
  add("clear_dictionary", [](const CommandCall& call) { return with_database(call, clear_dictionary); });
  add("import_dictionary_csv", [](const CommandCall& call) {
    return with_database(call, [&call](db::Database& database) {
      // The mode text is passed on unchecked. Which values it accepts is up to
      // import_dictionary_csv.
      return import_dictionary_csv(database, {text_arg(call, "csv_content"), text_arg(call, "mode")});
    });
  });
  // Like get_settings, the function is passed directly; its text result becomes a JSON string.
  add("export_dictionary_csv", [](const CommandCall& call) { return with_database(call, export_dictionary_csv); });

  // Prompt rules.
  add("list_rules", [](const CommandCall& call) { return with_database(call, list_rules); });
  add("add_rule", [](const CommandCall& call) {
    return with_database(call,
                         [&call](db::Database& database) { return add_rule(database, {text_arg(call, "content")}); });
  });
  add("delete_rule", [](const CommandCall& call) {
    return with_database(call,
                         [&call](db::Database& database) { return delete_rule(database, {text_arg(call, "id")}); });
  });
  add("clear_rules", [](const CommandCall& call) { return with_database(call, clear_rules); });

  // Format categories.
  add("list_format_categories", [](const CommandCall& call) { return with_database(call, list_format_categories); });
  add("add_format_category", [](const CommandCall& call) {
    return with_database(call, [&call](db::Database& database) {
      const auto& args = call.args();
      // Fields follow the registry's declared argument order: name, process_patterns,
      // browser_keywords, format_prompt.
      return add_format_category(
          database, {text_arg(call, "name"), args.get<std::vector<std::string>>("process_patterns"),
                     args.get<std::vector<std::string>>("browser_keywords"), text_arg(call, "format_prompt")});
    });
  });
  add("update_format_category", [](const CommandCall& call) {
    return with_database(call, [&call](db::Database& database) {
      // The whole category record was already decoded into a models::FormatCategory by
      // decode_arguments.
      return update_format_category(database, {call.args().get<models::FormatCategory>("category")});
    });
  });
  add("delete_format_category", [](const CommandCall& call) {
    return with_database(
        call, [&call](db::Database& database) { return delete_format_category(database, {text_arg(call, "id")}); });
  });
  add("reorder_format_categories", [](const CommandCall& call) {
    return with_database(call, [&call](db::Database& database) {
      // The ordered id list is passed as decoded; the function receives the ids in the order the
      // page sent them.
      return reorder_format_categories(database, {call.args().get<std::vector<std::string>>("ordered_ids")});
    });
  });

  // Context detection, files, legal texts.
  add("get_running_processes", [](const CommandCall&) -> Outcome { return Json(services::get_running_processes()); });
  add("get_browser_window_titles",
      [](const CommandCall&) -> Outcome { return Json(services::get_browser_window_titles()); });
  add("save_text_file", [](const CommandCall& call) -> Outcome {
    auto dialog = call.context().states.get<platform::IFileSaveDialog>();
    // The dialog is a registered platform object. Its absence fails with the "fileSaveDialog" key
    // rather than the name of a declared state parameter.
    if (!dialog) return std::unexpected(state_not_managed_text("fileSaveDialog", call.entry().name));
    const auto& args = call.args();
    return answer(save_text_file(
        *dialog, {text_arg(call, "default_name"), text_arg(call, "content"), text_arg(call, "filter_name"),
                  args.get<std::vector<std::string>>("filter_extensions")}));
  });
  // Copied into a std::string so the JSON value holds the embedded text as a string.
  add("get_license_text", [](const CommandCall&) -> Outcome { return Json(std::string(license_text())); });
  add("get_third_party_licenses",
      [](const CommandCall&) -> Outcome { return Json(std::string(third_party_licenses_text())); });

  // Hotkeys.
  add("get_hotkey_bindings", [](const CommandCall& call) { return with_database(call, get_hotkey_bindings); });
  add("change_hotkey_binding", [](const CommandCall& call) {
    return with_hotkeys(call, [&call](db::Database& database, shortcut::ActiveHotkeys& bindings) {
      // The Database and the live bindings are both needed: the change is stored and applied to
      // the running bindings in one call.
      return change_hotkey_binding(
          database, bindings,
          {text_arg(call, "id"), text_arg(call, "key"), call.args().get<std::vector<std::string>>("modifiers")});
    });
  });
  add("reset_hotkey_binding", [](const CommandCall& call) {
    return with_hotkeys(call, [&call](db::Database& database, shortcut::ActiveHotkeys& bindings) {
      return reset_hotkey_binding(database, bindings, {text_arg(call, "id")});
    });
  });
  add("suspend_hotkey_binding", [](const CommandCall& call) {
    return with_bindings(call, [&call](shortcut::ActiveHotkeys& bindings) {
      // Suspend and resume touch only the live bindings, never the Database.
      return suspend_hotkey_binding(bindings, {text_arg(call, "id")});
    });
  });
  add("resume_hotkey_binding", [](const CommandCall& call) {
    return with_bindings(call, [&call](shortcut::ActiveHotkeys& bindings) {
      return resume_hotkey_binding(bindings, {text_arg(call, "id")});
    });
  });
  add("get_shortcut_status", [](const CommandCall& call) -> Outcome {
    // Looked up under the parameter name "status", which the registry declares with type
    // ShortcutStatus.
    auto status = call.state<shortcut::ShortcutStatusCell>("status");
    if (!status) return std::unexpected(status.error());
    return answer(get_shortcut_status(**status));
  });
  // Needs no shared object; its result goes through answer().
  add("open_accessibility_settings", [](const CommandCall&) { return answer(open_accessibility_settings()); });

  // Widget, update.
  add("is_cursor_over_widget_bar", [](const CommandCall& call) -> Outcome {
    auto widget = call.context().states.get<IWidgetWindow>();
    // A bare-value command: an unregistered widget answers false directly, without the logging
    // that surface_or_log does.
    return Json(widget != nullptr && widget->is_cursor_over_bar());
  });
  add("apply_update", [](const CommandCall& call) -> Outcome {
    // The PendingUpdateSlot is fetched under the parameter name "state", then the installer. A
    // missing slot is reported before a missing installer.
    auto slot = call.state<services::PendingUpdateSlot>("state");
    if (!slot) return std::unexpected(slot.error());
    auto installer = call.context().states.get<services::IUpdateInstaller>();
    if (!installer) return std::unexpected(state_not_managed_text("updateInstaller", call.entry().name));
    return answer(apply_update(**slot, *installer));
  });
  // The map is returned by value; the dispatcher pairs each name with the registry entry it finds
  // by the same name.
  return handlers;
}

}  // namespace tamberly::commands
