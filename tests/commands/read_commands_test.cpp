// The commands that only read run on read connections: each answers while a writer holds the write
// lock in the middle of a transaction, and sees what was committed before it, not the writer's
// unfinished change.
#include "commands/dictionary_commands.h"
#include "commands/format_commands.h"
#include "commands/history_commands.h"
#include "commands/hotkey_commands.h"
#include "commands/rules_commands.h"
#include "commands/settings_commands.h"
#include "db/history_repo.h"
#include "services/settings_service.h"
#include "user_data_fixture.h"

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace tamberly::commands::testing {
namespace {

// Far beyond any wait a working build has; only a command stuck behind the lock reaches it.
constexpr auto kStuck = std::chrono::seconds(60);

class ReadCommandsTest : public UserDataTest {};

// What a command answered, reduced to what the test compares: the number of rows it saw, or the error.
using Seen = std::expected<std::size_t, std::string>;

template <typename T>
Seen rows_of(const std::expected<std::vector<T>, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return result->size();
}

TEST_F(ReadCommandsTest, ReadOnlyCommandsAnswerBesideAWriterAndSeeOnlyCommittedRows) {
  ASSERT_TRUE(add_rule(database(), {.content = "committed"}));
  ASSERT_TRUE(add_dictionary_entry(database(), {.reading = "てすと", .display = "テスト"}));
  ASSERT_TRUE(update_setting(database(), nullptr, {.key = "language", .value = R"("en")"}));
  {
    auto guard = database().lock();
    ASSERT_TRUE(db::insert_history_entry(*guard, {.original_text = "committed",
                                                  .output_text = "committed",
                                                  .transcription_language = "ja",
                                                  .transcription_mode = "online",
                                                  .transcription_model = "whisper-1",
                                                  .duration_ms = 1}));
  }

  struct Case {
    const char* command;
    std::function<Seen()> run;
    std::size_t committed_rows;
  };
  const std::vector<Case> cases = {
      {"get_settings",
       [&]() -> Seen {
         auto settings = get_settings(database());
         if (!settings) return std::unexpected(settings.error());
         return settings->language == "en" ? 1u : 0u;
       },
       1},
      {"load_settings_blocking",
       [&]() -> Seen { return services::load_settings_blocking(database()).language == "en" ? 1u : 0u; }, 1},
      {"get_history",
       [&]() -> Seen {
         auto page = get_history(database(), {.offset = 0, .limit = 20});
         if (!page) return std::unexpected(page.error());
         return page->total_count;
       },
       1},
      {"search_history",
       [&]() -> Seen {
         auto page = search_history(database(), {.query = "commit", .offset = 0, .limit = 20});
         if (!page) return std::unexpected(page.error());
         return page->entries.size();
       },
       1},
      {"list_rules", [&] { return rows_of(list_rules(database())); }, 1},
      {"list_dictionary", [&] { return rows_of(list_dictionary(database())); }, 1},
      {"export_dictionary_csv",
       [&]() -> Seen {
         auto csv = export_dictionary_csv(database());
         if (!csv) return std::unexpected(csv.error());
         return csv->find("テスト") != std::string::npos ? 1u : 0u;
       },
       1},
      {"list_format_categories", [&] { return rows_of(list_format_categories(database())); }, 5},
      {"get_hotkey_bindings",
       [&]() -> Seen {
         auto bindings = get_hotkey_bindings(database());
         if (!bindings) return std::unexpected(bindings.error());
         return bindings->toggle.key.empty() ? 0u : 1u;
       },
       1},
  };

  // An unfinished change to every table the commands read.
  auto writer = database().lock();
  ASSERT_TRUE(writer->execute_batch(
      "BEGIN IMMEDIATE;"
      "UPDATE settings SET value = '\"ja\"' WHERE key = 'language';"
      "DELETE FROM history; DELETE FROM prompt_rules; DELETE FROM user_dictionary; DELETE FROM format_categories;"));
  std::vector<std::future<Seen>> answers;
  for (const auto& one : cases) answers.push_back(std::async(std::launch::async, one.run));
  std::vector<bool> answered;
  for (auto& answer : answers) answered.push_back(answer.wait_for(kStuck) == std::future_status::ready);
  ASSERT_TRUE(writer->execute_batch("ROLLBACK"));
  { auto released = std::move(writer); }  // lets a stuck command end before the test does

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].command);
    EXPECT_TRUE(answered[i]) << "waited for the write lock";
    const Seen seen = answers[i].get();
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(*seen, cases[i].committed_rows);
  }
}

}  // namespace
}  // namespace tamberly::commands::testing
