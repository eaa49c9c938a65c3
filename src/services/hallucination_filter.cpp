/*
 * Loads the phrase file into a map from language code to phrase list and tests transcripts against
 * it. load resolves the resource path, reads the file whole as bytes and passes the text to parse,
 * adding a prefix that names the failed stage to any error. parse accepts only an object whose
 * every member is an array of strings; one wrongly typed member or element rejects the whole file.
 * contains_hallucination_phrase looks up the exact language key and scans that list only.
 */
#include "services/hallucination_filter.h"

#include "core/logging.h"
#include "core/unicode.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tamberly::services {
namespace {

using nlohmann::json;

std::string errno_text() {
  // Reads errno when called, so it must come straight after the failed stream operation.
  return std::error_code(errno, std::generic_category()).message();
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  std::error_code error;
  // A failing directory check leaves `error` set and is ignored; the open below then reports the
  // problem.
  if (std::filesystem::is_directory(path, error)) return std::unexpected(path.string() + ": Is a directory");
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(path.string() + ": " + errno_text());
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) return std::unexpected(path.string() + ": " + errno_text());
  return std::move(content).str();
}

}  // namespace

std::expected<HallucinationFilter, std::string> HallucinationFilter::parse(std::string_view json_text) {
  json parsed;
  try {
    parsed = json::parse(json_text);
  } catch (const json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  // A top-level array or string, such as ["x"], is refused here before any member is read.
  if (!parsed.is_object()) return std::unexpected("invalid type: expected an object of language codes");
  PhraseMap phrases;
  for (const auto& [language, list] : parsed.items()) {
    if (!list.is_array()) return std::unexpected("invalid type for \"" + language + "\": expected an array of strings");
    std::vector<std::string> texts;
    texts.reserve(list.size());
    for (const auto& phrase : list) {
      if (!phrase.is_string()) {
        return std::unexpected("invalid type in \"" + language + "\": expected an array of strings");
      }
      texts.push_back(phrase.get<std::string>());
    }
    // items() yields each key once, so each language gets a single list.
    phrases.insert_or_assign(language, std::move(texts));
  }
  return HallucinationFilter(std::move(phrases));
}

std::expected<HallucinationFilter, std::string> HallucinationFilter::load(const ResourceResolver& resolve) {
  const auto path = resolve(std::filesystem::path(kHallucinationPhrasesResource));
  if (!path) return std::unexpected("hallucination_phrases.json のパス解決に失敗: " + path.error());
  const auto text = read_text_file(*path);
  if (!text) return std::unexpected("hallucination_phrases.json の読み込みに失敗: " + text.error());
  auto filter = parse(*text);
  if (!filter) return std::unexpected("JSONパースに失敗: " + filter.error());
  core::logger("tamberly::services::post_processor")
      ->info("HallucinationFilter を初期化しました（{}言語）", filter->phrases().size());
  return filter;
}

bool contains_hallucination_phrase(const HallucinationFilter& filter, std::string_view text,
                                   std::string_view language) {
  // Only the transcript is trimmed; a phrase stored with a leading space never matches at the very
  // start of a trimmed text.
  const std::string_view trimmed = core::trim_unicode_whitespace(text);
  // The transparent comparator lets the string_view key be looked up without building a
  // std::string.
  const auto found = filter.phrases().find(language);
  if (found == filter.phrases().end()) return false;
  for (const auto& phrase : found->second) {
    if (trimmed.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace tamberly::services
