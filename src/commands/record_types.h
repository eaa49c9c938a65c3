// The definitions of the record types that cross the command boundary (18 of them), for the
// registry's type collection. The records themselves live with their owners (models/, shortcut/,
// services/); this is their declared wire shape, which tests hold against what the records write.
#pragma once

#include "commands/type_collection.h"

#include <optional>
#include <string_view>

namespace tamberly::commands {

// The definition of the record type `name`, reaching its fields' record types through `types`;
// none for a name that is not one of the program's record types.
std::optional<RecordType> define_record_type(std::string_view name, TypeCollection& types);

}  // namespace tamberly::commands
