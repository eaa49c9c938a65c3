// The slot for a downloaded, verified update that waits for the user to install it. Registered empty
// at start-up for the whole run; the update check stores into it and `apply_update` takes it out.
// Nothing survives the process: the next run checks again.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamberly::services {

struct PendingUpdate {
  std::string version;              // the offered version text, as the manifest gives it
  std::vector<std::uint8_t> bytes;  // the whole package, its signature verified
};

class PendingUpdateSlot {
 public:
  // Keeps `update`, discarding one already kept.
  void store(PendingUpdate update) {
    std::lock_guard lock(mutex_);
    update_ = std::move(update);
  }

  // The kept update, leaving the slot empty; nothing when there is none.
  std::optional<PendingUpdate> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(update_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<PendingUpdate> update_;
};

}  // namespace tamberly::services
