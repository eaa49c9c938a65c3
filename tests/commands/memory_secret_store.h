// An in-memory credential store for command tests.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/secret_store.h"

namespace tamberly::testing {

using platform::ISecretEntry;
using platform::ISecretStore;
using platform::SecretStoreError;

// An in-memory credential store; `open_error` makes every open fail (no store, locked keyring).
class MemorySecretStore final : public ISecretStore {
 public:
  // Keyed by service and account, like the entries that open hands out.
  std::map<std::pair<std::string, std::string>, std::string> secrets;
  // When set, open fails with this error before any entry is made.
  std::optional<SecretStoreError> open_error;
  // Counts each write through an entry, overwrites included.
  int writes = 0;

  // Opening creates an entry even when no secret exists; reading it then reports NotFound.
  std::expected<std::unique_ptr<ISecretEntry>, SecretStoreError> open(std::string_view service,
                                                                      std::string_view account) override {
    if (open_error) return std::unexpected(*open_error);
    return std::make_unique<Entry>(*this, std::pair{std::string(service), std::string(account)});
  }

  // put and get use a fixed service literal, so they only meet entries opened under that service.
  void put(std::string_view account, std::string secret) { secrets[{"tamberly", std::string(account)}] = secret; }
  std::optional<std::string> get(std::string_view account) const {
    const auto found = secrets.find({"tamberly", std::string(account)});
    return found == secrets.end() ? std::nullopt : std::optional(found->second);
  }

 private:
  class Entry final : public ISecretEntry {
   public:
    // The entry keeps a reference to its store and must not outlive it.
    Entry(MemorySecretStore& store, std::pair<std::string, std::string> key) : store_(store), key_(std::move(key)) {}
    std::expected<std::string, SecretStoreError> read() override {
      const auto found = store_.secrets.find(key_);
      if (found == store_.secrets.end()) return std::unexpected(not_found());
      return found->second;
    }
    std::expected<void, SecretStoreError> write(std::string_view secret) override {
      ++store_.writes;
      store_.secrets[key_] = std::string(secret);
      return {};
    }
    std::expected<void, SecretStoreError> remove() override {
      // Removing an absent entry reports NotFound, as reading does.
      if (store_.secrets.erase(key_) == 0) return std::unexpected(not_found());
      return {};
    }

   private:
    static SecretStoreError not_found() { return {SecretStoreError::Kind::NotFound, "該当するエントリがありません"}; }
    MemorySecretStore& store_;
    std::pair<std::string, std::string> key_;
  };
};

}  // namespace tamberly::testing
