/*
 * Wraps the channel's send, so a failed send is reported only through the coordinator logger,
 * together with the error's text.
 */
#include "coordinator/coordinator_command.h"

#include "core/logging.h"

namespace tamberly::coordinator {

void send_coordinator_command(const CoordinatorCommandSender& sender, CoordinatorCommand command) {
  if (auto sent = sender.send(command); !sent) {
    core::logger("tamberly::coordinator")
        ->error("Coordinatorへのイベント送信に失敗: {}", core::error_text(sent.error()));
  }
}

}  // namespace tamberly::coordinator
