// The table `user_dictionary`: readings and the display forms that replace them in every transcript.
// One reading may occur in several entries.
//
// Every function expects its caller to hold the Database lock for the whole call (db/database.h).
// Nothing is cached: every reader queries again, so the next dictation sees every change.
#pragma once

#include "db/connection.h"
#include "models/dictionary.h"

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

}  // namespace tamberly::db
