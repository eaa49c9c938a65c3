#include "commands/dictionary_commands.h"

#include "core/utf8.h"
#include "db/dictionary_repo.h"

#include <fmt/format.h>

namespace tamberly::commands {

std::expected<std::vector<models::UserDictionaryEntry>, std::string> list_dictionary(db::Database& database) {
  auto guard = database.lock();
  auto entries = db::load_dictionary_entries(*guard);
  if (!entries) return std::unexpected(std::move(entries.error().message));
  return std::move(*entries);
}

std::expected<models::UserDictionaryEntry, std::string> add_dictionary_entry(db::Database& database,
                                                                             const AddDictionaryEntryArgs& args) {
  if (core::char_count(args.reading) > kMaxDictionaryTextChars) {
    return std::unexpected(fmt::format("読みは{}文字以内で入力してください", kMaxDictionaryTextChars));
  }
  if (core::char_count(args.display) > kMaxDictionaryTextChars) {
    return std::unexpected(fmt::format("表記は{}文字以内で入力してください", kMaxDictionaryTextChars));
  }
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

}  // namespace tamberly::commands
