// `apply_update`: installs the update that the update check keeps and starts the program again.
#pragma once

#include <expected>
#include <string>

#include "services/pending_update.h"

namespace tamberly::commands {

// Takes the kept update out of `slot` (empty afterwards, whatever happens) and installs it while
// the slot stays locked; then restarts, which ends the process. Errors: "適用可能なアップデートが
// ありません" when nothing is kept, "インストール失敗: {}" when the install fails, and the restart's
// own text when the program cannot be started again.
std::expected<void, std::string> apply_update(services::PendingUpdateSlot& slot, services::IUpdateInstaller& installer);

}  // namespace tamberly::commands
