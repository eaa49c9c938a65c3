// The key commands against the real Secret Service of the test desktop (gnome-keyring, unlocked login
// keyring), checked from the outside with secret-tool.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstring>

#include "commands/api_key_commands.h"
#include "platform/keyring_store.h"
#include "test_env.h"

namespace tamberly::commands {
namespace {

using testing::run_command;
using testing::run_command_output;

// Looks the entry up by the same service and account attributes the store uses; a non-zero exit
// gives nullopt, and one trailing newline, if present, is removed so the value compares equal to
// the stored key.
std::optional<std::string> secret_tool_lookup(const std::string& account) {
  const auto result = run_command_output({"secret-tool", "lookup", "service", "tamberly", "account", account});
  if (result.status != 0) return std::nullopt;
  std::string secret = result.out;
  if (secret.ends_with('\n')) secret.pop_back();
  return secret;
}

void secret_tool_clear(const std::string& account) {
  // The exit status is ignored because clearing an entry that does not exist is the normal case
  // during setup.
  run_command({"secret-tool", "clear", "service", "tamberly", "account", account});
}

// Each test runs against the desktop's keyring and starts and ends with both entries cleared, so
// results do not depend on earlier runs.
class ApiKeyKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAMBERLY_REQUIRE_TEST_DESKTOP();
    secret_tool_clear("openai-api-key");
    secret_tool_clear("gemini-api-key");
  }
  // TearDown runs even when SetUp stopped early, so it checks for the test desktop itself before
  // calling secret-tool.
  void TearDown() override {
    if (!testing::in_test_desktop()) return;
    secret_tool_clear("openai-api-key");
    secret_tool_clear("gemini-api-key");
  }

  platform::LibsecretStore store;
};

TEST_F(ApiKeyKeyringTest, StoredKeyIsInTheKeyringAndShownMasked) {
  const std::string key = "sk-proj-FirstKey0123456789abcdefWXYZ";
  ASSERT_TRUE(set_api_key(store, key).has_value());
  EXPECT_EQ(secret_tool_lookup("openai-api-key"), key);
  EXPECT_TRUE(get_api_key_exists(store));
  EXPECT_EQ(get_api_key(store), "sk-****WXYZ");
  EXPECT_EQ(platform::load_openai_api_key(store), key);

  // Storing again replaces the key; the Gemini entry is a separate one.
  ASSERT_TRUE(set_api_key(store, "sk-second-9876").has_value());
  EXPECT_EQ(secret_tool_lookup("openai-api-key"), "sk-second-9876");
  EXPECT_EQ(get_api_key(store), "sk-****9876");
  // Storing the OpenAI key twice has not created a Gemini entry.
  EXPECT_FALSE(get_gemini_api_key_exists(store));
}

TEST_F(ApiKeyKeyringTest, DeletedKeyIsGoneAndDeletingAgainFails) {
  ASSERT_TRUE(set_gemini_api_key(store, "AIzaSyDeleteMe-4321").has_value());
  EXPECT_EQ(get_gemini_api_key(store), "AIza****4321");
  ASSERT_TRUE(delete_gemini_api_key(store).has_value());
  // After deletion, secret-tool from outside finds nothing, and a second delete fails with the "no
  // matching entry" text.
  EXPECT_FALSE(secret_tool_lookup("gemini-api-key").has_value());
  EXPECT_FALSE(get_gemini_api_key_exists(store));
  EXPECT_EQ(get_gemini_api_key(store).error().message(), "APIキーが未設定です");
  EXPECT_EQ(delete_gemini_api_key(store).error().message(),
            "APIエラー: Gemini APIキーの削除に失敗: 該当するエントリがありません");
}

TEST_F(ApiKeyKeyringTest, KeyStoredByAnotherSecretServiceClientIsRead) {
  // The key is written by secret-tool with its own label and no trailing newline (printf %s), so
  // the store is shown to find entries by the service and account attributes alone.
  ASSERT_EQ(run_command({"sh", "-c",
                         "printf %s 'sk-from-secret-tool-5555' | secret-tool store --label=test service tamberly "
                         "account openai-api-key"}),
            0);
  EXPECT_EQ(platform::load_openai_api_key(store), "sk-from-secret-tool-5555");
  EXPECT_EQ(get_api_key(store), "sk-****5555");
}

// --- a locked collection --------------------------------------------------------------------------

struct GVariantDeleter {
  // Drops the reply's reference when the owning pointer goes out of scope.
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

// Makes a synchronous Secret Service call with a 10-second timeout. On a D-Bus error it records a
// non-fatal failure and returns an empty pointer, so each caller's ASSERT_TRUE stops the test. The
// floating arguments are consumed by the call.
GVariantPtr call_secrets(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                         GVariant* arguments) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", path, interface, method, arguments,
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
  if (error != nullptr) {
    ADD_FAILURE() << method << ": " << error->message;
    g_error_free(error);
  }
  return GVariantPtr(reply);
}

