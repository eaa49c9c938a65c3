// Kept apart: Xlibint.h is the only way to the connection's resource-id mask, and it defines macros
// (min, max, …) that must not leak into other files. Our header comes first for the same reason.
#include "platform/x11_connection.h"

#include <X11/Xlibint.h>

namespace tamberly::platform {

unsigned long X11Connection::resource_id_mask() const {
  return display_->resource_mask;
}

}  // namespace tamberly::platform
