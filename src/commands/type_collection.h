// The record types that cross the command boundary, each declared once: its name, doc text, the
// source module that declares it, and its wire shape (named fields in order, or the variant strings
// of an enumeration).
//
// A type enters the collection the first time a command's argument, result or another record's
// field reaches it. The collection orders its types by name; it is filled while the command list is
// built and only read afterwards (no lock needed then).
#pragma once

#include "commands/wire_type.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamberly::commands {

struct RecordField {
  std::string key;  // as it crosses the boundary
  WireType type;
  std::string doc;  // empty: none
};

struct EnumVariant {
  std::string wire;  // the JSON string of the variant
  std::string doc;
};

struct RecordType {
  std::string name;
  std::uint64_t identity = 0;  // 64-bit hash of module and name
  std::string doc;
  std::string module;
  std::vector<RecordField> fields;    // a record
  std::vector<EnumVariant> variants;  // an enumeration (unit variants only)

  bool is_enumeration() const { return !variants.empty(); }
};

class TypeCollection;

// Builds the definition of the record type `name`, reaching the types of its fields through
// `types`. Answers none for a name that is not a record type of the program.
using RecordDefiner = std::optional<RecordType> (*)(std::string_view name, TypeCollection& types);

class TypeCollection {
 public:
  explicit TypeCollection(RecordDefiner definer) : definer_(definer) {}

  // The reference to the record type `name`, entering it (and every type its fields reach) the
  // first time. A type reached again while its own definition is being built finds the placeholder
  // and is not defined twice. An unknown name is a defect of the program: std::logic_error.
  WireType reach(std::string_view name);

  // The definition, or nullptr for a name that is not (or not yet completely) in the collection.
  const RecordType* find(std::string_view name) const;

  // Every type, ordered by name.
  std::vector<const RecordType*> types() const;

  // Names in the order in which they were first reached.
  const std::vector<std::string>& first_reached() const { return first_reached_; }

  std::size_t size() const { return types_.size(); }

 private:
  using Identity = std::pair<std::string, std::uint64_t>;

  RecordDefiner definer_;
  std::map<Identity, RecordType> types_;  // ordered by name first
  std::set<std::string, std::less<>> being_defined_;
  std::vector<std::string> first_reached_;
};

// The identity hash of a record type (FNV-1a over "module::name").
std::uint64_t record_identity(std::string_view module, std::string_view name);

// {"name", "identity" (16 hex digits), "module", "doc", "kind": "record"|"enumeration",
//  "fields": [{"key","type","doc"}] or "variants": [{"wire","doc"}]}.
void to_json(nlohmann::ordered_json& json, const RecordType& type);

}  // namespace tamberly::commands
