/*
 * Recognises http and https loopback base addresses and turns an environment variable's value into
 * an override, logging whether it was taken or ignored. loopback_base_url strips the scheme and
 * trailing slashes, splits host from port, checks both and returns the matching prefix of the
 * original text; loopback_override applies it to a variable that may be unset.
 */
#include "app/loopback_override.h"

#include "core/logging.h"

namespace tamberly::app {

std::optional<std::string> loopback_base_url(std::string_view base_url) {
  std::string_view rest = base_url;
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (rest.starts_with(scheme)) {
      rest.remove_prefix(scheme.size());
      break;
    }
  }
  if (rest.size() == base_url.size()) return std::nullopt;
  while (rest.ends_with('/')) rest.remove_suffix(1);
  // Only a bare authority: a path would be joined with the API's paths in surprising ways.
  if (rest.find_first_of("/?#@") != std::string_view::npos) return std::nullopt;

  std::string_view host = rest;
  std::string_view port;
  // A bracketed IPv6 host keeps its brackets so it can match "[::1]"; "[::1]:8080" gives host
  // "[::1]" and port ":8080".
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, close + 1);
    port = rest.substr(close + 1);
  } else if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon);
  }
  if (!port.empty()) {
    // A port is ":" followed by one to five digits; ":" alone, ":12345678" or ":80a" is refused.
    if (port.size() < 2 || port.front() != ':' || port.size() > 6) return std::nullopt;
    for (const char digit : port.substr(1)) {
      if (digit < '0' || digit > '9') return std::nullopt;
    }
  }
  if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return std::nullopt;
  // `rest` still points into `base_url`: the address up to its end is the scheme and the authority.
  return std::string(base_url.substr(0, static_cast<std::size_t>(rest.data() - base_url.data()) + rest.size()));
}

std::optional<std::string> loopback_override(std::string_view variable, const char* value, std::string_view what) {
  // An unset variable is silent: nothing is logged and there is no override.
  if (value == nullptr) return std::nullopt;
  auto local = loopback_base_url(value);
  if (local) {
    core::logger("tamberly")->info("{}を {} に変更しました ({})", what, *local, variable);
  } else {
    core::logger("tamberly")->warn("{} はこのマシン上のアドレスではないため無視します: {}", variable, value);
  }
  return local;
}

}  // namespace tamberly::app
