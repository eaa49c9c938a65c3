/*
 * Walks UTF-8 text one character at a time through decode_code_point, using its length to step
 * forward, so counting, cutting, decoding and validating all agree on where characters begin. An
 * ill-formed sequence is stepped over as one character. to_valid_utf8 swaps such a sequence for
 * U+FFFD and copies well-formed ones unchanged. ascii_lower needs no decoding and changes only the
 * bytes A to Z, leaving multi-byte characters intact.
 */
#include "core/utf8.h"

#include "core/unicode.h"

namespace tamberly::core {
namespace {

// Advances over one character (an invalid byte counts as one).
std::size_t next_char(std::string_view text, std::size_t i) {
  return i + decode_code_point(text, i).length;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i = next_char(text, i)) ++count;
  return count;
}

std::string take_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  // Stops after n characters or at the end of the text, so an n larger than the count returns the
  // whole text and an n of 0 returns an empty string.
  for (std::size_t taken = 0; taken < n && i < text.size(); ++taken) i = next_char(text, i);
  return std::string(text.substr(0, i));
}

std::string_view truncate_at_char_boundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t next = next_char(text, i);
    // A character that would end past max_bytes is left out whole: "aé" (3 bytes) with max_bytes 2
    // keeps only "a".
    if (next > max_bytes) break;
    end = i = next;
  }
  return text.substr(0, end);
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint cp = decode_code_point(text, i);
    decoded.push_back(cp.value);
    i += cp.length;
  }
  return decoded;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint cp = decode_code_point(text, i);
    if (!cp.well_formed) return false;
    i += cp.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  // Text that is already valid is copied as it is, without the rebuild below.
  if (is_valid_utf8(text)) return std::string(text);
  std::string valid;
  valid.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint cp = decode_code_point(text, i);
    if (cp.well_formed) {
      valid.append(text.substr(i, cp.length));
    } else {
      valid += "\xEF\xBF\xBD";  // U+FFFD
    }
    i += cp.length;
  }
  return valid;
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace tamberly::core
