// Types Unicode text through XTEST: characters of the current keyboard layout with their own keys
// (Shift where the layout wants it), every other character through spare key codes that are mapped
// to it for the moment and cleared again afterwards. Caps Lock is switched off while typing.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "platform/x11_connection.h"

namespace tamberly::platform {

// `connection` must have the XTEST extension. Blocks for the settle delays.
std::expected<void, std::string> type_unicode_text(X11Connection& connection, std::u32string_view text,
                                                   std::chrono::milliseconds keymap_settle);

}  // namespace tamberly::platform
