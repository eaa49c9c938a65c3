#include "core/unicode.h"

#include <glib.h>

namespace tamberly::core {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Allowed range of the second byte of a sequence, which excludes overlong forms, surrogates and
// values above U+10FFFF.
bool second_byte_ok(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return is_continuation(second);
  }
}

std::size_t sequence_width(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::optional<Utf8Error> find_utf8_error(std::string_view text) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t width = sequence_width(byte(i));
    if (width == 0) return Utf8Error{i, 1};
    // Check the continuation bytes one by one; the error covers the valid prefix seen so far.
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= text.size()) return Utf8Error{i, std::nullopt};
      const bool ok = k == 1 ? second_byte_ok(byte(i), byte(i + 1)) : is_continuation(byte(i + k));
      if (!ok) return Utf8Error{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last character that is not white space
  bool seen_content = false;
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint cp = decode_code_point(text, i);
    const std::size_t width = cp.length;
    const bool space = cp.well_formed && is_unicode_whitespace(cp.value);
    if (!space) {
      if (!seen_content) begin = i;
      seen_content = true;
      end = i + width;
    }
    i += width;
  }
  return seen_content ? text.substr(begin, end - begin) : text.substr(text.size());
}

std::vector<std::string> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint cp = decode_code_point(text, i);
    if (is_unicode_whitespace(cp.value)) {
      if (!current.empty()) pieces.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(i, cp.length));
    }
    i += cp.length;
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

CodePoint decode_code_point(std::string_view text, std::size_t index) {
  const auto lead = static_cast<unsigned char>(text[index]);
  // GLib takes a NUL byte for the end of the text; here it is a character like any other.
  if (lead < 0x80) return CodePoint{lead, 1};
  // Rejects overlong forms, surrogates, values above U+10FFFF and cut sequences.
  const gunichar value = g_utf8_get_char_validated(text.data() + index, static_cast<gssize>(text.size() - index));
  if (value == static_cast<gunichar>(-1) || value == static_cast<gunichar>(-2)) return CodePoint{U'\uFFFD', 1, false};
  return CodePoint{value, static_cast<std::size_t>(g_utf8_skip[lead])};
}

}  // namespace tamberly::core
