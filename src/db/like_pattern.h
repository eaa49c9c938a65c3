// Literal text inside SQL LIKE patterns.
#pragma once

#include <string>
#include <string_view>

namespace tamberly::db {

// `text` with every backslash, percent sign and underscore preceded by a backslash, so that it matches
// itself literally in a LIKE pattern written with ESCAPE '\' (a search for "50%" finds only "50%").
std::string escape_like_pattern(std::string_view text);

}  // namespace tamberly::db
