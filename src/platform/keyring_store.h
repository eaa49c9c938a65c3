// The API keys in the desktop's credential store (Secret Service through libsecret), and nowhere
// else: never in the database, a file or a log line. Log target "tamberly::platform::keyring_store".
//
// One entry per key under the service "tamberly": accounts "openai-api-key" and "gemini-api-key".
// Nothing is cached; every operation asks the store afresh, so a key stored or deleted is seen by the
// next reader at once. There is no plaintext fallback: without a reachable, unlocked keyring the
// operations fail and say why.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "platform/secret_store.h"

namespace tamberly::platform {

inline constexpr std::string_view KEYRING_SERVICE = "tamberly";

enum class ApiKeyKind { OpenAi, Gemini };

// "openai-api-key" or "gemini-api-key".
std::string_view api_key_account(ApiKeyKind kind);

// ISecretStore over the Secret Service of the session bus; the entries live in the default collection
// (the user's login keyring). Thread-safe: every call is independent.
class LibsecretStore final : public ISecretStore {
 public:
  std::expected<std::unique_ptr<ISecretEntry>, SecretStoreError> open(std::string_view service,
                                                                      std::string_view account) override;
};

// Why a text cannot be an API key (empty, or holding a line break or another control character), or
// nothing when it can. Such a key is refused before it is stored or sent anywhere.
std::optional<std::string> api_key_text_problem(std::string_view key);

// The stored key. No key, or one that cannot be read, is AppError::ApiKeyNotSet; a store that cannot
// be opened (none running, keyring locked) is AppError::Api with the reason.
core::AppResult<std::string> load_api_key(ISecretStore& store, ApiKeyKind kind);
core::AppResult<std::string> load_openai_api_key(ISecretStore& store);
core::AppResult<std::string> load_gemini_api_key(ISecretStore& store);

// Stores `key` exactly as given, replacing the previous one.
core::AppResult<void> store_api_key(ISecretStore& store, ApiKeyKind kind, std::string_view key);

// Deletes the stored key; fails when none is stored.
core::AppResult<void> delete_stored_api_key(ISecretStore& store, ApiKeyKind kind);

}  // namespace tamberly::platform
