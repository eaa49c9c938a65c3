/*
 * Wraps each user-dictionary repository call so that its failure becomes the plain error text sent
 * to the page, moving the repository error's message out unchanged. Writes hold the Database lock
 * from the guard's creation until the function returns. Validation of lengths and of the import
 * mode runs before any connection is taken, so refused input never waits on the lock. Export
 * reuses the listing and only formats its result.
 */
#include "commands/dictionary_commands.h"

#include "commands/dictionary_csv.h"
#include "core/utf8.h"
#include "db/dictionary_repo.h"

#include <fmt/format.h>

namespace tamberly::commands {

std::expected<std::vector<models::UserDictionaryEntry>, std::string> list_dictionary(db::Database& database) {
  auto reader = database.read();
  auto entries = db::load_dictionary_entries(*reader);
  if (!entries) return std::unexpected(std::move(entries.error().message));
  return std::move(*entries);
}

std::expected<models::UserDictionaryEntry, std::string> add_dictionary_entry(db::Database& database,
                                                                             const AddDictionaryEntryArgs& args) {
  // char_count counts characters, so a reading of 256 kana (768 UTF-8 bytes) passes while 257
  // characters are refused; when both fields are too long only the reading's message is returned.
  if (core::char_count(args.reading) > kMaxDictionaryTextChars) {
    return std::unexpected(fmt::format("読みは{}文字以内で入力してください", kMaxDictionaryTextChars));
  }
  if (core::char_count(args.display) > kMaxDictionaryTextChars) {
    return std::unexpected(fmt::format("表記は{}文字以内で入力してください", kMaxDictionaryTextChars));
  }
  // The lock is taken only after both checks, so a refused entry never blocks other writers.
  auto guard = database.lock();
  auto entry = db::insert_dictionary_entry(*guard, args.reading, args.display);
  if (!entry) return std::unexpected(std::move(entry.error().message));
  return std::move(*entry);
}

std::expected<void, std::string> delete_dictionary_entry(db::Database& database,
                                                         const DeleteDictionaryEntryArgs& args) {
  auto guard = database.lock();
  auto deleted = db::delete_dictionary_entry(*guard, args.id);
  if (!deleted) return std::unexpected(std::move(deleted.error().message));
  return {};
}

std::expected<void, std::string> clear_dictionary(db::Database& database) {
  auto guard = database.lock();
  auto cleared = db::clear_dictionary_entries(*guard);
  if (!cleared) return std::unexpected(std::move(cleared.error().message));
  return {};
}

std::expected<std::vector<models::UserDictionaryEntry>, std::string> import_dictionary_csv(
    db::Database& database, const ImportDictionaryCsvArgs& args) {
  // Skip is the default, and only the exact lowercase strings pass: "Overwrite" or "skip " with a
  // space is refused.
  db::DictionaryImportMode mode = db::DictionaryImportMode::Skip;
  if (args.mode == "overwrite") {
    mode = db::DictionaryImportMode::Overwrite;
  } else if (args.mode != "skip") {
    return std::unexpected(fmt::format("無効なインポートモード: {}", args.mode));
  }
  // Parsing runs before the lock so the lock covers only the inserts; a header-only or empty text
  // yields no rows and still reaches the repository.
  const auto rows = parse_dictionary_csv(args.csv_content);
  auto guard = database.lock();
  auto inserted = db::import_dictionary_rows(*guard, rows, mode);
  if (!inserted) return std::unexpected(std::move(inserted.error().message));
  return std::move(*inserted);
}

std::expected<std::string, std::string> export_dictionary_csv(db::Database& database) {
  // Going through list_dictionary keeps export in the listing's order and passes its error text on
  // unchanged.
  auto entries = list_dictionary(database);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return dictionary_csv_text(*entries);
}

}  // namespace tamberly::commands
