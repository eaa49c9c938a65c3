// The operating system's credential store, as the program uses it: one secret per (service, account).
// Domain code talks to ISecretStore; keyring_store.h has the Secret Service implementation and the
// API-key readers and writers built on it.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tamberly::platform {

struct SecretStoreError {
  enum class Kind {
    Unavailable,  // no credential store to talk to
    Locked,       // the keyring exists but is locked
    NotFound,     // no secret stored under that account
    Failed,       // the store refused the operation
  };
  Kind kind = Kind::Failed;
  std::string message;  // the store's own text, shown to the user; never holds a secret
};

// The handle of one credential-store entry. Each operation asks the store afresh.
class ISecretEntry {
 public:
  virtual ~ISecretEntry() = default;
  virtual std::expected<std::string, SecretStoreError> read() = 0;
  // Creates the entry or replaces its secret.
  virtual std::expected<void, SecretStoreError> write(std::string_view secret) = 0;
  // Fails with NotFound when nothing is stored.
  virtual std::expected<void, SecretStoreError> remove() = 0;
};

class ISecretStore {
 public:
  virtual ~ISecretStore() = default;
  // The entry of (service, account). Fails when the store cannot be reached or is locked, so a locked
  // keyring is reported as such instead of looking like an empty one.
  virtual std::expected<std::unique_ptr<ISecretEntry>, SecretStoreError> open(std::string_view service,
                                                                              std::string_view account) = 0;
};

}  // namespace tamberly::platform
