// The application's registry of shared state, keyed by type: each type is set once for the rest of
// the run and read back by type from any thread.
//
//   registry.manage(std::make_shared<Database>(...));   // false when a Database is already there
//   auto db = registry.get<Database>();                 // nullptr when none was set
//
// Thread-safe. Objects are held by shared_ptr and never replaced; only the end of the run lets go
// of them all at once (release_all).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <vector>

namespace tamberly::core {

class StateRegistry {
 public:
  StateRegistry() = default;
  StateRegistry(const StateRegistry&) = delete;
  StateRegistry& operator=(const StateRegistry&) = delete;

  // Registers `state` under its type. Returns false (and keeps the first one) when the type is
  // already registered or `state` is null.
  template <typename T>
  bool manage(std::shared_ptr<T> state) {
    if (!state) return false;
    std::unique_lock lock(mutex_);
    const std::type_index type(typeid(T));
    const bool added = states_.try_emplace(type, std::static_pointer_cast<void>(std::move(state))).second;
    if (added) order_.push_back(type);
    return added;
  }

  // The registered object of type T, or nullptr.
  template <typename T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    const auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

  template <typename T>
  bool contains() const {
    return get<T>() != nullptr;
  }

  // For the end of the run only: drops the registry's references, the last registered first, so
  // that threads fed by a registered object (a command channel's sending end) can see it go and end.
  // Holders of a reference keep their object; later lookups find nothing.
  void release_all() {
    for (;;) {
      std::shared_ptr<void> released;
      {
        std::unique_lock lock(mutex_);
        if (order_.empty()) return;
        const auto found = states_.find(order_.back());
        order_.pop_back();
        if (found == states_.end()) continue;
        released = std::move(found->second);
        states_.erase(found);
      }
      // Destroyed outside the lock: a destructor may look something up here.
    }
  }

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<std::type_index> order_;  // registration order
};

}  // namespace tamberly::core
