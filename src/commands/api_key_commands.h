// The commands with which the user stores, tests, shows (masked) and deletes the OpenAI and Gemini API
// keys. A plain key only ever comes in, as the argument of a store or test command; outward there is
// only whether a key exists and its masked form.
//
// Each command takes what it needs as parameters (the credential store, the service configuration) so
// the dispatcher can hand in the registered instances and tests can hand in their own.
#pragma once

#include <string>

#include "core/app_error.h"
#include "external/gemini_client.h"
#include "external/openai_client.h"
#include "platform/secret_store.h"

namespace tamberly::commands {

// A stored key for display: the vendor's fixed key prefix, "****" and the key's last four characters
// (all of it when shorter).
std::string mask_api_key(std::string_view vendor_prefix, std::string_view key);

bool get_api_key_exists(platform::ISecretStore& store);
core::AppResult<std::string> get_api_key(platform::ISecretStore& store);
core::AppResult<void> delete_api_key(platform::ISecretStore& store);
core::AppResult<void> set_api_key(platform::ISecretStore& store, const std::string& key);
core::AppResult<bool> validate_api_key(const external::OpenAiConfig& config, const std::string& key);

bool get_gemini_api_key_exists(platform::ISecretStore& store);
core::AppResult<std::string> get_gemini_api_key(platform::ISecretStore& store);
core::AppResult<void> delete_gemini_api_key(platform::ISecretStore& store);
core::AppResult<void> set_gemini_api_key(platform::ISecretStore& store, const std::string& key);
core::AppResult<bool> validate_gemini_api_key(const external::GeminiConfig& config, const std::string& key);

}  // namespace tamberly::commands
