// Unicode helpers beyond plain UTF-8 counting: precise location of a UTF-8 error and trimming of
// Unicode white space (U+3000 IDEOGRAPHIC SPACE included, which Japanese text uses).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::core {

struct Utf8Error {
  // Bytes before the first ill-formed sequence; text[0, valid_up_to) is well-formed.
  std::size_t valid_up_to = 0;
  // Length of the ill-formed sequence (its maximal valid prefix, at least 1), or none when the text
  // ends in the middle of a sequence that could still be completed.
  std::optional<std::size_t> error_len;

  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// The first UTF-8 error in `text`, or none when the whole text is well-formed.
std::optional<Utf8Error> find_utf8_error(std::string_view text);

// True for the characters with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// `text` without leading and trailing Unicode white space. Expects well-formed UTF-8; ill-formed
// bytes are never treated as white space.
std::string_view trim_unicode_whitespace(std::string_view text);

// The non-empty pieces of `text` between runs of Unicode white space, in order.
std::vector<std::string> split_unicode_whitespace(std::string_view text);

// One decoded character: its code point and the length in bytes of its sequence. An ill-formed byte
// decodes as U+FFFD with length 1 and well_formed false, so a scan always moves forward.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 1;
  bool well_formed = true;
};

// The character that starts at byte `index` of `text` (index < text.size()).
CodePoint decode_code_point(std::string_view text, std::size_t index);

}  // namespace tamberly::core
