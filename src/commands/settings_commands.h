// The settings commands: read the whole record, store one key, and switch autostart (stored flag
// and the desktop's registration in one call). Log target "tamberly::commands::settings_commands".
//
// get_settings reads on a read connection; the changing bodies take the shared Database lock
// themselves and hold it from their write until they answer. No body emits an event: the settings window reloads with
// get_settings after a change.
#pragma once

#include "db/database.h"
#include "models/settings.h"
#include "platform/autostart.h"
#include "services/local_llm_server.h"

#include <expected>
#include <memory>
#include <string>

namespace tamberly::commands {

// update_setting: key, value.
struct UpdateSettingArgs {
  std::string key;    // a snake_case key of ALLOWED_SETTING_KEYS
  std::string value;  // the new value's JSON text, stored as received
};

// set_auto_start: enabled.
struct SetAutoStartArgs {
  bool enabled = false;
};

// The stored settings over the defaults; a failing database answers its message.
std::expected<models::Settings, std::string> get_settings(db::Database& database);

// Stores one setting. A key outside ALLOWED_SETTING_KEYS (compared exactly) is logged and refused
// with "不正な設定キー: {key}" before the database is touched. A change of translation_enabled,
// translation_mode, format_enabled or output_rules_mode then brings the local LLM server in line as
// a side task, without waiting: started when the new settings need it and it is installed, stopped
// (if the program started it) when they no longer do. The side tasks of successive changes run one
// after another in order, so the last change wins. Without a registered server (`local_server`
// null) nothing starts or stops.
std::expected<void, std::string> update_setting(db::Database& database,
                                                const std::shared_ptr<services::ILocalLlmServer>& local_server,
                                                const UpdateSettingArgs& args);

// Stores auto_start ("true"/"false"), then registers or removes the autostart entry. A failing
// database answers its message (the entry untouched); a failing registration answers its text (the
// flag stays stored).
std::expected<void, std::string> set_auto_start(db::Database& database, platform::IAutostart& autostart,
                                                const SetAutoStartArgs& args);

}  // namespace tamberly::commands
