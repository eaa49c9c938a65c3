#include "commands/dictionary_csv.h"

#include "core/logging.h"
#include "core/unicode.h"
#include "core/utf8.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tamberly::commands {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

auto log() {
  return core::logger("tamberly::db::dictionary_repo");
}

bool has_blank_end(std::string_view text) {
  return !text.empty() && core::trim_unicode_whitespace(text).size() != text.size();
}

// Blanks allowed around the quotes of a quoted field (a CR is that of a CRLF line end).
std::size_t skip_blanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r')) ++pos;
  return pos;
}

std::size_t line_end_from(std::string_view text, std::size_t pos) {
  return std::min(text.find('\n', pos), text.size());
}

std::string trimmed(std::string_view text) {
  return std::string(core::trim_unicode_whitespace(text));
}

struct QuotedField {
  std::string value;
  std::size_t end = 0;  // the first character after the closing quote and the blanks behind it
};

// The quoted field whose opening quote is at `open`, or nothing when no quote closes it.
std::optional<QuotedField> read_quoted(std::string_view text, std::size_t open) {
  std::string value;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      value += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      value += '"';
      ++i;
    } else {
      return QuotedField{std::move(value), skip_blanks(text, i + 1)};
    }
  }
  return std::nullopt;
}

// A quoted field starting at `pos` (after blanks) and closed right before one of `delimiters` (or the
// end of the text, when `end_allowed`); nothing when the field is not such a field.
std::optional<QuotedField> quoted_field_at(std::string_view text, std::size_t pos, std::size_t line_end,
                                           std::string_view delimiters, bool end_allowed) {
  const std::size_t open = skip_blanks(text, pos);
  if (open >= line_end || text[open] != '"') return std::nullopt;
  auto field = read_quoted(text, open);
  if (!field) return std::nullopt;
  const bool at_end = field->end == text.size();
  if (at_end ? !end_allowed : delimiters.find(text[field->end]) == std::string_view::npos) return std::nullopt;
  return field;
}

struct ParsedRow {
  std::optional<db::DictionaryRow> row;  // nothing when the line has no comma
  std::size_t next = 0;                  // where the next line starts
};

// The row that starts at `start`, whose first physical line ends at `line_end`.
ParsedRow read_row(std::string_view text, std::size_t start, std::size_t line_end) {
  db::DictionaryRow row;
  std::size_t display_start = 0;
  if (auto quoted = quoted_field_at(text, start, line_end, ",", false)) {
    row.reading = std::move(quoted->value);
    display_start = quoted->end + 1;
  } else {
    // Only this line is searched: a text of comma-less lines would otherwise be read to its end once
    // per line.
    const std::size_t comma = text.substr(start, line_end - start).find(',');
    if (comma == std::string_view::npos) return {std::nullopt, line_end + 1};
    row.reading = trimmed(text.substr(start, comma));
    display_start = start + comma + 1;
  }
  // A quoted reading may have spanned lines: the display's line ends at the next line feed.
  const std::size_t display_line_end = line_end_from(text, display_start);
  if (auto quoted = quoted_field_at(text, display_start, display_line_end, "\n", true)) {
    row.display = std::move(quoted->value);
    return {std::move(row), quoted->end + 1};
  }
  row.display = trimmed(text.substr(display_start, display_line_end - display_start));
  return {std::move(row), display_line_end + 1};
}

}  // namespace

std::string escape_csv_field(std::string_view text) {
  const bool needs_quotes = text.find_first_of(",\"\n") != std::string_view::npos || has_blank_end(text);
  if (!needs_quotes) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string dictionary_csv_text(const std::vector<models::UserDictionaryEntry>& entries) {
  std::string text(kByteOrderMark);
  text += "reading,display\n";
  for (const auto& entry : entries) {
    text += escape_csv_field(entry.reading);
    text += ',';
    text += escape_csv_field(entry.display);
    text += '\n';
  }
  return text;
}

std::vector<db::DictionaryRow> parse_dictionary_csv(std::string_view text) {
  std::vector<db::DictionaryRow> rows;
  std::size_t counted = 0;
  // The first line is the header.
  for (std::size_t pos = line_end_from(text, 0) + 1; pos < text.size();) {
    const std::size_t line_end = line_end_from(text, pos);
    if (core::trim_unicode_whitespace(text.substr(pos, line_end - pos)).empty()) {
      pos = line_end + 1;
      continue;
    }
    if (++counted > kMaxImportLines) {
      log()->warn("インポート上限({}行)を超えたため、残りの行をスキップします", kMaxImportLines);
      break;
    }
    auto parsed = read_row(text, pos, line_end);
    pos = parsed.next;
    if (!parsed.row) continue;
    auto& row = *parsed.row;
    if (core::trim_unicode_whitespace(row.reading).empty() || core::trim_unicode_whitespace(row.display).empty()) {
      continue;
    }
    if (core::char_count(row.reading) > kMaxImportFieldChars || core::char_count(row.display) > kMaxImportFieldChars) {
      log()->warn("フィールドが{}文字を超えるためスキップ: {}", kMaxImportFieldChars, row.reading);
      continue;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tamberly::commands
