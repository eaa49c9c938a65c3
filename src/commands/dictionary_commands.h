// The dictionary tab's commands on the user dictionary: list, add, delete one, clear, CSV import
// and export.
//
// Each body takes the shared Database and its typed arguments; a failure is the text the web
// interface receives: a database failure is SQLite's own message, without prefix. The listing and the
// export read on a read connection; the changes take the Database lock. Each holds its connection
// only for its statements.
#pragma once

#include "db/database.h"
#include "models/dictionary.h"

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace tamberly::commands {

// The longest reading and the longest display form, in characters (not bytes).
inline constexpr std::size_t kMaxDictionaryTextChars = 256;

// add_dictionary_entry: reading, display.
struct AddDictionaryEntryArgs {
  std::string reading;
  std::string display;
};

// delete_dictionary_entry: id.
struct DeleteDictionaryEntryArgs {
  std::string id;
};

// import_dictionary_csv: csvContent, mode ("skip" or "overwrite").
struct ImportDictionaryCsvArgs {
  std::string csv_content;
  std::string mode;
};

// Every entry, oldest first.
std::expected<std::vector<models::UserDictionaryEntry>, std::string> list_dictionary(db::Database& database);

// Stores reading and display unchanged and answers the new entry. A reading already in the dictionary
// is no obstacle. A reading, then a display, of more than 256 characters is refused before the
// database is touched.
std::expected<models::UserDictionaryEntry, std::string> add_dictionary_entry(db::Database& database,
                                                                             const AddDictionaryEntryArgs& args);

// Answers JSON null; also when no entry had that id.
std::expected<void, std::string> delete_dictionary_entry(db::Database& database, const DeleteDictionaryEntryArgs& args);

// Removes every entry; answers JSON null.
std::expected<void, std::string> clear_dictionary(db::Database& database);

// Adds the rows of the CSV text (dictionary_csv.h) and answers the entries inserted, in line order.
// Any other mode than "skip" or "overwrite" is refused before the database is touched. The rows are
// applied in one transaction: a database failure on any row changes nothing.
std::expected<std::vector<models::UserDictionaryEntry>, std::string> import_dictionary_csv(
    db::Database& database, const ImportDictionaryCsvArgs& args);

// The whole dictionary as CSV text, oldest entry first.
std::expected<std::string, std::string> export_dictionary_csv(db::Database& database);

}  // namespace tamberly::commands
