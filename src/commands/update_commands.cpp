#include "commands/update_commands.h"

#include <optional>
#include <utility>

namespace tamberly::commands {

std::expected<void, std::string> apply_update(services::PendingUpdateSlot& slot,
                                              services::IUpdateInstaller& installer) {
  return slot.take_and([&installer](std::optional<services::PendingUpdate> taken) -> std::expected<void, std::string> {
    if (!taken) return std::unexpected(std::string("適用可能なアップデートがありません"));
    auto installed = installer.install(taken->update, taken->bytes);
    taken.reset();  // the package is not needed any more, whatever the outcome
    if (!installed) return std::unexpected("インストール失敗: " + installed.error());
    // Still holding the slot: a store that comes now has nothing left to wait for.
    return std::unexpected(installer.restart());
  });
}

}  // namespace tamberly::commands
