/*
 * Stores each setting as JSON text under its key in the settings table and turns the stored texts
 * into a typed Settings value. Reading is lenient: malformed JSON or the wrong JSON type gives the
 * field's default instead of an error. load_settings first migrates the legacy widget flag, then
 * reads every row into a map once, then fills each field through its member pointer according to
 * the field's type. Only the table query itself can fail the load, and callers decide whether that
 * means silent defaults or a reported error.
 */
#include "services/settings_service.h"

#include "core/logging.h"
#include "core/time_util.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace tamberly::services {
namespace {

constexpr std::string_view kLogTarget = "tamberly::services::settings_service";
constexpr std::string_view kDefaultWidgetPreset = "always";

// The text as one JSON value, or nothing when it is not exactly one.
std::optional<nlohmann::json> parse_json(std::string_view text) {
  // With exceptions off, malformed text such as "tru", or two values in a row, gives a discarded
  // value instead of throwing.
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> as_string(std::string_view text) {
  auto value = parse_json(text);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> as_bool(std::string_view text) {
  auto value = parse_json(text);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// Only a whole non-negative integer in range: no fraction, no sign, no exponent form.
std::optional<std::uint32_t> as_u32(std::string_view text) {
  auto value = parse_json(text);
  // nlohmann marks "5" as unsigned, "-5" as a signed integer and "5.0" or "5e0" as floating point,
  // so only the first form passes.
  if (!value || !value->is_number_unsigned()) return std::nullopt;
  const auto number = value->get<std::uint64_t>();
  // 4294967295 passes; 4294967296 falls back to the default.
  if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

const std::string* find(const SettingsMap& map, std::string_view key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The old flag `show_widget` becomes `widget_display_preset` ("always" / "hidden") and is deleted.
// Nothing here fails the load: a failed write leaves the flag for the next load to try again.
void migrate_show_widget(db::Connection& connection) {
  const auto key = models::kLegacyShowWidgetKey;
  const auto stored = get_setting(connection, key);
  // A failed query or a missing key means there is nothing to migrate.
  if (!stored || !*stored) return;
  const auto shown = as_bool(**stored);
  // A stored value that is not a JSON boolean is left untouched.
  if (!shown) return;

  const auto log = core::logger(kLogTarget);
  const std::string_view preset = *shown ? "always" : "hidden";
  // The new key is written before the old one is deleted, so a failure in between keeps the old
  // flag and never loses the choice.
  if (auto written = set_setting(connection, "widget_display_preset", nlohmann::json(preset).dump()); !written) {
    log->error("show_widget マイグレーション失敗 (set): {}", written.error().message);
    return;
  }
  if (auto deleted = connection.execute("DELETE FROM settings WHERE key = ?1", {key}); !deleted) {
    log->warn("show_widget マイグレーション: 旧キーの削除に失敗: {}", deleted.error().message);
  }
  log->info("show_widget をマイグレーション: {} → {}", *shown, preset);
}

}  // namespace

db::DbResult<std::optional<std::string>> get_setting(db::Connection& connection, std::string_view key) {
  // Returns the raw stored JSON text, or nothing when the key has no row.
  return connection.query_optional("SELECT value FROM settings WHERE key = ?1", {key},
                                   [](const db::Row& row) { return row.get<std::string>(0); });
}

db::DbResult<void> set_setting(db::Connection& connection, std::string_view key, std::string_view value) {
  // Each write stamps updated_at with the current UTC time in ISO-8601 form.
  const std::string now = core::now_utc_iso8601();
  auto written = connection.execute("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3)",
                                    {key, value, now});
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

std::expected<void, std::string> save_setting(db::Connection& connection, std::string_view key,
                                              std::string_view value) {
  auto written = set_setting(connection, key, value);
  // Keeps only the error message, for callers that want a plain string.
  if (!written) return std::unexpected(std::move(written.error().message));
  return {};
}

std::expected<models::Settings, std::string> load_settings(db::Connection& connection) {
  // Runs before the query so that the map already sees widget_display_preset as migrated.
  migrate_show_widget(connection);

  auto rows = connection.query("SELECT key, value FROM settings", {}, [](const db::Row& row) {
    return std::pair(row.get<std::string>(0), row.get<std::string>(1));
  });
  if (!rows) return std::unexpected(std::move(rows.error().message));
  SettingsMap map(std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));

  models::Settings settings;
  const models::Settings defaults;
  for (const auto& field : models::setting_fields()) {
    std::visit(
        [&](auto member) {
          // member is a pointer to a Settings field, and the branch below is chosen at compile
          // time from that field's type.
          auto& value = settings.*member;
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, bool>) {
            value = read_bool_setting(map, field.key, defaults.*member);
          } else if constexpr (std::is_same_v<Value, std::optional<std::string>>) {
            value = read_optional_string_setting(map, field.key);
          } else if constexpr (std::is_same_v<Value, std::uint32_t>) {
            const std::string* text = find(map, field.key);
            // A missing key, or any text as_u32 rejects, gives the field's default.
            value = (text ? as_u32(*text) : std::nullopt).value_or(defaults.*member);
          } else if (field.type == models::SettingType::ListText) {
            // Kept exactly as stored; its readers cope with a list that does not parse.
            const std::string* text = find(map, field.key);
            // List text is kept raw without any JSON check, unlike the string branch below.
            value = text ? *text : defaults.*member;
          } else {
            value = read_string_setting(map, field.key, defaults.*member);
          }
        },
        field.member);
  }
  return settings;
}

models::Settings load_settings_blocking(db::Database& database) {
  auto reader = database.read();
  // A failed load gives defaults silently, unlike load_settings_or_default.
  return load_settings(*reader).value_or(models::Settings{});
}

models::Settings load_settings_or_default(db::Connection& connection, core::IEventSink& events) {
  auto settings = load_settings(connection);
  if (settings) return std::move(*settings);
  core::logger("tamberly")->warn("設定の読み込みに失敗しました。デフォルト設定で動作します: {}", settings.error());
  // Listeners get the error text on "settings-load-error" before the defaults take over.
  events.emit("settings-load-error", settings.error());
  return models::Settings{};
}

std::string get_widget_display_preset(db::Connection& connection) {
  const auto stored = get_setting(connection, "widget_display_preset");
  // A missing row, a failed query and non-string JSON all give "always".
  if (!stored || !*stored) return std::string(kDefaultWidgetPreset);
  return as_string(**stored).value_or(std::string(kDefaultWidgetPreset));
}

bool needs_local_llm_server(db::Connection& connection) {
  const auto flag = [&](std::string_view key) {
    const auto stored = get_setting(connection, key);
    // Each key is read separately, and a failed or missing read counts as false.
    return stored && *stored && as_bool(**stored).value_or(false);
  };
  const auto is_offline = [&](std::string_view key) {
    const auto stored = get_setting(connection, key);
    return stored && *stored && as_string(**stored) == "offline";
  };
  // True when translation or formatting is enabled in offline mode, e.g. translation_enabled true
  // with translation_mode stored as the JSON string "offline".
  return (flag("translation_enabled") && is_offline("translation_mode")) ||
         (flag("format_enabled") && is_offline("output_rules_mode"));
}

std::string read_string_setting(const SettingsMap& map, std::string_view key, std::string_view default_value) {
  const std::string* text = find(map, key);
  auto value = text ? as_string(*text) : std::nullopt;
  return value ? std::move(*value) : std::string(default_value);
}

bool read_bool_setting(const SettingsMap& map, std::string_view key, bool default_value) {
  const std::string* text = find(map, key);
  return (text ? as_bool(*text) : std::nullopt).value_or(default_value);
}

// Unlike read_string_setting there is no default: a missing key and a stored JSON null both give
// nothing.
std::optional<std::string> read_optional_string_setting(const SettingsMap& map, std::string_view key) {
  const std::string* text = find(map, key);
  if (text == nullptr) return std::nullopt;
  auto value = parse_json(*text);
  if (!value || !value->is_string()) return std::nullopt;  // null, or anything unreadable: nothing
  return value->get<std::string>();
}

}  // namespace tamberly::services
