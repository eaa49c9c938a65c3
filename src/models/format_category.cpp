/*
 * Converts format categories and their overrides between the structs and JSON: the camelCase
 * objects the web interface exchanges, and the compact texts kept in table columns. The readers
 * walk the fields in declaration order and turn the first problem they meet into the error text.
 * The writers emit every key and use null for an absent value. The two key tables drive both
 * reading and writing, so the order of keys is the same in both directions.
 */
#include "models/format_category.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <limits>

namespace tamberly::models {
namespace {

// These record names end every error message, so the caller can tell whether the category itself
// or its nested overrides object failed.
constexpr std::string_view kOverridesRecord = "struct CategoryOverrides";
constexpr std::string_view kCategoryRecord = "struct FormatCategory";

// The wire names of CategoryOverrides in field order, with the member each stands for.
struct TextOverride {
  std::string_view key;
  // Pointer to the struct member, so read_text and to_json can assign or read all eight text
  // fields through one loop.
  std::optional<std::string> CategoryOverrides::*member;
};
// translationEnabled is the only boolean field, so it is left out of the text tables. Splitting
// them at it (3 before, 5 after) keeps the nine keys in declaration order.
constexpr std::string_view kTranslationEnabledKey = "translationEnabled";
constexpr std::array<TextOverride, 3> kTextOverridesBefore = {{
    {"transcriptionMode", &CategoryOverrides::transcription_mode},
    {"onlineModel", &CategoryOverrides::online_model},
    {"offlineModel", &CategoryOverrides::offline_model},
}};
constexpr std::array<TextOverride, 5> kTextOverridesAfter = {{
    {"translationMode", &CategoryOverrides::translation_mode},
    {"onlineTranslationModel", &CategoryOverrides::online_translation_model},
    {"offlineTranslationModel", &CategoryOverrides::offline_translation_model},
    {"outputLanguage", &CategoryOverrides::output_language},
    {"icon", &CategoryOverrides::icon},
}};

std::string wrong_type(std::string_view key, std::string_view record, std::string_view expected) {
  return fmt::format("invalid type for field `{}` of {}: expected {}", key, record, expected);
}

template <typename Json>
std::expected<CategoryOverrides, std::string> read_overrides(const Json& json) {
  // An array, string, number or null is refused at once.
  if (!json.is_object()) return std::unexpected(fmt::format("invalid type: expected {}", kOverridesRecord));
  CategoryOverrides overrides;
  // A missing key and null are the same: the field is absent.
  const auto read_text = [&](const TextOverride& field) -> std::expected<void, std::string> {
    const auto found = json.find(field.key);
    // The field stays nullopt, so the user's own setting stays in force.
    if (found == json.end() || found->is_null()) return {};
    if (!found->is_string()) return std::unexpected(wrong_type(field.key, kOverridesRecord, "a string"));
    overrides.*field.member = found->template get<std::string>();
    return {};
  };
  // The first wrongly typed field ends the read, so later fields are never checked and the error
  // names only that one key.
  for (const auto& field : kTextOverridesBefore) {
    if (auto read = read_text(field); !read) return std::unexpected(read.error());
  }
  // Same rule as the text fields: a missing key or null leaves translation_enabled absent.
  if (const auto found = json.find(kTranslationEnabledKey); found != json.end() && !found->is_null()) {
    if (!found->is_boolean()) return std::unexpected(wrong_type(kTranslationEnabledKey, kOverridesRecord, "a boolean"));
    overrides.translation_enabled = found->template get<bool>();
  }
  for (const auto& field : kTextOverridesAfter) {
    if (auto read = read_text(field); !read) return std::unexpected(read.error());
  }
  return overrides;
}

template <typename Json>
std::optional<std::vector<std::string>> read_string_list(const Json& json) {
  // Any non-string element refuses the whole array, so ["a", 1] gives none rather than ["a"].
  if (!json.is_array()) return std::nullopt;
  std::vector<std::string> items;
  items.reserve(json.size());
  for (const auto& item : json) {
    if (!item.is_string()) return std::nullopt;
    items.push_back(item.template get<std::string>());
  }
  return items;
}

template <typename Json>
std::expected<FormatCategory, std::string> read_category(const Json& json) {
  if (!json.is_object()) return std::unexpected(fmt::format("invalid type: expected {}", kCategoryRecord));
  // Only the first problem is kept. Each helper writes error only while it is empty and returns an
  // empty value, so reading goes on. The result is decided once, at the end.
  std::string error;
  // A missing key records a "missing field" error and yields null, which text and list turn into
  // empty values.
  const auto field = [&](std::string_view key) -> const Json* {
    const auto found = json.find(key);
    if (found == json.end()) {
      if (error.empty()) error = fmt::format("missing field `{}` in {}", key, kCategoryRecord);
      return nullptr;
    }
    return &*found;
  };
  const auto text = [&](std::string_view key) -> std::string {
    const Json* value = field(key);
    if (value == nullptr) return {};
    if (!value->is_string()) {
      if (error.empty()) error = wrong_type(key, kCategoryRecord, "a string");
      return {};
    }
    return value->template get<std::string>();
  };
  const auto list = [&](std::string_view key) -> std::vector<std::string> {
    const Json* value = field(key);
    if (value == nullptr) return {};
    auto items = read_string_list(*value);
    if (!items) {
      if (error.empty()) error = wrong_type(key, kCategoryRecord, "a sequence of strings");
      return {};
    }
    return std::move(*items);
  };

  FormatCategory category;
  category.id = text("id");
  category.name = text("name");
  // When enabled is missing or not a boolean, the default true stays in place, but the recorded
  // error still fails the read.
  if (const Json* enabled = field("enabled"); enabled != nullptr) {
    if (enabled->is_boolean()) {
      category.enabled = enabled->template get<bool>();
    } else if (error.empty()) {
      error = wrong_type("enabled", kCategoryRecord, "a boolean");
    }
  }
  category.process_patterns = list("processPatterns");
  category.browser_keywords = list("browserKeywords");
  category.format_prompt = text("formatPrompt");
  // overrides may be missing or null. It is read only while no earlier error exists, so an earlier
  // message wins. Its own error returns at once, naming CategoryOverrides.
  if (const auto found = json.find("overrides"); found != json.end() && !found->is_null() && error.empty()) {
    auto overrides = read_overrides(*found);
    if (!overrides) return std::unexpected(overrides.error());
    category.overrides = std::move(*overrides);
  }
  if (const Json* order = field("sortOrder"); order != nullptr && error.empty()) {
    // Non-negative integers in a parsed document are stored as unsigned, so they are compared
    // against the int32 maximum; negative ones go through in_range. Example: 2147483648 is
    // unsigned and exceeds 2147483647, so it fails; -5 passes; 1.5 is not an integer and fails.
    const bool fits =
        order->is_number_unsigned()
            ? order->template get<std::uint64_t>() <=
                  static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
            : order->is_number_integer() && std::in_range<std::int32_t>(order->template get<std::int64_t>());
    if (fits) {
      // Reading as int64 works for both stored forms, because fits guarantees the value lies
      // within the int32 range.
      category.sort_order = static_cast<std::int32_t>(order->template get<std::int64_t>());
    } else {
      // is_number_integer holds for both signed and unsigned, so an out-of-range integer gets the
      // range message and any other type gets the type message.
      error = order->is_number_integer()
                  ? fmt::format("invalid value for field `sortOrder` of {}: expected a signed 32-bit integer",
                                kCategoryRecord)
                  : wrong_type("sortOrder", kCategoryRecord, "an integer");
    }
  }
  // createdAt is still checked after the other fields, so its absence becomes the error only when
  // nothing earlier failed.
  category.created_at = text("createdAt");
  if (!error.empty()) return std::unexpected(std::move(error));
  return category;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const CategoryOverrides& overrides) {
  json = nlohmann::ordered_json::object();
  // Absent fields are written as null rather than left out, so the output always holds all nine
  // keys.
  for (const auto& field : kTextOverridesBefore) json[field.key] = optional_text(overrides.*field.member);
  json[kTranslationEnabledKey] = overrides.translation_enabled ? nlohmann::ordered_json(*overrides.translation_enabled)
                                                               : nlohmann::ordered_json(nullptr);
  for (const auto& field : kTextOverridesAfter) json[field.key] = optional_text(overrides.*field.member);
}

void to_json(nlohmann::ordered_json& json, const FormatCategory& category) {
  json = nlohmann::ordered_json::object();
  json["id"] = category.id;
  json["name"] = category.name;
  json["enabled"] = category.enabled;
  json["processPatterns"] = category.process_patterns;
  json["browserKeywords"] = category.browser_keywords;
  json["formatPrompt"] = category.format_prompt;
  // Uses the CategoryOverrides to_json above, so a present overrides object also carries all nine
  // keys.
  json["overrides"] =
      category.overrides ? nlohmann::ordered_json(*category.overrides) : nlohmann::ordered_json(nullptr);
  json["sortOrder"] = category.sort_order;
  json["createdAt"] = category.created_at;
}

std::expected<CategoryOverrides, std::string> category_overrides_from_json(const nlohmann::json& json) {
  return read_overrides(json);
}

std::expected<FormatCategory, std::string> format_category_from_json(const nlohmann::json& json) {
  return read_category(json);
}

std::string string_list_to_text(const std::vector<std::string>& items) {
  // Texts that are not UTF-8 cannot come from the web interface; should one arrive from elsewhere,
  // its bad bytes are stored as U+FFFD rather than failing the write.
  return nlohmann::json(items).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::string> string_list_from_text(std::string_view text) {
  // With exceptions off, malformed text parses to a discarded value; read_string_list refuses it
  // as not an array, so the caller gets an empty list.
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  auto items = read_string_list(json);
  return items ? std::move(*items) : std::vector<std::string>{};
}

std::string overrides_to_text(const CategoryOverrides& overrides) {
  // Same compact, UTF-8 form as string_list_to_text, with all nine keys.
  return nlohmann::ordered_json(overrides).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<CategoryOverrides> overrides_from_text(std::string_view text) {
  // parse() accepts white space around the value and refuses anything else after it; a discarded
  // (invalid) document reads as not an object.
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // The text null gives none, like any other text whose value is not an object.
  if (json.is_discarded() || json.is_null()) return std::nullopt;
  auto overrides = read_overrides(json);
  // A single wrongly typed field makes the whole stored value read as none, and the error text is
  // dropped.
  if (!overrides) return std::nullopt;
  return std::move(*overrides);
}

}  // namespace tamberly::models
