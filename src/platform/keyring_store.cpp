/*
 * Keeps API keys in the Secret Service through libsecret. LibsecretStore::open connects, fetches
 * the default collection, refuses it when locked and returns a LibsecretEntry bound to one service
 * and account pair. That entry's read, write and remove all find items by those two attributes
 * under api_key_schema. The free functions build on an entry: open_entry turns open failures into
 * AppError::Api, load_api_key turns any read failure into ApiKeyNotSet, and store_api_key checks
 * the text before it writes. Storing and deleting log only fixed messages, never the key.
 */
#include "platform/keyring_store.h"

#include <libsecret/secret.h>

#include "core/logging.h"
#include "core/unicode.h"
#include "core/utf8.h"

namespace tamberly::platform {
namespace {

using core::AppError;
using core::AppResult;

constexpr std::string_view kLogTarget = "tamberly::platform::keyring_store";

// Items are matched by their two attributes only, so an entry written by another Secret Service client
// (`secret-tool store service tamberly account openai-api-key`) is the same entry.
const SecretSchema* api_key_schema() {
  // Because of SECRET_SCHEMA_DONT_MATCH_NAME, the schema name is not part of the search, and the
  // entry with a null name ends the attribute list.
  static const SecretSchema schema = {"com.Tamberly.app.ApiKey",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &schema;
}

// Null-tolerant, so a pointer left empty by a failed libsecret call can be destroyed without a
// check.
template <typename T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// unique_ptr never calls this on null, so the GError is freed only when a call set one.
struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Frees the list and unrefs each SecretItem it holds, matching the owned list that a search
// returns.
struct GListDeleter {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, GListDeleter>;

struct GHashTableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributeTable = std::unique_ptr<GHashTable, GHashTableDeleter>;

struct SecretValueDeleter {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

// The GError's own text when there is one; otherwise the fallback, which callers sometimes pass as
// empty.
std::string error_message(const GErrorPtr& error, std::string_view fallback) {
  return error && error->message != nullptr ? std::string(error->message) : std::string(fallback);
}

class LibsecretEntry final : public ISecretEntry {
 public:
  LibsecretEntry(GObjectPtr<SecretCollection> collection, std::string_view service, std::string_view account)
      : collection_(std::move(collection)), service_(service), account_(account) {}

  // Only the first matching item is read when several share the attributes.
  std::expected<std::string, SecretStoreError> read() override {
    auto items = search(SECRET_SEARCH_LOAD_SECRETS);
    if (!items) return std::unexpected(items.error());
    // search never returns an empty list, so the head node always holds an item.
    auto* item = static_cast<SecretItem*>(items->get()->data);
    SecretValuePtr value(secret_item_get_secret(item));
    if (!value) {
      // Happens when the item was found but its secret was not loaded with it.
      return std::unexpected(SecretStoreError{SecretStoreError::Kind::Failed, "シークレットを読み込めませんでした"});
    }
    const gchar* text = secret_value_get_text(value.get());
    // A secret whose content is not text is reported as a failure rather than returned as bytes.
    if (text == nullptr) {
      return std::unexpected(SecretStoreError{SecretStoreError::Kind::Failed, "シークレットがテキストではありません"});
    }
    return std::string(text);
  }

  std::expected<void, SecretStoreError> write(std::string_view secret) override {
    const AttributeTable attributes = make_attributes();
    // Built from the pointer and length, so `secret` needs no terminating NUL.
    SecretValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = "Tamberly: " + account_;
    GError* raw_error = nullptr;
    // SECRET_ITEM_CREATE_REPLACE makes libsecret overwrite an item with the same attributes
    // instead of adding a second one.
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection_.get(), api_key_schema(), attributes.get(),
                                                        label.c_str(), value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr,
                                                        &raw_error));
    GErrorPtr error(raw_error);
    if (!item) {
      return std::unexpected(
          SecretStoreError{SecretStoreError::Kind::Failed, error_message(error, "項目を作成できませんでした")});
    }
    return {};
  }

  // Deletes every matching item in list order. It stops at the first failure, so items after it
  // are kept.
  std::expected<void, SecretStoreError> remove() override {
    auto items = search(SECRET_SEARCH_ALL);
    if (!items) return std::unexpected(items.error());
    for (GList* node = items->get(); node != nullptr; node = node->next) {
      GError* raw_error = nullptr;
      // SECRET_SEARCH_ALL returned every match, so duplicates written by other clients are removed
      // too.
      const gboolean deleted = secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &raw_error);
      GErrorPtr error(raw_error);
      if (!deleted) {
        return std::unexpected(
            SecretStoreError{SecretStoreError::Kind::Failed, error_message(error, "項目を削除できませんでした")});
      }
    }
    return {};
  }

 private:
  // The table copies and frees nothing, so its values point into service_ and account_. It must
  // not outlive this entry, and the const_casts only satisfy the gpointer parameters.
  AttributeTable make_attributes() const {
    AttributeTable attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account_.c_str()));
    return attributes;
  }

