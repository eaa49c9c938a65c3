// Finished dictations as the history tab sees them. A row of the table `history` is written once at the
// end of a dictation and never changed; these records are copies made for one answer.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamberly::models {

// One finished dictation.
struct HistoryEntry {
  std::string id;                              // random UUID v4
  std::string original_text;                   // cleaned transcript, before translation and formatting
  std::optional<std::string> translated_text;  // nothing when nothing was translated
  std::string output_text;                     // the text delivered to the application
  std::string transcription_language;
  std::optional<std::string> output_language;  // nothing when nothing was translated
  std::string transcription_mode;              // "online" or "offline"
  std::string transcription_model;
  std::uint64_t duration_ms = 0;
  std::string created_at;  // now_utc_iso8601 at the time of the dictation

  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// One page of entries, newest first, with the number of all rows the request covers (not only this
// page), from which the history tab computes its page count.
struct HistoryPage {
  std::vector<HistoryEntry> entries;
  std::uint64_t total_count = 0;

  friend bool operator==(const HistoryPage&, const HistoryPage&) = default;
};

namespace detail {
template <typename BasicJson>
BasicJson optional_text_json(const std::optional<std::string>& text) {
  return text ? BasicJson(*text) : BasicJson(nullptr);
}
}  // namespace detail

// All ten keys always present, in this order (kept by nlohmann::ordered_json): id, originalText,
// translatedText, outputText, transcriptionLanguage, outputLanguage, transcriptionMode,
// transcriptionModel, durationMs, createdAt. An absent optional text is null.
template <typename BasicJson>
void to_json(BasicJson& json, const HistoryEntry& entry) {
  json = BasicJson::object();
  json["id"] = entry.id;
  json["originalText"] = entry.original_text;
  json["translatedText"] = detail::optional_text_json<BasicJson>(entry.translated_text);
  json["outputText"] = entry.output_text;
  json["transcriptionLanguage"] = entry.transcription_language;
  json["outputLanguage"] = detail::optional_text_json<BasicJson>(entry.output_language);
  json["transcriptionMode"] = entry.transcription_mode;
  json["transcriptionModel"] = entry.transcription_model;
  json["durationMs"] = entry.duration_ms;
  json["createdAt"] = entry.created_at;
}

// Keys in this order: entries, totalCount.
template <typename BasicJson>
void to_json(BasicJson& json, const HistoryPage& page) {
  json = BasicJson::object();
  auto entries = BasicJson::array();
  for (const auto& entry : page.entries) entries.push_back(BasicJson(entry));
  json["entries"] = std::move(entries);
  json["totalCount"] = page.total_count;
}

}  // namespace tamberly::models
