// The desktop notification of a failed dictation.
#pragma once

#include "coordinator/notification_codes.h"
#include "platform/notifier.h"

#include <string_view>

namespace tamberly::coordinator {

// Title and body of `code` in the interface language (`language` exactly "ja": Japanese, else
// English). A non-empty `detail` (the error text) follows the body after a blank line.
platform::Notification failure_notification(NotificationCode code, std::string_view language,
                                            std::string_view detail = {});

// The notification of a paste that the application in front never fetched, in the interface
// language (`language` exactly "ja": Japanese, else English): the text waits on the clipboard.
platform::Notification paste_not_fetched_notification(std::string_view language);

// Shows `notification`; a failure is logged as a warning and goes no further.
void show_failure_notification(platform::INotifier& notifier, const platform::Notification& notification);

}  // namespace tamberly::coordinator
