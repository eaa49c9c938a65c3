/*
 * Builds the failure and paste-left-on-clipboard notifications from localized texts plus an
 * optional error detail, and shows one so that neither a returned error nor a thrown exception
 * from the notifier reaches the caller.
 */
#include "coordinator/failure_notification.h"

#include "core/logging.h"

#include <exception>
#include <optional>
#include <string>

namespace tamberly::coordinator {

platform::Notification failure_notification(NotificationCode code, std::string_view language, std::string_view detail) {
  const auto text = notification_text(code, language);
  platform::Notification notification{std::string(text.title), std::string(text.body)};
  // An empty detail leaves the table's body as it is, with no trailing blank line.
  if (!detail.empty()) {
    notification.body += "\n\n";
    notification.body += detail;
  }
  return notification;
}

platform::Notification paste_not_fetched_notification(std::string_view language) {
  if (language == "ja")
    return {"ペーストできませんでした", "テキストはクリップボードにあります。手動で貼り付けてください。"};
  return {"Paste failed", "The text is on the clipboard. Please paste it by hand."};
}

void show_failure_notification(platform::INotifier& notifier, const platform::Notification& notification) {
  // Both failure paths, a returned error and a thrown exception, fill this, so each ends in
  // exactly one warning.
  std::optional<std::string> failure;
  try {
    if (auto shown = notifier.show(notification); !shown) failure = shown.error();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure) core::logger("tamberly::coordinator")->warn("デスクトップ通知の送信に失敗: {}", *failure);
}

}  // namespace tamberly::coordinator
