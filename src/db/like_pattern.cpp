/*
 * Puts a backslash before each backslash, percent sign and underscore, copying every other byte as
 * it is.
 */
#include "db/like_pattern.h"

namespace tamberly::db {

std::string escape_like_pattern(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '%' || c == '_') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

}  // namespace tamberly::db
