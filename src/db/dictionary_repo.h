// The table `user_dictionary`: readings and the display forms that replace them in every transcript.
// One reading may occur in several entries.
//
// Every function expects its caller to hold the Database lock for the whole call (db/database.h).
// Nothing is cached: every reader queries again, so the next dictation sees every change.
#pragma once

#include "db/connection.h"
#include "models/dictionary.h"

#include <string>
#include <string_view>
#include <vector>

namespace tamberly::db {

// Every entry, oldest first (created_at, then insertion order). A row that cannot be read fails the
// whole call.
DbResult<std::vector<models::UserDictionaryEntry>> load_dictionary_entries(Connection& connection);

// Stores a new entry with a new UUID v4 and now_utc_iso8601; reading and display are kept exactly as
// given (no trimming, no check for an existing reading).
DbResult<models::UserDictionaryEntry> insert_dictionary_entry(Connection& connection, std::string_view reading,
                                                              std::string_view display);

// Removes the entry with `id`; no entry with that id is no error.
DbResult<void> delete_dictionary_entry(Connection& connection, std::string_view id);

// Removes every entry.
DbResult<void> clear_dictionary_entries(Connection& connection);

// One row of an import: reading and display, already trimmed and checked.
struct DictionaryRow {
  std::string reading;
  std::string display;
};

// What an import does with a row whose reading is already in the table (exact comparison):
// Skip keeps the existing entries and drops the row; Overwrite deletes every entry with that reading
// and inserts the row.
enum class DictionaryImportMode { Skip, Overwrite };

// Applies the rows in order and returns the entries inserted, in that order. All rows are applied
// in one transaction: a failure leaves the table as it was before the call.
DbResult<std::vector<models::UserDictionaryEntry>> import_dictionary_rows(Connection& connection,
                                                                          const std::vector<DictionaryRow>& rows,
                                                                          DictionaryImportMode mode);

}  // namespace tamberly::db