// Builds the (session, parameters, value, content type) secret struct. Parameters are empty and
// the password goes as plain bytes, which matches the "plain" session opened below.
GVariant* master_secret(const char* session_path, const char* password) {
  return g_variant_new("(o@ay@ays)", session_path, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1),
                       "text/plain");
}

// gnome-keyring answers a search in a locked collection with "no item" and no error. The store must
// tell the user the keyring is locked instead of claiming that no key is set. The test makes a
// collection of its own the default one for its duration (never locking the shared login keyring) and
// puts the login keyring back afterwards, also when it fails half-way.
TEST_F(ApiKeyKeyringTest, LockedKeyringIsReportedAsLocked) {
  // Steps: remember the default alias, open a plain session, create a password-protected
  // collection, make it the default, store a key, lock it, check the errors, unlock it, and check
  // that the key survived.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr) << error->message;
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus_owner(bus, &g_object_unref);
  constexpr const char* kService = "/org/freedesktop/secrets";
  constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
  constexpr const char* kGnomeInterface = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";
  constexpr const char* kPassword = "locked-test";

  auto previous = call_secrets(bus, kService, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"));
  ASSERT_TRUE(previous);
  const char* previous_default = nullptr;
  // "&o" borrows the path from the reply; previous stays alive until RestoreDefault has copied it.
  g_variant_get(previous.get(), "(&o)", &previous_default);

  auto session = call_secrets(bus, kService, kServiceInterface, "OpenSession",
                              g_variant_new("(sv)", "plain", g_variant_new_string("")));
  ASSERT_TRUE(session);
  const char* session_path = nullptr;
  // OpenSession's output variant is not needed for a plain session, so only the session path is
  // read.
  g_variant_get(session.get(), "(v&o)", nullptr, &session_path);
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                        g_variant_new_string("Tamberly locked test"));
  // Uses gnome-keyring's own interface, because creating a collection with a preset master
  // password needs it; the same password unlocks the collection later.
  auto created = call_secrets(bus, kService, kGnomeInterface, "CreateWithMasterPassword",
                              g_variant_new("(a{sv}@(oayays))", &properties, master_secret(session_path, kPassword)));
  ASSERT_TRUE(created);
  const char* collection_path = nullptr;
  g_variant_get(created.get(), "(&o)", &collection_path);

  // The destructor runs on every exit after this point, including an early ASSERT return, and puts
  // the default alias back on the login keyring before deleting the test collection. It holds
  // copies of both paths, so the borrowed replies may go away first.
  struct RestoreDefault {
    GDBusConnection* bus;
    std::string login;
    std::string test_collection;
    ~RestoreDefault() {
      call_secrets(bus, kService, kServiceInterface, "SetAlias", g_variant_new("(so)", "default", login.c_str()));
      call_secrets(bus, test_collection.c_str(), "org.freedesktop.Secret.Collection", "Delete", nullptr);
    }
  } restore{bus, previous_default, collection_path};
  ASSERT_TRUE(
      call_secrets(bus, kService, kServiceInterface, "SetAlias", g_variant_new("(so)", "default", collection_path)));

  // While the test collection is the default, the store writes the key there and not into the
  // login keyring.
  ASSERT_TRUE(set_api_key(store, "sk-stored-while-unlocked").has_value());
  EXPECT_EQ(platform::load_openai_api_key(store), "sk-stored-while-unlocked");

  // "^ao" takes a NULL-terminated array of object paths, which is why the array ends in nullptr.
  const char* to_lock[] = {collection_path, nullptr};
  ASSERT_TRUE(call_secrets(bus, kService, kServiceInterface, "Lock", g_variant_new("(^ao)", to_lock)));

  const std::string locked_text =
      "APIエラー: キーチェーンエントリの作成に失敗: "
      "キーリングがロックされています。ロックを解除してから再試行してください";
  // Once the collection is locked, load, set and get all give the locked text instead of "not
  // set", and exists is false.
  const auto loaded = platform::load_openai_api_key(store);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message(), locked_text);
  EXPECT_EQ(set_api_key(store, "sk-new").error().message(), locked_text);
  EXPECT_EQ(get_api_key(store).error().message(), locked_text);
  EXPECT_FALSE(get_api_key_exists(store));

  // Unlocked again, the key is there: nothing was lost or overwritten while locked.
  ASSERT_TRUE(call_secrets(bus, kService, kGnomeInterface, "UnlockWithMasterPassword",
                           g_variant_new("(o@(oayays))", collection_path, master_secret(session_path, kPassword))));
  EXPECT_EQ(platform::load_openai_api_key(store), "sk-stored-while-unlocked");
}

}  // namespace
}  // namespace tamberly::commands
