#pragma once

#include <string>

namespace tamberly::core {

// A random (version 4) UUID in its lower-case 36-character text form. Record identifiers use it.
std::string new_uuid_v4();

}  // namespace tamberly::core