  // The matching items (at least one), or NotFound.
  std::expected<ItemList, SecretStoreError> search(int flags) const {
    const AttributeTable attributes = make_attributes();
    GError* raw_error = nullptr;
    // With no match the search returns an empty GList, which is a null pointer, and that case is
    // reported below as NotFound.
    ItemList items(secret_collection_search_sync(collection_.get(), api_key_schema(), attributes.get(),
                                                 static_cast<SecretSearchFlags>(flags), nullptr, &raw_error));
    GErrorPtr error(raw_error);
    // An error is checked before the list, so a failing search is Failed, not NotFound.
    if (error) return std::unexpected(SecretStoreError{SecretStoreError::Kind::Failed, error_message(error, "")});
    if (!items) {
      return std::unexpected(SecretStoreError{SecretStoreError::Kind::NotFound, "該当するエントリがありません"});
    }
    return items;
  }

  GObjectPtr<SecretCollection> collection_;
  std::string service_;
  std::string account_;
};

SecretStoreError unavailable(std::string message) {
  return SecretStoreError{SecretStoreError::Kind::Unavailable, std::move(message)};
}

// The display texts of the two key owners.
struct KeyTexts {
  const char* save_failed;
  const char* saved;
  const char* delete_failed;
  const char* deleted;
};

// Any kind other than OpenAi gets the Gemini texts.
KeyTexts texts_of(ApiKeyKind kind) {
  if (kind == ApiKeyKind::OpenAi) {
    return {"APIキーの保存に失敗: ", "APIキーをキーチェーンに保存しました",
            "APIキーの削除に失敗: ", "APIキーをキーチェーンから削除しました"};
  }
  return {"Gemini APIキーの保存に失敗: ", "Gemini APIキーをキーチェーンに保存しました",
          "Gemini APIキーの削除に失敗: ", "Gemini APIキーをキーチェーンから削除しました"};
}

// The store's message is kept but its Kind is dropped: Unavailable and Locked both become
// AppError::Api.
AppResult<std::unique_ptr<ISecretEntry>> open_entry(ISecretStore& store, ApiKeyKind kind) {
  auto entry = store.open(KEYRING_SERVICE, api_key_account(kind));
  if (!entry) return std::unexpected(AppError::Api("キーチェーンエントリの作成に失敗: " + entry.error().message));
  return std::move(*entry);
}

}  // namespace

std::string_view api_key_account(ApiKeyKind kind) {
  return kind == ApiKeyKind::OpenAi ? "openai-api-key" : "gemini-api-key";
}

