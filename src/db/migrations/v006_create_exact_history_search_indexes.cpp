#include "db/migrations/v006_create_exact_history_search_indexes.h"

#include "db/migrations/v005_create_history_search_index.h"

#include <fmt/format.h>

#include <string>

namespace tamberly::db::migrations {
namespace {

// SQLite's lower() changes only ASCII letters, exactly the letters LIKE compares without regard to
// case; every other character must match exactly, so the tokenizers do not fold case themselves.
//
// The short-substring tokens of one text `value`: for every character position the character and the
// two characters from there, each in hex (tokens the ascii tokenizer keeps whole whatever the text
// holds), separated by spaces. The last position's pair is its single character again, which the
// index stores once. A NULL text gives no tokens.
std::string short_tokens(std::string_view value) {
  return fmt::format(
      "coalesce((SELECT group_concat(hex(substr(folded, key + 1, 1)) || ' ' || hex(substr(folded, key + 1, 2)), ' ') "
      "FROM (SELECT lower({0}) AS folded), "
      "json_each('[' || replace(hex(zeroblob(length(folded))), '00', '0,') || '0]') "
      "WHERE key < length(folded)), '')",
      value);
}

// The tokens of a whole row whose columns are named `row`.original_text etc.
std::string short_tokens_of_row(std::string_view row) {
  return fmt::format("{} || ' ' || {} || ' ' || {}", short_tokens(fmt::format("{}.original_text", row)),
                     short_tokens(fmt::format("{}.translated_text", row)),
                     short_tokens(fmt::format("{}.output_text", row)));
}

std::string lowered_texts(std::string_view row) {
  return fmt::format("lower({0}.original_text), lower({0}.translated_text), lower({0}.output_text)", row);
}

// created_at of the row just before / after rowid `rowid` (NULL at either end).
std::string created_before(std::string_view rowid) {
  return fmt::format("(SELECT created_at FROM history WHERE rowid < {} ORDER BY rowid DESC LIMIT 1)", rowid);
}
std::string created_after(std::string_view rowid) {
  return fmt::format("(SELECT created_at FROM history WHERE rowid > {} ORDER BY rowid LIMIT 1)", rowid);
}

// 1 when `earlier` (the lower rowid's created_at) is later than `later`, else 0 (also at either end).
std::string descends(std::string_view earlier, std::string_view later) {
  return fmt::format("coalesce({} > {}, 0)", earlier, later);
}

// The change in out_of_order_pairs when the row at `rowid` with created_at `created` joins the table
// between its neighbours.
std::string pairs_added(std::string_view rowid, std::string_view created) {
  return fmt::format("{} + {} - {}", descends(created_before(rowid), created), descends(created, created_after(rowid)),
                     descends(created_before(rowid), created_after(rowid)));
}

// Everything up() creates: up() removes it first, so running it again builds it all anew.
constexpr std::string_view kDropOwnObjects =
    "DROP TRIGGER IF EXISTS history_order_after_move;"
    "DROP TRIGGER IF EXISTS history_order_after_update;"
    "DROP TRIGGER IF EXISTS history_search_after_update;"
    "DROP TRIGGER IF EXISTS history_search_after_delete;"
    "DROP TRIGGER IF EXISTS history_search_after_insert;"
    "DROP TABLE IF EXISTS history_order;"
    "DROP TABLE IF EXISTS history_short_index;"
    "DROP TABLE IF EXISTS history_text_index;";

constexpr std::string_view kCountOutOfOrderPairs =
    "(SELECT count(*) FROM (SELECT created_at > lead(created_at) OVER (ORDER BY rowid) AS descends FROM history) "
    "WHERE descends)";

std::string up_sql() {
  const std::string remove_old_row = fmt::format(
      "INSERT INTO history_text_index (history_text_index, rowid, original_text, translated_text, output_text) "
      "VALUES ('delete', old.rowid, {0});\n"
      "INSERT INTO history_short_index (history_short_index, rowid, grams) VALUES ('delete', old.rowid, {1});\n",
      lowered_texts("old"), short_tokens_of_row("old"));
  const std::string add_new_row = fmt::format(
      "INSERT INTO history_text_index (rowid, original_text, translated_text, output_text) "
      "VALUES (new.rowid, {0});\n"
      "INSERT INTO history_short_index (rowid, grams) VALUES (new.rowid, {1});\n",
      lowered_texts("new"), short_tokens_of_row("new"));

  std::string sql(kDropOwnObjects);
  sql += R"sql(
    DROP TRIGGER IF EXISTS history_fts_after_insert;
    DROP TRIGGER IF EXISTS history_fts_after_delete;
    DROP TRIGGER IF EXISTS history_fts_after_update;
    DROP TABLE IF EXISTS history_fts;
    CREATE VIRTUAL TABLE IF NOT EXISTS history_text_index USING fts5(
      original_text, translated_text, output_text,
      content = '', columnsize = 0, tokenize = 'trigram case_sensitive 1'
    );
    CREATE VIRTUAL TABLE IF NOT EXISTS history_short_index USING fts5(
      grams, content = '', columnsize = 0, detail = 'none', tokenize = 'ascii'
    );
    CREATE TABLE IF NOT EXISTS history_order (out_of_order_pairs INTEGER NOT NULL);
  )sql";
  sql += fmt::format("INSERT INTO history_order (out_of_order_pairs) VALUES ({});\n", kCountOutOfOrderPairs);
  sql += fmt::format(
      "CREATE TRIGGER IF NOT EXISTS history_search_after_insert AFTER INSERT ON history BEGIN\n{}"
      "UPDATE history_order SET out_of_order_pairs = out_of_order_pairs + {};\nEND;\n",
      add_new_row, pairs_added("new.rowid", "new.created_at"));
  sql += fmt::format(
      "CREATE TRIGGER IF NOT EXISTS history_search_after_delete AFTER DELETE ON history BEGIN\n{}"
      "UPDATE history_order SET out_of_order_pairs = out_of_order_pairs - ({});\nEND;\n",
      remove_old_row, pairs_added("old.rowid", "old.created_at"));
  sql +=
      fmt::format("CREATE TRIGGER IF NOT EXISTS history_search_after_update AFTER UPDATE ON history BEGIN\n{}{}END;\n",
                  remove_old_row, add_new_row);
  // A row that keeps its rowid changes only its two pairs; one that moves is rare enough to count again.
  sql += fmt::format(
      "CREATE TRIGGER IF NOT EXISTS history_order_after_update AFTER UPDATE OF created_at ON history "
      "WHEN old.rowid = new.rowid BEGIN\n"
      "UPDATE history_order SET out_of_order_pairs = out_of_order_pairs - ({}) + {};\nEND;\n",
      pairs_added("old.rowid", "old.created_at"), pairs_added("new.rowid", "new.created_at"));
  sql += fmt::format(
      "CREATE TRIGGER IF NOT EXISTS history_order_after_move AFTER UPDATE ON history WHEN old.rowid <> new.rowid "
      "BEGIN\nUPDATE history_order SET out_of_order_pairs = {};\nEND;\n",
      kCountOutOfOrderPairs);
  sql += fmt::format(
      "INSERT INTO history_text_index (rowid, original_text, translated_text, output_text) "
      "SELECT rowid, {} FROM history AS h;\n"
      "INSERT INTO history_short_index (rowid, grams) SELECT rowid, {} FROM history AS h;\n",
      lowered_texts("h"), short_tokens_of_row("h"));
  // One segment per index: the rows just added would otherwise sit in many small ones.
  sql +=
      "INSERT INTO history_text_index (history_text_index) VALUES ('optimize');\n"
      "INSERT INTO history_short_index (history_short_index) VALUES ('optimize');\n";
  return sql;
}

}  // namespace

DbResult<void> V006CreateExactHistorySearchIndexes::up(Connection& connection) const {
  return connection.execute_batch(up_sql());
}

DbResult<void> V006CreateExactHistorySearchIndexes::down(Connection& connection) const {
  auto dropped = connection.execute_batch(kDropOwnObjects);
  if (!dropped) return dropped;
  return V005CreateHistorySearchIndex().up(connection);
}

}  // namespace tamberly::db::migrations
