#include "platform/x11_connection.h"

#include "core/logging.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace tamberly::platform {
namespace {

constexpr std::string_view kLogTarget = "tamberly::platform::x11";

// Longest property read, in 32-bit units (1 MiB): titles and window lists are far smaller.
constexpr long kMaxPropertyLength = 256 * 1024;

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

// Xlib has one error handler per process, so the map from displays to their connections is shared
// by every connection.
struct X11ErrorRouting {
  static X11ErrorRouting& instance() {
    static X11ErrorRouting routing;
    return routing;
  }

  void add(X11Connection* connection) {
    std::lock_guard lock(mutex);
    connections[connection->display()] = connection;
    // Installed again on every open: a toolkit initialised in between may have replaced ours.
    const XErrorHandler replaced = XSetErrorHandler(&X11ErrorRouting::on_error);
    if (replaced != &X11ErrorRouting::on_error) previous = replaced;
  }

  void remove(X11Connection* connection) {
    std::lock_guard lock(mutex);
    connections.erase(connection->display());
  }

  static int on_error(Display* display, XErrorEvent* event) {
    auto& self = instance();
    XErrorHandler previous = nullptr;
    {
      std::lock_guard lock(self.mutex);
      const auto found = self.connections.find(display);
      if (found != self.connections.end()) {
        // Only the local error database is consulted here; no request goes to the server.
        char text[256] = {};
        XGetErrorText(display, event->error_code, text, sizeof text);
        const std::string described =
            fmt::format("{} (request {}.{}, resource 0x{:x})", text, static_cast<int>(event->request_code),
                        static_cast<int>(event->minor_code), event->resourceid);
        core::logger(kLogTarget)->debug("X エラー: {}", described);
        if (!found->second->first_error_) found->second->first_error_ = described;
        return 0;
      }
      previous = self.previous;
    }
    return previous != nullptr ? previous(display, event) : 0;
  }

  // Without this, Xlib ends the process when the server goes away.
  static void on_connection_lost(Display*, void* user_data) {
    auto* connection = static_cast<X11Connection*>(user_data);
    if (!connection->broken_) core::logger(kLogTarget)->error("X サーバーとの接続が切れました");
    connection->broken_ = true;
  }

  std::mutex mutex;
  std::unordered_map<Display*, X11Connection*> connections;
  XErrorHandler previous = nullptr;
};

std::unique_ptr<X11Connection> X11Connection::open(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (display == nullptr) return nullptr;
  return std::unique_ptr<X11Connection>(new X11Connection(display));
}

std::string X11Connection::unreachable_message(const std::string& display_name) {
  return fmt::format("cannot open the X display \"{}\"",
                     display_name.empty() ? std::string(XDisplayName(nullptr)) : display_name);
}

X11Connection::X11Connection(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
  X11ErrorRouting::instance().add(this);
  XSetIOErrorExitHandler(display_, &X11ErrorRouting::on_connection_lost, this);
}

X11Connection::~X11Connection() {
  // Errors of requests still in flight arrive during this sync, while the handler still knows the
  // connection; unregistering before the close keeps a new connection at the same address safe.
  XSync(display_, False);
  X11ErrorRouting::instance().remove(this);
  XCloseDisplay(display_);
}

Atom X11Connection::atom(const char* name) const {
  return XInternAtom(display_, name, False);
}

std::string X11Connection::atom_name(Atom atom) const {
  if (atom == None) return {};
  const std::unique_ptr<char, XFreeDeleter> name(XGetAtomName(display_, atom));
  return name != nullptr ? std::string(name.get()) : std::string();
}

std::optional<std::string> X11Connection::sync() {
  XSync(display_, False);
  if (broken_ && !first_error_) return "the connection to the X server was lost";
  return take_error();
}

std::optional<std::string> X11Connection::take_error() {
  return std::exchange(first_error_, std::nullopt);
}

std::size_t X11Connection::max_property_bytes() const {
  long units = XExtendedMaxRequestSize(display_);
  if (units == 0) units = XMaxRequestSize(display_);
  // A unit is 4 bytes; leave room for the request header. Single requests far beyond 256 KiB gain
  // nothing and hold the server up.
  const std::size_t bytes = static_cast<std::size_t>(units) * 4 - 100;
  return std::min<std::size_t>(bytes, 256 * 1024);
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
