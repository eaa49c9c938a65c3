/*
 * Checks an IPC payload against a command's declared arguments and turns each value into a typed
 * ArgumentValue. decode_arguments walks entry.arguments in order, looks up each argument's key in
 * the JSON object and hands the value to read_value, which dispatches on the WireType to
 * read_integer, read_text or the model's own reader. Bad input comes back as text naming the key
 * and command. A declared type with no reader, or a handler asking DecodedArgs for an argument
 * wrongly, throws logic_error as a program error.
 */
#include "commands/command_args.h"

#include <fmt/format.h>

#include <limits>
#include <stdexcept>
#include <type_traits>

namespace tamberly::commands {
namespace {

using Json = nlohmann::json;

// Describes the value found, in the wording of the mismatch text; strings appear quoted and
// escaped by dump().
std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string: return fmt::format("string {}", value.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "bytes";
    case Json::value_t::discarded: return "nothing";
  }
  return "nothing";
}

// Used only for integers outside the target type's range, so the value is always described as an
// integer.
std::string out_of_range(const Json& value, std::string_view expected) {
  return fmt::format("invalid value: integer `{}`, expected {}", value.dump(), expected);
}

// An integer within T's range; a fraction, another JSON type or a number outside the range fails.
template <typename T>
std::expected<T, std::string> read_integer(const Json& value, std::string_view expected) {
  // Parsed non-negative integers are stored as unsigned, so only the upper bound needs checking
  // here.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // For i32, 3000000000 exceeds 2147483647 and fails; for u64, every unsigned value fits.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(out_of_range(value, expected));
    return static_cast<T>(number);
  }
  // is_number_integer is also true for unsigned values, so with the branch above first, only
  // signed storage gets here.
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    // The negative check comes first, so the cast to uint64 never wraps a negative number: -1 for
    // u32 fails here.
    if constexpr (std::is_unsigned_v<T>) {
      if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<T>::max()) {
        return std::unexpected(out_of_range(value, expected));
      }
    } else {
      // For i32, -3000000000 is below the minimum and fails.
      if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max()) {
        return std::unexpected(out_of_range(value, expected));
      }
    }
    return static_cast<T>(number);
  }
  // A float such as 1.0 fails here as a type mismatch, as do strings and all other types.
  return std::unexpected(json_type_mismatch(value, expected));
}

std::expected<std::string, std::string> read_text(const Json& value) {
  if (!value.is_string()) return std::unexpected(json_type_mismatch(value, "a string"));
  return value.get<std::string>();
}

std::expected<ArgumentValue, std::string> read_value(const WireType& type, const Json& value) {
  switch (type.kind) {
    case WireType::Kind::Text: return read_text(value);
    case WireType::Kind::Bool:
      if (!value.is_boolean()) return std::unexpected(json_type_mismatch(value, "a boolean"));
      return value.get<bool>();
    case WireType::Kind::I32: return read_integer<std::int32_t>(value, "i32");
    case WireType::Kind::U32: return read_integer<std::uint32_t>(value, "u32");
    case WireType::Kind::U64: return read_integer<std::uint64_t>(value, "u64");
    case WireType::Kind::List: {
      if (!value.is_array()) return std::unexpected(json_type_mismatch(value, "a sequence"));
      // Only lists of text have a reader; any other element type breaks out to the logic_error
      // below.
      if (type.element->kind != WireType::Kind::Text) break;
      std::vector<std::string> items;
      items.reserve(value.size());
      for (const auto& item : value) {
        auto text = read_text(item);
        // The first non-string item fails the whole list, with the same mismatch text as a single
        // text argument.
        if (!text) return std::unexpected(text.error());
        items.push_back(std::move(*text));
      }
      return items;
    }
    case WireType::Kind::Record: {
      // FormatCategory is the only record type with a reader; it uses the model's own JSON parser
      // and error text.
      if (type.record != "FormatCategory") break;
      auto category = models::format_category_from_json(value);
      if (!category) return std::unexpected(category.error());
      return std::move(*category);
    }
    default: break;
  }
  // Reached only for a declared type with no reader, which is a program error rather than bad
  // input, so it throws instead of returning an error.
  throw std::logic_error(fmt::format("no argument reader for the type {}", type.describe()));
}

}  // namespace

// Thrown as logic_error, since the handler and not the caller is at fault.
void DecodedArgs::missing(std::string_view name) {
  throw std::logic_error(fmt::format("the handler asked for an undeclared argument {}", name));
}

void DecodedArgs::wrong_type(std::string_view name) {
  throw std::logic_error(fmt::format("the handler asked for the argument {} with another type", name));
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string json_type_mismatch(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_found(value), expected);
}

std::expected<DecodedArgs, std::string> decode_arguments(const CommandEntry& entry, const nlohmann::json& payload) {
  DecodedArgs decoded;
  for (const auto& argument : entry.arguments) {
    const std::string key = argument.key();
    // Checked inside the loop, so a command with no arguments accepts any payload, a bytes payload
    // included.
    if (payload.is_binary()) {
      return std::unexpected(
          invalid_args_text(key, entry.name,
                            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                        entry.name, key)));
    }
    // A payload that is not an object fails with the first declared argument's key reported as
    // missing.
    if (!payload.is_object() || !payload.contains(key)) {
      return std::unexpected(
          invalid_args_text(key, entry.name, fmt::format("command {} missing required key {}", entry.name, key)));
    }
    // The value is looked up by key() but stored under argument.name, the name handlers ask
    // DecodedArgs for.
    auto value = read_value(argument.type, payload.at(key));
    // Decoding stops at the first bad argument, so later arguments are not checked.
    if (!value) return std::unexpected(invalid_args_text(key, entry.name, value.error()));
    decoded.set(argument.name, std::move(*value));
  }
  return decoded;
}

}  // namespace tamberly::commands
