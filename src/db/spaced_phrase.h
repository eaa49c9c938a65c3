// A long search text as a few trigrams instead of one phrase of all of them.
//
// The phrase query of a text of n characters tests n - 2 trigrams at every match, so a long text
// that many rows hold costs n - 2 times as much as a short one. The trigrams at every third
// character (and the last one) cover every character of the text, so the text occurs exactly where
// those trigrams occur in one column at the distances the text puts them: the MATCH expression asks
// for rows holding them all, and the function spaced_phrase(<index>, n) keeps the rows where they
// stand at those distances.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace tamberly::db {

// Texts of at least this many characters are searched this way; shorter ones as one phrase.
inline constexpr std::size_t kSpacedPhraseMinChars = 8;

// The MATCH expression for `query` (ASCII letters lowered as the index holds them): its 3-character
// pieces at 0, 3, 6, ... and n - 3 as quoted phrases joined by AND. Nothing when the query is shorter
// than kSpacedPhraseMinChars or is not well-formed UTF-8 (its characters could not be counted as the
// tokenizer counts them).
std::optional<std::string> spaced_phrase_match(std::string_view query);

// Makes the function spaced_phrase(<fts5 table>, n) available on `connection`: 1 for a row where
// the phrases of the MATCH expression from spaced_phrase_match (a text of n characters) stand in one
// column at the text's distances, else 0. The error is SQLite's message.
std::expected<void, std::string> register_spaced_phrase_function(sqlite3* connection);

}  // namespace tamberly::db
