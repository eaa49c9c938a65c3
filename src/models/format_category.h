// Format categories: a group of applications with formatting instructions of their own and the
// settings that apply instead of the user's while one of those applications is in front.
//
// A category is one row of the table `format_categories` (see db/format_category_repo.h) and
// crosses the command boundary as one JSON object with camelCase member names in declaration order.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::models {

// Settings a category replaces while it is the chosen one; an absent field leaves the user's setting
// in force. The values are kept as the web interface sent them, unchecked.
struct CategoryOverrides {
  std::optional<std::string> transcription_mode;         // transcription_mode: "online" / "offline"
  std::optional<std::string> online_model;               // online_model
  std::optional<std::string> offline_model;              // offline_model
  std::optional<bool> translation_enabled;               // translation_enabled
  std::optional<std::string> translation_mode;           // translation_mode: "online" / "offline"
  std::optional<std::string> online_translation_model;   // online_translation_model
  std::optional<std::string> offline_translation_model;  // offline_translation_model
  std::optional<std::string> output_language;            // output_language
  std::optional<std::string> icon;                       // the icon the web interface shows; no setting

  friend bool operator==(const CategoryOverrides&, const CategoryOverrides&) = default;
};

struct FormatCategory {
  std::string id;  // UUID v4 for added categories; "email", "chat", "notes", "code", "browser" when seeded
  std::string name;
  bool enabled = true;
  std::vector<std::string> process_patterns;  // process names ("outlook.exe") or application names
  std::vector<std::string> browser_keywords;  // looked for in the title of a browser window in front
  std::string format_prompt;                  // one instruction per line, possibly empty
  std::optional<CategoryOverrides> overrides;
  std::int32_t sort_order = 0;  // list position, ascending, from 1
  std::string created_at;       // UTC ISO-8601

  friend bool operator==(const FormatCategory&, const FormatCategory&) = default;
};

// ---- JSON form ---------------------------------------------------------------------------------

// All nine keys in field order; an absent field is written as null, never left out.
void to_json(nlohmann::ordered_json& json, const CategoryOverrides& overrides);
// The nine keys in field order; `overrides` is null when absent.
void to_json(nlohmann::ordered_json& json, const FormatCategory& category);

// Reads an overrides object: a missing key and null both give an absent field, unknown keys are
// ignored, and a value of the wrong JSON type makes the whole object unreadable (the error says so,
// naming "struct CategoryOverrides").
std::expected<CategoryOverrides, std::string> category_overrides_from_json(const nlohmann::json& json);

// Reads a whole category as the web interface sends it: every key but `overrides` must be present
// with its JSON type, `sortOrder` an integer in the signed 32-bit range; `overrides` may be missing
// or null. The error names "struct FormatCategory" (or "struct CategoryOverrides").
std::expected<FormatCategory, std::string> format_category_from_json(const nlohmann::json& json);

// ---- storage form ------------------------------------------------------------------------------

// Compact JSON array text of the strings, non-ASCII characters as UTF-8: ["a","b"].
std::string string_list_to_text(const std::vector<std::string>& items);

// The strings of a stored JSON array text. Text that is not an array of strings only (not JSON, another
// value, or any element that is not a string) gives an empty list.
std::vector<std::string> string_list_from_text(std::string_view text);

// Compact JSON object text with all nine keys.
std::string overrides_to_text(const CategoryOverrides& overrides);

// The overrides of a stored text: white space may surround the object, anything else after it, any
// unreadable text (the text null included) gives none.
std::optional<CategoryOverrides> overrides_from_text(std::string_view text);

}  // namespace tamberly::models
