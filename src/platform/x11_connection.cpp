#include "platform/x11_connection.h"

#include "core/logging.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace tamberly::platform {
namespace {

constexpr std::string_view kLogTarget = "tamberly::platform::x11";

// Longest property read, in 32-bit units (1 MiB): titles and window lists are far smaller.
constexpr long kMaxPropertyLength = 256 * 1024;

// The connections whose errors our handler swallows, and the handler that was installed before ours.
struct ErrorHandling {
  std::mutex mutex;
  std::set<Display*> own_displays;
  XErrorHandler previous = nullptr;
};

ErrorHandling& error_handling() {
  static ErrorHandling state;
  return state;
}

int handle_x_error(Display* display, XErrorEvent* event) {
  auto& state = error_handling();
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(state.mutex);
    if (!state.own_displays.contains(display)) previous = state.previous;
  }
  if (previous != nullptr) return previous(display, event);
  // The request that failed reports it through its own result; no Xlib call is allowed here.
  core::logger(kLogTarget)
      ->debug("X エラーを無視しました (error_code={}, request_code={}, resource=0x{:x})",
              static_cast<int>(event->error_code), static_cast<int>(event->request_code), event->resourceid);
  return 0;
}

void register_display(Display* display) {
  auto& state = error_handling();
  static std::once_flag installed;
  std::call_once(installed, [&] {
    XErrorHandler previous = XSetErrorHandler(handle_x_error);
    std::lock_guard lock(state.mutex);
    state.previous = previous;
  });
  std::lock_guard lock(state.mutex);
  state.own_displays.insert(display);
}

void unregister_display(Display* display) {
  auto& state = error_handling();
  std::lock_guard lock(state.mutex);
  state.own_displays.erase(display);
}

struct XFreeDeleter {
  void operator()(void* data) const {
    if (data != nullptr) XFree(data);
  }
};

// One property read: the raw reply, freed on destruction.
struct PropertyReply {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  std::unique_ptr<unsigned char, XFreeDeleter> data;
};

std::optional<PropertyReply> read_property(Display* display, Window window, Atom property, Atom type) {
  PropertyReply reply;
  unsigned long bytes_after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, kMaxPropertyLength, False, type, &reply.type,
                                        &reply.format, &reply.count, &bytes_after, &data);
  reply.data.reset(data);
  if (status != Success || reply.type == None || reply.data == nullptr) return std::nullopt;
  return reply;
}

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (display == nullptr) return nullptr;
  return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
  register_display(display_);
}

X11Connection::~X11Connection() {
  // Errors of requests still in flight arrive during this sync, while the handler still knows the
  // connection; unregistering before the close keeps a new connection at the same address safe.
  XSync(display_, False);
  unregister_display(display_);
  XCloseDisplay(display_);
}

Atom X11Connection::atom(const char* name) const {
  return XInternAtom(display_, name, False);
}

std::optional<std::vector<unsigned long>> X11Connection::cardinal_property(Window window, Atom property,
                                                                           Atom type) const {
  auto reply = read_property(display_, window, property, type);
  if (!reply || reply->type != type || reply->format != 32) return std::nullopt;
  // Xlib hands 32-bit items over as longs, whatever the size of long.
  const auto* values = reinterpret_cast<const unsigned long*>(reply->data.get());
  return std::vector<unsigned long>(values, values + reply->count);
}

std::optional<unsigned long> X11Connection::cardinal_property_value(Window window, Atom property, Atom type) const {
  auto values = cardinal_property(window, property, type);
  if (!values || values->empty()) return std::nullopt;
  return values->front();
}

std::optional<std::string> X11Connection::byte_property(Window window, Atom property, Atom type) const {
  auto reply = read_property(display_, window, property, type);
  if (!reply || reply->type != type || reply->format != 8) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(reply->data.get()), reply->count);
}

std::optional<std::string> X11Connection::text_property(Window window, Atom property) const {
  XTextProperty text{};
  if (XGetTextProperty(display_, window, &text, property) == 0) return std::nullopt;
  const std::unique_ptr<unsigned char, XFreeDeleter> owned(text.value);
  if (text.value == nullptr || text.nitems == 0) return std::string();
  char** list = nullptr;
  int count = 0;
  // Success, or a positive number of characters that had no conversion (and were replaced).
  const int status = Xutf8TextPropertyToTextList(display_, &text, &list, &count);
  if (status < Success || list == nullptr) return std::nullopt;
  std::string joined;
  for (int i = 0; i < count; ++i) joined += list[i];
  XFreeStringList(list);
  return joined;
}

bool X11Connection::has_property(Window window, Atom property) const {
  return read_property(display_, window, property, AnyPropertyType).has_value();
}

std::optional<Window> X11Connection::parent(Window window) const {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return std::nullopt;
  if (children != nullptr) XFree(children);
  return parent;
}

std::optional<std::vector<Window>> X11Connection::children(Window window) const {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return std::nullopt;
  const std::unique_ptr<Window, XFreeDeleter> owned(children);
  if (children == nullptr) return std::vector<Window>{};
  return std::vector<Window>(children, children + count);
}

std::optional<X11Connection::WindowClass> X11Connection::window_class(Window window) const {
  XClassHint hint{};
  if (XGetClassHint(display_, window, &hint) == 0) return std::nullopt;
  WindowClass result{hint.res_name != nullptr ? hint.res_name : "", hint.res_class != nullptr ? hint.res_class : ""};
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return result;
}

}  // namespace tamberly::platform
