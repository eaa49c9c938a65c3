// Unicode letter case: full lower-case mapping, as used where names and titles are compared without
// regard to case (process names, window titles, keywords).
#pragma once

#include <string>
#include <string_view>

namespace tamberly::core {

// `text` with every character mapped to its Unicode lower case ("Ä" -> "ä", "ＡＢＣ" -> "ａｂｃ").
// Ill-formed UTF-8 bytes become U+FFFD first, so any byte string can be lowered and compared.
std::string unicode_lower(std::string_view text);

}  // namespace tamberly::core
