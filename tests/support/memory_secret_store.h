// An in-memory credential store for tests of code that reads or writes the API keys; `open_error`
// makes every open fail (no store running, a locked keyring).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/secret_store.h"

namespace tamberly::testing {

class MemorySecretStore final : public platform::ISecretStore {
 public:
  // Keys are (service, account) pairs. put and get use only the service "tamberly", while open
  // accepts any service.
  std::map<std::pair<std::string, std::string>, std::string> secrets;
  // When set, every open returns this error and no entry is made; put and get still reach the map.
  std::optional<platform::SecretStoreError> open_error;
  // Counts writes made through entries only; put does not add to it, and rewriting the same value
  // still adds one.
  int writes = 0;

  std::expected<std::unique_ptr<platform::ISecretEntry>, platform::SecretStoreError> open(
      std::string_view service, std::string_view account) override {
    if (open_error) return std::unexpected(*open_error);
    // The entry keeps a reference to this store, so the store must outlive it. Reads and writes
    // look up the map at call time, so a put made after open is seen.
    return std::make_unique<Entry>(*this, std::pair{std::string(service), std::string(account)});
  }

  // The secret of `account` under the service "tamberly".
  void put(std::string_view account, std::string secret) { secrets[{"tamberly", std::string(account)}] = secret; }
  std::optional<std::string> get(std::string_view account) const {
    const auto found = secrets.find({"tamberly", std::string(account)});
    // A missing account gives nullopt, not an empty string.
    return found == secrets.end() ? std::nullopt : std::optional(found->second);
  }

 private:
  class Entry final : public platform::ISecretEntry {
   public:
    Entry(MemorySecretStore& store, std::pair<std::string, std::string> key) : store_(store), key_(std::move(key)) {}
    std::expected<std::string, platform::SecretStoreError> read() override {
      const auto found = store_.secrets.find(key_);
      if (found == store_.secrets.end()) return std::unexpected(not_found());
      return found->second;
    }
    std::expected<void, platform::SecretStoreError> write(std::string_view secret) override {
      ++store_.writes;
      store_.secrets[key_] = std::string(secret);
      return {};
    }
    std::expected<void, platform::SecretStoreError> remove() override {
      // erase reports how many it removed, so removing an absent key, or removing twice, fails
      // with NotFound.
      if (store_.secrets.erase(key_) == 0) return std::unexpected(not_found());
      return {};
    }

   private:
    // The same NotFound error that read gives for a missing key.
    static platform::SecretStoreError not_found() {
      return {platform::SecretStoreError::Kind::NotFound, "該当するエントリがありません"};
    }
    MemorySecretStore& store_;
    std::pair<std::string, std::string> key_;
  };
};

}  // namespace tamberly::testing
