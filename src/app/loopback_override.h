// Environment variables that point one outside service of the program at a server on this
// machine: the end-to-end tests run the real program against fakes that way. Only loopback
// addresses are taken, so a stray variable can never send a key, a request or a download to
// another host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamberly::app {

// `base_url` (without a trailing "/") when it is an http:// or https:// address of the loopback
// host (127.0.0.1, localhost or [::1], any port); nothing otherwise.
std::optional<std::string> loopback_base_url(std::string_view base_url);

// The loopback address in `value` (the variable's value; null: not set). A value that is not a
// loopback address is logged as ignored; a taken one is logged as "`what`を ... に変更しました".
std::optional<std::string> loopback_override(std::string_view variable, const char* value, std::string_view what);

}  // namespace tamberly::app
