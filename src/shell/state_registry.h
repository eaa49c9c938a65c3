// The application's registry of shared state, keyed by type: each type is set once for the rest of
// the run and read back by type from any thread.
//
//   registry.manage(std::make_shared<Database>(...));   // false when a Database is already there
//   auto db = registry.get<Database>();                 // nullptr when none was set
//
// Thread-safe. Objects are held by shared_ptr and never replaced or removed.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>

namespace tamberly::shell {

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
    return states_.try_emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(state))).second;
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

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace tamberly::shell
