// INotifier over libnotify: notifications go to the org.freedesktop.Notifications service of the
// session bus (dunst, GNOME Shell, KDE Plasma, ...).
//
// The service chooses the sound: no sound hint is sent, so a service that plays sounds plays its
// default one. Thread-safe: libnotify is set up once for the process and every show() is one
// independent call over D-Bus.
#pragma once

#include "platform/notifier.h"

#include <string>

namespace tamberly::platform {

class LibnotifyNotifier final : public INotifier {
 public:
  // `app_name` is the sender the notification service shows.
  explicit LibnotifyNotifier(std::string app_name = "Tamberly");

  std::expected<void, std::string> show(const Notification& notification) override;

 private:
  std::string app_name_;
};

}  // namespace tamberly::platform
