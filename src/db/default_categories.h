// The built-in format categories ("default_categories.json"), compiled into the program.
#pragma once

#include <string_view>

namespace tamberly::db {

// The file's bytes exactly as they are in resources/default_categories.json.
std::string_view default_categories_json();

}  // namespace tamberly::db
