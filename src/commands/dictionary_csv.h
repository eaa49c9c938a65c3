// The user dictionary as CSV text: what export_dictionary_csv writes and import_dictionary_csv reads.
//
// Export: a byte-order mark, the header "reading,display", then one "reading,display" line per entry,
// each line ended by a line feed. A field is written in double quotes (inner quotes doubled) when it
// holds a comma, a double quote or a line feed, or begins or ends with white space; any other field
// is written as it is.
//
// Import reads every export back exactly and stays lenient with CSV written by hand. It drops the
// first line (the header, whatever it holds) and reads one row per line, CRLF or LF; a line that is
// blank is ignored. A row is split at its first comma: the reading is the text before it, the
// display everything after it, later commas included; both are trimmed of white space. A field that
// starts with a double quote and is closed by one right before its comma (reading) or the end of the
// line (display) is a quoted field: it loses its quotes, "" becomes ", and it keeps its content
// exactly, commas, line breaks and end blanks included. Any other quote is an ordinary character.
#pragma once

#include "db/dictionary_repo.h"
#include "models/dictionary.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::commands {

// Rows examined at most per import; blank lines do not count.
inline constexpr std::size_t kMaxImportLines = 10'000;
// Longest field taken by an import, in characters.
inline constexpr std::size_t kMaxImportFieldChars = 256;

// The field as the export writes it.
std::string escape_csv_field(std::string_view text);

// The whole export text of these entries.
std::string dictionary_csv_text(const std::vector<models::UserDictionaryEntry>& entries);

// The rows of an import text, in line order. A row without a comma or with an empty field is skipped
// without a message; a field of more than 256 characters is skipped with a warning in the log, and
// after 10000 counted rows the rest of the text is ignored with one warning. Never fails.
std::vector<db::DictionaryRow> parse_dictionary_csv(std::string_view text);

}  // namespace tamberly::commands
