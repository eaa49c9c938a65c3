// Phrases that offline speech models write for a recording in which nobody said them (sign-offs of
// video subtitles they were trained on, typically produced for silence or noise). A transcript that
// holds one of them is not trusted at all.
//
// The phrases are data: the resource "resources/hallucination_phrases.json", one JSON object whose
// member names are transcription-language codes ("ja", "en", ...) and whose values are arrays of
// strings. The filter is read afresh for every offline dictation, so an edited file takes effect at
// the next one. Log target "tamberly::services::post_processor".
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::services {

inline constexpr std::string_view kHallucinationPhrasesResource = "resources/hallucination_phrases.json";

// Finds a file inside the program's resource folder (core::resolve_resource in the program).
using ResourceResolver = std::function<std::expected<std::filesystem::path, std::string>(const std::filesystem::path&)>;

class HallucinationFilter {
 public:
  using PhraseMap = std::map<std::string, std::vector<std::string>, std::less<>>;

  HallucinationFilter() = default;
  explicit HallucinationFilter(PhraseMap phrases) : phrases_(std::move(phrases)) {}

  // Resolves, reads and parses the phrase file, then logs how many languages it holds. Fails with
  // "hallucination_phrases.json のパス解決に失敗: {}", "hallucination_phrases.json の読み込みに失敗: {}"
  // or "JSONパースに失敗: {}".
  static std::expected<HallucinationFilter, std::string> load(const ResourceResolver& resolve);

  // The phrase file's text as a filter; the error is the parser's text (not JSON, not an object of
  // arrays of strings).
  static std::expected<HallucinationFilter, std::string> parse(std::string_view json_text);

  const PhraseMap& phrases() const { return phrases_; }

 private:
  PhraseMap phrases_;
};

// True when a phrase listed for exactly `language` occurs in `text` trimmed of Unicode white space
// (case-sensitive, byte-exact substring). No list for the language: false. An empty phrase occurs in
// every text.
bool contains_hallucination_phrase(const HallucinationFilter& filter, std::string_view text, std::string_view language);

}  // namespace tamberly::services
