#include "platform/notifier_libnotify.h"

#include <libnotify/notify.h>

#include <memory>
#include <mutex>

namespace tamberly::platform {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

// notify_init keeps one application name for the whole process and is not thread-safe; it runs
// once, under this lock, and libnotify stays set up until the process ends.
bool ensure_libnotify(const std::string& app_name) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  return notify_is_initted() || notify_init(app_name.c_str());
}

}  // namespace

LibnotifyNotifier::LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

std::expected<void, std::string> LibnotifyNotifier::show(const Notification& notification) {
  if (!ensure_libnotify(app_name_)) return std::unexpected("libnotifyの初期化に失敗しました");

  std::unique_ptr<NotifyNotification, GObjectUnref> handle(
      notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr));
  if (!handle) return std::unexpected("通知を作成できませんでした");

  GError* raw_error = nullptr;
  if (!notify_notification_show(handle.get(), &raw_error)) {
    std::unique_ptr<GError, GErrorFree> error(raw_error);
    return std::unexpected(error ? std::string(error->message) : std::string("通知サービスが応答しません"));
  }
  return {};
}

}  // namespace tamberly::platform
