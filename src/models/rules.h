// The user's common formatting rules: short natural-language instructions that the language model
// applies to every dictation, in ascending `sort_order`.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace tamberly::models {

// One rule. Never changed once stored: id, order and time are set at insertion.
struct PromptRule {
  std::string id;       // random UUID v4
  std::string content;  // stored exactly as given
  std::int32_t sort_order = 0;
  std::string created_at;  // now_utc_iso8601 at insertion

  friend bool operator==(const PromptRule&, const PromptRule&) = default;
};

// Keys in this order: id, content, sortOrder, createdAt.
template <typename BasicJson>
void to_json(BasicJson& json, const PromptRule& rule) {
  json = BasicJson::object();
  json["id"] = rule.id;
  json["content"] = rule.content;
  json["sortOrder"] = rule.sort_order;
  json["createdAt"] = rule.created_at;
}

}  // namespace tamberly::models
