// Reading a command's wire arguments from the JSON object the page sent, by the registry's
// declaration: each argument under its camelCase key, converted to its type, in declaration order.
// The first argument that cannot be read ends the command with
//   "invalid args `{key}` for command `{command}`: {reason}"
// where the reason is "command {command} missing required key {key}" for a missing member (or a
// payload that is no object), the bytes-payload text for raw bytes, or the JSON reader's
// description of what it found and what it expected ("invalid type: integer `5`, expected a
// string", "invalid value: integer `-1`, expected u64"). Members no argument asks for are ignored.
#pragma once

#include "commands/command_registry.h"
#include "models/format_category.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamberly::commands {

using ArgumentValue = std::variant<std::string, bool, std::int32_t, std::uint32_t, std::uint64_t,
                                   std::vector<std::string>, models::FormatCategory>;

// The decoded arguments of one request, by their declared (snake_case) names.
class DecodedArgs {
 public:
  void set(std::string name, ArgumentValue value) { values_.insert_or_assign(std::move(name), std::move(value)); }

  // The argument `name` as T. Asking for an argument the command does not declare, or with another
  // type, is a defect of the handler: std::logic_error.
  template <typename T>
  const T& get(std::string_view name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) missing(name);
    const T* value = std::get_if<T>(&found->second);
    if (value == nullptr) wrong_type(name);
    return *value;
  }

  std::size_t size() const { return values_.size(); }

 private:
  [[noreturn]] static void missing(std::string_view name);
  [[noreturn]] static void wrong_type(std::string_view name);

  std::map<std::string, ArgumentValue, std::less<>> values_;
};

// Decodes every declared argument of `entry` from `payload`, or answers the first failure's text
// (already framed as "invalid args ...").
std::expected<DecodedArgs, std::string> decode_arguments(const CommandEntry& entry, const nlohmann::json& payload);

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// What the JSON reader says of `value` where `expected` was wanted, e.g.
// "invalid type: floating point `20.5`, expected u64".
std::string json_type_mismatch(const nlohmann::json& value, std::string_view expected);

}  // namespace tamberly::commands
