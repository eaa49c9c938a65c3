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

// Shows `notification`; a failure is logged as a warning and goes no further.
void show_failure_notification(platform::INotifier& notifier, const platform::Notification& notification);

}  // namespace tamberly::coordinator
