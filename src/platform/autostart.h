// The desktop's autostart registration: whether the program starts with the user's session (with
// the argument "--autostarted"). The start-up registers the implementation in the shared-state
// registry; `set_auto_start` and the start-up's alignment with the `auto_start` setting use it.
#pragma once

#include <expected>
#include <string>

namespace tamberly::platform {

class IAutostart {
 public:
  virtual ~IAutostart() = default;
  // Registers the program to start with the session; an existing registration is replaced. The
  // error text says what failed.
  virtual std::expected<void, std::string> enable() = 0;
  // Removes the registration; none being there is no error.
  virtual std::expected<void, std::string> disable() = 0;
};

}  // namespace tamberly::platform
