// The slot for a downloaded, verified update that waits for the user to install it. Registered empty
// at start-up for the whole run; the update check stores into it and `apply_update` takes it out.
// Nothing survives the process: the next run checks again.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tamberly::services {

// One offered update as the update check found it; goes back unchanged to the install.
struct UpdateRecord {
  std::string version;    // the offered version text
  std::string url;        // where the package is
  std::string signature;  // the package's minisign signature, as the manifest gives it
  std::string notes;      // release notes; may be empty
  std::string pub_date;   // publication date as given; may be empty
};

struct PendingUpdate {
  UpdateRecord update;
  std::vector<std::uint8_t> bytes;  // the whole package, its signature verified
};

// What installs a kept update and starts the installed program again. Registered by the start-up.
class IUpdateInstaller {
 public:
  virtual ~IUpdateInstaller() = default;
  // Installs the package; fails with the installer's own text.
  virtual std::expected<void, std::string> install(const UpdateRecord& update, std::span<const std::uint8_t> bytes) = 0;
  // Ends this process and starts the installed program with the same arguments. Returns only with
  // the reason it could not.
  virtual std::string restart() = 0;
};

class PendingUpdateSlot {
 public:
  // Keeps `update`, discarding one already kept. Waits while `take_and` runs.
  void store(PendingUpdate update) {
    std::lock_guard lock(mutex_);
    update_ = std::move(update);
  }

  // The kept update, leaving the slot empty; nothing when there is none.
  std::optional<PendingUpdate> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(update_, std::nullopt);
  }

  // Takes the kept update out (the slot is empty from here on) and hands it to `use` while the slot
  // stays locked, so a store waits until `use` has returned.
  template <typename Use>
  auto take_and(Use&& use) {
    std::lock_guard lock(mutex_);
    return std::forward<Use>(use)(std::exchange(update_, std::nullopt));
  }

 private:
  std::mutex mutex_;
  std::optional<PendingUpdate> update_;
};

}  // namespace tamberly::services
