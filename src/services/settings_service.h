// The settings store: the user settings live in the table `settings`, one row per key holding the
// value's JSON text. Nothing caches them: every reader loads afresh and every change is written at
// once, so the table is the only truth.
//
// Every function taking a Connection expects its caller to hold the Database lock (or, for the reading
// ones, a read guard) for the whole call (see db/database.h); only load_settings_blocking takes a
// connection itself.
#pragma once

#include "core/event_sink.h"
#include "db/database.h"
#include "models/settings.h"

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tamberly::services {

// Key -> value text of the rows of one load.
using SettingsMap = std::map<std::string, std::string, std::less<>>;

// The value text of `key`, or nothing when the table has no row for it.
db::DbResult<std::optional<std::string>> get_setting(db::Connection& connection, std::string_view key);

// Writes `value` (JSON text, stored unchecked) under `key` with the current time as updated_at.
db::DbResult<void> set_setting(db::Connection& connection, std::string_view key, std::string_view value);

// set_setting for callers that report errors as text (the database's own message).
std::expected<void, std::string> save_setting(db::Connection& connection, std::string_view key, std::string_view value);

// The complete record: every stored field over the defaults. A value that cannot be read gives that
// field its default; only a failing database fails the load (with its message). Migrates the old key
// `show_widget` to `widget_display_preset` first.
std::expected<models::Settings, std::string> load_settings(db::Connection& connection);

// For synchronous code outside the task pool: loads on a read connection (waiting for no writer) and
// releases it; the defaults on any failure, without a log.
models::Settings load_settings_blocking(db::Database& database);

// load_settings for start-up and the widget-menu tasks: on failure logs a warning, tells the web
// interface with "settings-load-error" (payload: the error text) and returns the defaults.
models::Settings load_settings_or_default(db::Connection& connection, core::IEventSink& events);

// The stored widget_display_preset; "always" when missing, unreadable or not a JSON string.
std::string get_widget_display_preset(db::Connection& connection);

// Whether the settings need the local LLM server: translation on in "offline" mode, or formatting
// on in "offline" mode. A missing or unreadable value counts as off / not "offline".
bool needs_local_llm_server(db::Connection& connection);

// Typed readers over the rows of one load. A value reads as a kind only when the whole text is one
// JSON value of that kind (whitespace around it allowed).
std::string read_string_setting(const SettingsMap& map, std::string_view key, std::string_view default_value);
bool read_bool_setting(const SettingsMap& map, std::string_view key, bool default_value);
std::optional<std::string> read_optional_string_setting(const SettingsMap& map, std::string_view key);

}  // namespace tamberly::services
