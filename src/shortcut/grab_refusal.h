// Why a key combination cannot be grabbed, as the hotkey commands tell the user.
#pragma once

#include <string>

namespace tamberly::shortcut {

enum class GrabRefusalKind {
  HeldElsewhere,  // another X client holds the combination
  NoSuchKey,      // the keyboard has no key for the main key or a modifier
  Other,          // any other failure; `reason` says which
};

struct GrabRefusal {
  GrabRefusalKind kind = GrabRefusalKind::Other;
  std::string reason;  // for the log, in the X layer's words

  friend bool operator==(const GrabRefusal&, const GrabRefusal&) = default;
};

}  // namespace tamberly::shortcut
