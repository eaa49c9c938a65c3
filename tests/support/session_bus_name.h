// A well-known name owned on the session bus for as long as the object lives, e.g.
// "org.kde.StatusNotifierWatcher" to make the desktop look as if it had a tray host. The name is
// held by a connection of its own, so other code of the test process keeps the shared one; calls
// to it are answered with "unknown method".
#pragma once

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace tamberly::testing {

class SessionBusName {
 public:
  explicit SessionBusName(const std::string& name);
  ~SessionBusName();
  SessionBusName(const SessionBusName&) = delete;
  SessionBusName& operator=(const SessionBusName&) = delete;

  // Whether the name is ours (false: no bus, or another connection holds it); error() says why not.
  bool owned() const { return owned_; }
  const std::string& error() const { return error_; }

 private:
  std::string name_;
  GDBusConnection* connection_ = nullptr;
  bool owned_ = false;
  std::string error_;
};

}  // namespace tamberly::testing
