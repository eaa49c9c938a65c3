// The types that arguments, results and record fields have on the command boundary, and the rule
// that turns a snake_case argument name into its wire key.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace tamberly::commands {

struct WireType {
  enum class Kind {
    Text,      // JSON string
    Bool,      // JSON true / false
    I32,       // JSON number, signed 32-bit
    U32,       // JSON number, unsigned 32-bit
    U64,       // JSON number, unsigned 64-bit
    Unit,      // JSON null
    List,      // JSON array of `element`
    Optional,  // `element` or JSON null
    Map,       // JSON object from text to `element`
    Record,    // a record type of the type collection, by name
  };

  Kind kind = Kind::Unit;
  std::string record;                       // Record: the record type's name
  std::shared_ptr<const WireType> element;  // List, Optional, Map

  static WireType text() { return WireType{Kind::Text}; }
  static WireType boolean() { return WireType{Kind::Bool}; }
  static WireType i32() { return WireType{Kind::I32}; }
  static WireType u32() { return WireType{Kind::U32}; }
  static WireType u64() { return WireType{Kind::U64}; }
  static WireType unit() { return WireType{Kind::Unit}; }
  static WireType list(WireType element) { return nested(Kind::List, std::move(element)); }
  static WireType optional(WireType element) { return nested(Kind::Optional, std::move(element)); }
  static WireType map_of(WireType element) { return nested(Kind::Map, std::move(element)); }
  static WireType record_named(std::string name) { return WireType{Kind::Record, std::move(name), nullptr}; }

  // "text", "list of text", "optional GpuInfo", "map of text to HotkeyBinding".
  std::string describe() const;

  friend bool operator==(const WireType& a, const WireType& b);

 private:
  static WireType nested(Kind kind, WireType element) {
    return WireType{kind, {}, std::make_shared<const WireType>(std::move(element))};
  }
};

// {"kind": "list", "element": {"kind": "text"}}, {"kind": "record", "name": "GpuInfo"}.
void to_json(nlohmann::ordered_json& json, const WireType& type);

// The wire key of an argument: each underscore followed by a letter becomes that letter in upper
// case ("model_id" -> "modelId", "csv_content" -> "csvContent"); other characters stay as they are.
std::string wire_key(std::string_view snake_name);

}  // namespace tamberly::commands
