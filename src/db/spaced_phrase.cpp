/*
 * Builds the FTS5 MATCH text for a long query and the auxiliary function that checks each matching
 * row. Both sides place the pieces with piece_distance, so the pieces the query names and the
 * offsets the function checks agree.
 */
#include "db/spaced_phrase.h"

#include "core/utf8.h"

#include <sqlite3.h>

#include <vector>

namespace tamberly::db {
namespace {

constexpr int kPieceChars = 3;

// The token distance of piece `index` of `pieces` from the first, in a text of `length` characters.
int piece_distance(int index, int pieces, int length) {
  // Every piece but the last starts at a multiple of 3, and the last starts 3 before the end. For
  // 10 characters there are 4 pieces at 0, 3, 6 and 7, so the last overlaps the third.
  return index == pieces - 1 ? length - kPieceChars : index * kPieceChars;
}

// True when phrase `phrase` has a token at (`column`, `offset`). Positions come in column, then
// offset order.
bool phrase_at(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase, int column, int offset) {
  Fts5PhraseIter iter;
  int at_column = -1;
  int at_offset = -1;
  for (api->xPhraseFirst(fts, phrase, &iter, &at_column, &at_offset); at_column >= 0;
       api->xPhraseNext(fts, &iter, &at_column, &at_offset)) {
    // The first position at or past the wanted one decides, since positions only grow: it is a hit
    // only when it is that very position.
    if (at_column > column || (at_column == column && at_offset >= offset)) {
      return at_column == column && at_offset == offset;
    }
  }
  return false;
}

void spaced_phrase(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                   sqlite3_value** argv) {
  if (argc != 1) {
    sqlite3_result_error(result, "spaced_phrase: expected the text's length", -1);
    return;
  }
  const int length = sqlite3_value_int(argv[0]);
  const int pieces = api->xPhraseCount(fts);
  Fts5PhraseIter iter;
  int column = -1;
  int offset = -1;
  for (api->xPhraseFirst(fts, 0, &iter, &column, &offset); column >= 0;
       api->xPhraseNext(fts, &iter, &column, &offset)) {
    bool all = true;
    // The loop stops at the first piece missing at its distance, and the outer loop then tries the
    // next position of the first piece.
    for (int piece = 1; piece < pieces && all; ++piece) {
      all = phrase_at(api, fts, piece, column, offset + piece_distance(piece, pieces, length));
    }
    if (all) {
      sqlite3_result_int(result, 1);
      return;
    }
  }
  sqlite3_result_int(result, 0);
}

fts5_api* fts5_api_of(sqlite3* connection) {
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) return nullptr;
  // FTS5 writes its API pointer into `api` when fts5(?1) runs with a pointer bound under the type
  // "fts5_api_ptr"; otherwise api stays null and the caller reports FTS5 as missing.
  sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(statement);
  sqlite3_finalize(statement);
  return api;
}

void append_quoted(std::string& out, std::string_view piece) {
  out += '"';
  for (const char c : piece) {
    if (c == '"') out += '"';
    // Only ASCII capitals are lowered, byte by byte, and a doubled quote stands for one quote
    // inside the FTS5 string.
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  out += '"';
}

}  // namespace

std::optional<std::string> spaced_phrase_match(std::string_view query) {
  if (!core::is_valid_utf8(query)) return std::nullopt;
  std::vector<std::size_t> starts;  // byte offset of each character, and the end
  for (std::size_t i = 0; i < query.size(); ++i) {
    // A byte that is not a continuation byte (10xxxxxx) starts a character, so `starts` holds one
    // entry per character, not per byte.
    if ((static_cast<unsigned char>(query[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  const int length = static_cast<int>(starts.size());
  if (starts.size() < kSpacedPhraseMinChars) return std::nullopt;
  starts.push_back(query.size());
  // There is one piece per three characters, rounded up: 8 characters give 3 pieces at 0, 3 and 5.
  const int pieces = (length - 1) / kPieceChars + 1;
  std::string match;
  for (int piece = 0; piece < pieces; ++piece) {
    const auto first = static_cast<std::size_t>(piece_distance(piece, pieces, length));
    if (piece > 0) match += " AND ";
    // starts[first + 3] exists even for the last piece, because `starts` ends with query.size().
    // For 8 characters the last piece spans characters 5 to 7.
    append_quoted(match, query.substr(starts[first], starts[first + kPieceChars] - starts[first]));
  }
  return match;
}

std::expected<void, std::string> register_spaced_phrase_function(sqlite3* connection) {
  fts5_api* api = fts5_api_of(connection);
  if (api == nullptr) return std::unexpected(std::string("FTS5 is not available"));
  if (api->xCreateFunction(api, "spaced_phrase", nullptr, spaced_phrase, nullptr) != SQLITE_OK) {
    return std::unexpected(std::string(sqlite3_errmsg(connection)));
  }
  return {};
}

}  // namespace tamberly::db
