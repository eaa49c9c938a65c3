/*
 * Cleans a raw transcript in two stages: a hallucination filter that empties the whole text in
 * offline mode, then user-dictionary replacement on whatever remains.
 */
#include "services/post_processor.h"

#include "core/logging.h"
#include "core/unicode.h"

#include <optional>

namespace tamberly::services {

std::string apply_user_dictionary(std::string_view text, const std::vector<models::UserDictionaryEntry>& entries) {
  std::string current(text);
  for (const auto& entry : entries) {
    if (entry.reading.empty()) continue;
    std::string replaced;
    replaced.reserve(current.size());
    std::size_t position = 0;
    // Searching resumes in current after the matched reading, not in replaced, so inserted
    // displays are never rescanned: "aaa" with reading "aa" becomes the display followed by "a".
    for (std::size_t found = current.find(entry.reading); found != std::string::npos;
         found = current.find(entry.reading, position)) {
      replaced.append(current, position, found - position);
      replaced.append(entry.display);
      position = found + entry.reading.size();
    }
    replaced.append(current, position);
    // The next entry works on this result, so a→b followed by b→c turns "a" into "c".
    current = std::move(replaced);
  }
  return current;
}

std::string post_process_transcript(const db::DbResult<std::vector<models::UserDictionaryEntry>>& dictionary,
                                    const ResourceResolver& resolve_resource, std::string_view raw_transcript,
                                    std::string_view mode, std::string_view language) {
  const auto log = core::logger("tamberly::services::post_processor");

  std::optional<HallucinationFilter> filter;
  if (mode == "offline") {
    // The filter is loaded anew on each offline call; a load failure only skips filtering.
    auto loaded = HallucinationFilter::load(resolve_resource);
    if (loaded) {
      filter = std::move(*loaded);
    } else {
      core::logger("tamberly::coordinator")->warn("HallucinationFilterの初期化に失敗（スキップ）: {}", loaded.error());
    }
  }

  std::string_view text = raw_transcript;
  if (filter && contains_hallucination_phrase(*filter, raw_transcript, language)) {
    log->info("幻覚フレーズを検出しました（フレーズマッチング）: {}", core::trim_unicode_whitespace(raw_transcript));
    // An emptied text still goes through the dictionary step, which returns it empty.
    text = {};
  }

  if (!dictionary) {
    log->warn("辞書エントリの取得に失敗しました（置換スキップ）: {}", dictionary.error().message);
    // Without a dictionary the text is returned as it stands, filtered or not.
    return std::string(text);
  }
  return apply_user_dictionary(text, *dictionary);
}

}  // namespace tamberly::services
