/*
 * Maps each WireType kind to one lower-case name, which both describe() and the JSON form use.
 * Nested types are described, compared and serialized by recursing through `element`. wire_key
 * converts argument names with a single left-to-right scan.
 */
#include "commands/wire_type.h"

namespace tamberly::commands {
namespace {

std::string_view kind_name(WireType::Kind kind) {
  switch (kind) {
    case WireType::Kind::Text: return "text";
    case WireType::Kind::Bool: return "bool";
    case WireType::Kind::I32: return "i32";
    case WireType::Kind::U32: return "u32";
    case WireType::Kind::U64: return "u64";
    case WireType::Kind::Unit: return "unit";
    case WireType::Kind::List: return "list";
    case WireType::Kind::Optional: return "optional";
    case WireType::Kind::Map: return "map";
    case WireType::Kind::Record: return "record";
  }
  // This is reached only for a value outside the enumerators, because every enumerator returns
  // above; such a value is named "unit".
  return "unit";
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string WireType::describe() const {
  switch (kind) {
    // This case, and the two cases below it, dereferences `element`, which nested() sets for List,
    // Optional and Map. The recursion gives "list of optional text" for list(optional(text())).
    case Kind::List: return "list of " + element->describe();
    case Kind::Optional: return "optional " + element->describe();
    case Kind::Map: return "map of text to " + element->describe();
    case Kind::Record: return record;
    default: return std::string(kind_name(kind));
  }
}

bool operator==(const WireType& a, const WireType& b) {
  if (a.kind != b.kind || a.record != b.record) return false;
  // If either element is null, the two are equal only when both are null. Otherwise the pointees
  // are compared deeply, so two separately built list(text()) values compare equal even though
  // their shared pointers differ.
  if (!a.element || !b.element) return a.element == b.element;
  return *a.element == *b.element;
}

void to_json(nlohmann::ordered_json& json, const WireType& type) {
  json = nlohmann::ordered_json::object();
  json["kind"] = kind_name(type.kind);
  if (type.kind == WireType::Kind::Record) json["name"] = type.record;
  // The element is serialized by this same function, so nesting gives nested objects:
  // {"kind":"optional","element":{"kind":"list","element":{...}}}.
  if (type.element) json["element"] = *type.element;
}

std::string wire_key(std::string_view snake_name) {
  std::string key;
  key.reserve(snake_name.size());
  for (std::size_t i = 0; i < snake_name.size(); ++i) {
    const char c = snake_name[i];
    // An underscore not followed by an ASCII letter is kept. For "model__id", the first '_' is
    // kept because '_' follows it, and the second '_' turns 'i' into 'I', giving "model_Id".
    // Trailing "a_" and "a_1" stay unchanged.
    if (c == '_' && i + 1 < snake_name.size() && is_ascii_letter(snake_name[i + 1])) {
      const char next = snake_name[++i];
      // An upper-case letter after the underscore is appended as it is, so "a_B" becomes "aB".
      key += (next >= 'a' && next <= 'z') ? static_cast<char>(next - 'a' + 'A') : next;
      continue;
    }
    key += c;
  }
  return key;
}

}  // namespace tamberly::commands
