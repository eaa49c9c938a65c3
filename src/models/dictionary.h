// The user dictionary: word corrections for dictation. Wherever speech recognition writes `reading`,
// the transcript gets `display` instead. One reading may occur in several entries.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace tamberly::models {

// One entry. Never changed once stored: id and time are set at insertion.
struct UserDictionaryEntry {
  std::string id;  // random UUID v4
  std::string reading;
  std::string display;
  std::string created_at;  // now_utc_iso8601 at insertion

  friend bool operator==(const UserDictionaryEntry&, const UserDictionaryEntry&) = default;
};

// Keys in this order: id, reading, display, createdAt.
template <typename BasicJson>
void to_json(BasicJson& json, const UserDictionaryEntry& entry) {
  json = BasicJson::object();
  json["id"] = entry.id;
  json["reading"] = entry.reading;
  json["display"] = entry.display;
  json["createdAt"] = entry.created_at;
}

}  // namespace tamberly::models