// Connects anew on every call; nothing from an earlier open is reused.
std::expected<std::unique_ptr<ISecretEntry>, SecretStoreError> LibsecretStore::open(std::string_view service,
                                                                                    std::string_view account) {
  GError* raw_error = nullptr;
  GObjectPtr<SecretService> secret_service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!secret_service) {
    return std::unexpected(unavailable("Secret Service に接続できません: " + error_message(error, "")));
  }
  // A fresh collection proxy each time, so its lock state is the current one.
  raw_error = nullptr;
  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      secret_service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw_error));
  error.reset(raw_error);
  if (error) return std::unexpected(unavailable("Secret Service に接続できません: " + error_message(error, "")));
  // The service answered, but no collection carries the default alias.
  if (!collection) return std::unexpected(unavailable("既定のキーリングがありません"));
  // A locked collection answers every search with "no item" and no error: it would pass for an empty
  // keyring, so it is reported here instead.
  if (secret_collection_get_locked(collection.get())) {
    return std::unexpected(SecretStoreError{SecretStoreError::Kind::Locked,
                                            "キーリングがロックされています。ロックを解除してから再試行してください"});
  }
  // The entry copies service and account, so the views may end after this returns.
  return std::make_unique<LibsecretEntry>(std::move(collection), service, account);
}

// Decodes UTF-8 code point by code point and refuses C0 controls (0x00–0x1F), DEL and C1 controls
// (0x7F–0x9F). For example, "sk-abc\n" fails on 0x0A, while a space (0x20) passes.
std::optional<std::string> api_key_text_problem(std::string_view key) {
  if (key.empty()) return "APIキーが空です";
  for (std::size_t i = 0; i < key.size();) {
    const core::CodePoint cp = core::decode_code_point(key, i);
    if (cp.value <= 0x1F || (cp.value >= 0x7F && cp.value <= 0x9F)) {
      return "APIキーに改行などの制御文字が含まれています";
    }
    i += cp.length;
  }
  return std::nullopt;
}

AppResult<std::string> load_api_key(ISecretStore& store, ApiKeyKind kind) {
  auto entry = open_entry(store, kind);
  if (!entry) return std::unexpected(entry.error());
  // Every read failure, whether NotFound or Failed, ends up as ApiKeyNotSet below.
  auto secret = (*entry)->read();
  if (!secret) return std::unexpected(AppError::ApiKeyNotSet());
  return std::move(*secret);
}

AppResult<std::string> load_openai_api_key(ISecretStore& store) {
  return load_api_key(store, ApiKeyKind::OpenAi);
}

AppResult<std::string> load_gemini_api_key(ISecretStore& store) {
  return load_api_key(store, ApiKeyKind::Gemini);
}

AppResult<void> store_api_key(ISecretStore& store, ApiKeyKind kind, std::string_view key) {
  const KeyTexts texts = texts_of(kind);
  // The check comes before the store is opened, so a refused key never reaches the keyring.
  if (auto problem = api_key_text_problem(key)) return std::unexpected(AppError::Api(texts.save_failed + *problem));
  auto entry = open_entry(store, kind);
  if (!entry) return std::unexpected(entry.error());
  // The key is written as given, with no trimming, once the check above has passed.
  if (auto written = (*entry)->write(key); !written) {
    return std::unexpected(AppError::Api(texts.save_failed + written.error().message));
  }
  // Logs only the fixed message, never the key.
  core::logger(kLogTarget)->info(texts.saved);
  return {};
}

AppResult<void> delete_stored_api_key(ISecretStore& store, ApiKeyKind kind) {
  const KeyTexts texts = texts_of(kind);
  auto entry = open_entry(store, kind);
  if (!entry) return std::unexpected(entry.error());
  // With no stored item, search's NotFound comes back here and turns into AppError::Api with the
  // delete-failed prefix.
  if (auto removed = (*entry)->remove(); !removed) {
    return std::unexpected(AppError::Api(texts.delete_failed + removed.error().message));
  }
  core::logger(kLogTarget)->info(texts.deleted);
  return {};
}

}  // namespace tamberly::platform
