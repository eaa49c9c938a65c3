/*
 * Builds and serialises the type collection. reach defines a type through the injected definer,
 * which may call reach again for its fields; a set of names being defined stops a cycle from
 * recursing without end. Finished definitions go into a map keyed by name and identity, which
 * gives types() its name order.
 */
#include "commands/type_collection.h"

#include <fmt/format.h>

#include <stdexcept>

namespace tamberly::commands {

std::uint64_t record_identity(std::string_view module, std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Each byte is XORed into the hash and then multiplied by the prime, wrapping at 64 bits, over
  // the module, then "::", then the name.
  const auto mix = [&hash](std::string_view text) {
    for (const char c : text) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ULL;
    }
  };
  mix(module);
  mix("::");
  mix(name);
  return hash;
}

WireType TypeCollection::reach(std::string_view name) {
  WireType reference = WireType::record_named(std::string(name));
  // A type already entered, or one whose builder is still running, answers the bare reference, so
  // the chain A→B→A stops at the second A.
  if (find(name) != nullptr || being_defined_.contains(reference.record)) return reference;
  // The placeholder: a field that leads back to this type while it is being defined finds it here.
  being_defined_.insert(reference.record);
  first_reached_.push_back(reference.record);
  // The definer may re-enter reach, and the types it reaches are stored before this one, which is
  // stored only below.
  std::optional<RecordType> definition = definer_(name, *this);
  being_defined_.erase(reference.record);
  if (!definition) throw std::logic_error(fmt::format("no record type named {}", name));
  definition->identity = record_identity(definition->module, definition->name);
  Identity identity(definition->name, definition->identity);
  types_.emplace(std::move(identity), std::move(*definition));
  return reference;
}

const RecordType* TypeCollection::find(std::string_view name) const {
  // A linear scan, since the map key also holds the identity hash.
  for (const auto& [identity, definition] : types_) {
    if (identity.first == name) return &definition;
  }
  return nullptr;
}

std::vector<const RecordType*> TypeCollection::types() const {
  std::vector<const RecordType*> all;
  for (const auto& [identity, definition] : types_) all.push_back(&definition);
  return all;
}

void to_json(nlohmann::ordered_json& json, const RecordType& type) {
  json = nlohmann::ordered_json::object();
  json["name"] = type.name;
  // Zero-padded lowercase hex, so identity 0xabc is written "0000000000000abc".
  json["identity"] = fmt::format("{:016x}", type.identity);
  json["module"] = type.module;
  json["doc"] = type.doc;
  json["kind"] = type.is_enumeration() ? "enumeration" : "record";
  if (type.is_enumeration()) {
    auto variants = nlohmann::ordered_json::array();
    for (const auto& variant : type.variants) {
      nlohmann::ordered_json entry;
      entry["wire"] = variant.wire;
      entry["doc"] = variant.doc;
      variants.push_back(std::move(entry));
    }
    json["variants"] = std::move(variants);
  } else {
    auto fields = nlohmann::ordered_json::array();
    for (const auto& field : type.fields) {
      nlohmann::ordered_json entry;
      entry["key"] = field.key;
      entry["type"] = field.type;
      entry["doc"] = field.doc;
      fields.push_back(std::move(entry));
    }
    json["fields"] = std::move(fields);
  }
}

}  // namespace tamberly::commands
