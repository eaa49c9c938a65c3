// Desktop notifications: a title and a body shown by the desktop's notification service. Domain code
// talks to INotifier; notifier_libnotify.h has the implementation for the freedesktop notification
// service.
#pragma once

#include <expected>
#include <string>

namespace tamberly::platform {

struct Notification {
  std::string title;
  std::string body;  // plain text; line feeds separate paragraphs
};

class INotifier {
 public:
  virtual ~INotifier() = default;
  // Hands `notification` to the desktop with the service's default sound. Fails with the service's
  // own text when nothing shows it. Blocks for a short round trip to the service; any thread.
  virtual std::expected<void, std::string> show(const Notification& notification) = 0;
};

}  // namespace tamberly::platform
