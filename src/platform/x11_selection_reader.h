// Reads every form of an X selection's content, the way a clipboard snapshot needs it: the list of
// targets first, then each target's data, incremental (INCR) transfers included. Blocking, bounded
// in time and size.
#pragma once

#include "platform/clipboard.h"
#include "platform/x11_clipboard.h"
#include "platform/x11_connection.h"

namespace tamberly::platform {

// Everything `selection` holds; an empty snapshot when it has no owner or the owner does not answer.
// Uses `connection` exclusively while it runs (its events are consumed).
ClipboardSnapshot read_selection(X11Connection& connection, Atom selection, const SelectionReadLimits& limits);

}  // namespace tamberly::platform
