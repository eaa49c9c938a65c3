// The program's own origin, from which both windows load the embedded interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamberly::shell {

struct Origin {
  std::string scheme = "tamberly";
  std::string host = "localhost";

  // "tamberly://localhost"
  std::string text() const { return scheme + "://" + host; }
  // The address of `path` ("/", "/#/widget") on this origin.
  std::string url(std::string_view path) const { return text() + std::string(path); }
  // The path of `uri` ("/" when empty), without query or fragment, when `uri` is an address on
  // this origin (scheme and host compared exactly, no port, no user); nullopt otherwise.
  std::optional<std::string> path_of(std::string_view uri) const;
  // True when `uri` is an address on this origin (scheme and host compared exactly, any path).
  bool contains(std::string_view uri) const;
};

}  // namespace tamberly::shell
