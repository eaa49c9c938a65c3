// Clean-up of a raw transcript before it is translated and formatted:
//   1. offline transcriptions only: a transcript holding a hallucinated phrase of its language
//      (services/hallucination_filter.h) is dropped as a whole;
//   2. every transcription: the user dictionary replaces each reading by its display form.
// Neither stage can fail the dictation: a stage that cannot run is skipped with a warning.
// Log target "tamberly::services::post_processor" (the filter's set-up warning:
// "tamberly::coordinator").
#pragma once

#include "db/db_error.h"
#include "models/dictionary.h"
#include "services/hallucination_filter.h"

#include <string>
#include <string_view>
#include <vector>

namespace tamberly::services {

// Replaces, entry by entry in the given order (the dictionary's load order, oldest first), every
// occurrence of the entry's reading by its display: left to right, without overlaps, exact and
// case-sensitive, never searching the inserted text again for the same entry. A later entry works on
// the result of the earlier ones, so replacements chain. Entries with an empty reading are skipped.
std::string apply_user_dictionary(std::string_view text, const std::vector<models::UserDictionaryEntry>& entries);

// The cleaned transcript. `mode` is the dictation's transcription mode: only "offline" is filtered.
// `dictionary` is the dictionary as the dictation read it; a failed read skips the replacement with a
// warning. Never fails.
std::string post_process_transcript(const db::DbResult<std::vector<models::UserDictionaryEntry>>& dictionary,
                                    const ResourceResolver& resolve_resource, std::string_view raw_transcript,
                                    std::string_view mode, std::string_view language);

}  // namespace tamberly::services
