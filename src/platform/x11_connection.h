// A connection of our own to the X server, for the small queries the platform code makes (window
// titles, properties, focus).
//
// Xlib's default reaction to a protocol error is to end the process, and X errors are routine here:
// a window can vanish between two requests. Opening a connection installs one process-wide error
// handler (again, should a toolkit have replaced it meanwhile) that keeps errors on connections made
// by this class instead: each is logged at debug level and the first is held until sync() or
// take_error() hands it to the code that sent the request. Errors on any other connection go to the
// handler that was there before (GTK's, for example).
//
// Thread-safety: libX11 1.8 initialises its thread support by itself; still, a connection is meant to
// be used by one thread at a time. Opening and closing connections is safe from any thread.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::platform {

class X11Connection {
 public:
  // Connects to `display_name` (":1"), or to $DISPLAY when empty. None when no X server answers.
  static std::unique_ptr<X11Connection> open(const std::string& display_name = {});
  // The error text for a display that could not be opened.
  static std::string unreachable_message(const std::string& display_name);

  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return root_; }

  // The atom of `name`, created when the server does not know it yet.
  Atom atom(const char* name) const;
  Atom atom(const std::string& name) const { return atom(name.c_str()); }
  // The name of `atom`; empty for None or an unknown atom.
  std::string atom_name(Atom atom) const;

  // Waits until the server has handled every request sent so far and returns the first error they
  // caused (forgetting it), or none.
  std::optional<std::string> sync();
  // The first error recorded so far (forgetting it), without a round trip.
  std::optional<std::string> take_error();
  // True once the connection to the server is lost; later requests do nothing.
  bool broken() const { return broken_; }

  // Resource ids of one client share the bits outside this mask: two windows belong to the same
  // program exactly when (a & ~mask) == (b & ~mask).
  unsigned long resource_id_mask() const;
  // The largest property payload in bytes worth sending in one request on this connection.
  std::size_t max_property_bytes() const;

  // The values of a 32-bit property (WINDOW, CARDINAL ...) of `type`. None when the window or the
  // property is missing or has another type or format.
  std::optional<std::vector<unsigned long>> cardinal_property(Window window, Atom property, Atom type) const;
  // The first value of such a property.
  std::optional<unsigned long> cardinal_property_value(Window window, Atom property, Atom type) const;

  // The bytes of an 8-bit property of `type` (UTF8_STRING for _NET_WM_NAME).
  std::optional<std::string> byte_property(Window window, Atom property, Atom type) const;

  // A text property of any encoding the X server may hold (STRING, COMPOUND_TEXT, UTF8_STRING),
  // converted to UTF-8 by Xlib's locale-aware text property conversion.
  std::optional<std::string> text_property(Window window, Atom property) const;

  // True when `window` carries `property` (of any type).
  bool has_property(Window window, Atom property) const;

  // The parent of `window`; none when the window is gone.
  std::optional<Window> parent(Window window) const;
  // The children of `window` in stacking order, bottom first; none when the window is gone.
  std::optional<std::vector<Window>> children(Window window) const;

  // WM_CLASS: the instance name and the class name.
  struct WindowClass {
    std::string instance;
    std::string class_name;
  };
  std::optional<WindowClass> window_class(Window window) const;

 private:
  explicit X11Connection(Display* display);
  friend struct X11ErrorRouting;

  Display* display_ = nullptr;
  Window root_ = 0;
  std::optional<std::string> first_error_;  // written by the error handler on this thread
  bool broken_ = false;
};

}  // namespace tamberly::platform
