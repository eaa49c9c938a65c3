/*
 * Implements the API key commands for two vendors on top of the platform's key store helpers, with
 * ApiKeyKind choosing the vendor. Reading a key back yields only its masked form from
 * mask_api_key. Validation first checks the key's text locally, then asks the vendor's client.
 */
#include "commands/api_key_commands.h"

#include "core/utf8.h"
#include "platform/keyring_store.h"

namespace tamberly::commands {
namespace {

using core::AppError;
using core::AppResult;
using platform::ApiKeyKind;

// Number of trailing characters, not bytes, that mask_api_key leaves visible.
constexpr std::size_t kShownKeyChars = 4;

AppResult<std::string> masked_stored_key(platform::ISecretStore& store, ApiKeyKind kind,
                                         std::string_view vendor_prefix) {
  auto key = platform::load_api_key(store, kind);
  // Any load error is passed on unchanged.
  if (!key) return std::unexpected(key.error());
  return mask_api_key(vendor_prefix, *key);
}

// A key that could not be a valid header value is refused before any request is built.
std::optional<AppError> refuse_key_for_validation(const std::string& key) {
  // A reason from api_key_text_problem becomes an API error with that reason appended, and no
  // request is sent.
  if (auto problem = platform::api_key_text_problem(key)) return AppError::Api("API検証リクエストに失敗: " + *problem);
  return std::nullopt;
}

}  // namespace

std::string mask_api_key(std::string_view vendor_prefix, std::string_view key) {
  // A 10-character key skips 6 characters and shows the last 4; a 3-character key skips none and
  // shows all 3.
  const std::size_t total = core::char_count(key);
  const std::size_t skipped = total > kShownKeyChars ? total - kShownKeyChars : 0;
  // Skip whole characters, so a key ending in non-ASCII text still shows its last characters intact.
  const std::size_t skipped_bytes = core::take_chars(key, skipped).size();
  std::string masked(vendor_prefix);
  masked += "****";
  // The vendor prefix is prepended whether or not the key itself starts with it.
  masked += key.substr(skipped_bytes);
  return masked;
}

bool get_api_key_exists(platform::ISecretStore& store) {
  // Reports only whether a load succeeded, so any load error gives false.
  return platform::load_openai_api_key(store).has_value();
}

AppResult<std::string> get_api_key(platform::ISecretStore& store) {
  return masked_stored_key(store, ApiKeyKind::OpenAi, external::OPENAI_KEY_PREFIX);
}

AppResult<void> delete_api_key(platform::ISecretStore& store) {
  return platform::delete_stored_api_key(store, ApiKeyKind::OpenAi);
}

AppResult<void> set_api_key(platform::ISecretStore& store, const std::string& key) {
  return platform::store_api_key(store, ApiKeyKind::OpenAi, key);
}

AppResult<bool> validate_api_key(const external::OpenAiConfig& config, const std::string& key) {
  // The local check runs first, so a refused key never reaches openai_validate_key.
  if (auto refused = refuse_key_for_validation(key)) return std::unexpected(*refused);
  return external::openai_validate_key(config, key);
}

bool get_gemini_api_key_exists(platform::ISecretStore& store) {
  return platform::load_gemini_api_key(store).has_value();
}

AppResult<std::string> get_gemini_api_key(platform::ISecretStore& store) {
  return masked_stored_key(store, ApiKeyKind::Gemini, external::GEMINI_KEY_PREFIX);
}

AppResult<void> delete_gemini_api_key(platform::ISecretStore& store) {
  return platform::delete_stored_api_key(store, ApiKeyKind::Gemini);
}

AppResult<void> set_gemini_api_key(platform::ISecretStore& store, const std::string& key) {
  return platform::store_api_key(store, ApiKeyKind::Gemini, key);
}

AppResult<bool> validate_gemini_api_key(const external::GeminiConfig& config, const std::string& key) {
  // As for OpenAI, a refused key never reaches gemini_validate_key.
  if (auto refused = refuse_key_for_validation(key)) return std::unexpected(*refused);
  return external::gemini_validate_key(config, key);
}

}  // namespace tamberly::commands
