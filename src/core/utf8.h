// UTF-8 helpers. "Characters" are Unicode scalar values, the unit every length limit of the program
// counts in. Invalid bytes count as one character each, so counting never fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamberly::core {

// Number of characters in `text`.
std::size_t char_count(std::string_view text);

// The first `n` characters of `text`.
std::string take_chars(std::string_view text, std::size_t n);

// The longest prefix of `text` of at most `max_bytes` bytes that does not cut a character in two.
std::string_view truncate_at_char_boundary(std::string_view text, std::size_t max_bytes);

// The characters of `text` as code points; each invalid byte becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// `text` with every invalid byte sequence replaced by U+FFFD, so it can go into JSON and messages.
std::string to_valid_utf8(std::string_view text);

// Lower-cases ASCII letters only (process names, model names, language codes).
std::string ascii_lower(std::string_view text);

}  // namespace tamberly::core
