/*
 * Tests the API key commands against an in-memory secret store, a fake HTTP server and, in one
 * child process, the libsecret store with no reachable session bus. Stored keys must be shown as a
 * fixed vendor prefix plus their last four characters, replaced on a second set, and removed by
 * delete, each vendor in its own entry. Empty keys and keys with control characters must be
 * refused before any write. A store that cannot be opened must be reported with its own error
 * instead of being taken for an absent key. Validation must answer true or false from the HTTP
 * status, send the key in the vendor's header, and reject a malformed key without sending a
 * request. Error texts are compared whole, so any change in wording breaks these tests.
 */
#include "commands/api_key_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_http_server.h"
#include "log_capture.h"
#include "memory_secret_store.h"
#include "platform/keyring_store.h"

namespace tamberly::commands {
namespace {

using platform::SecretStoreError;
using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::LogCapture;
using testing::MemorySecretStore;

TEST(ApiKeyCommandsTest, StoredKeysAreShownMaskedWithTheVendorPrefix) {
  MemorySecretStore store;
  // The long key is 8 + 39 + 4 = 51 characters, and only "Wxyz" survives after the mask. "ab"
  // shows that a key shorter than four characters is shown whole, and "" gives the mask alone. The
  // last case counts four characters, "のテスト", which are twelve UTF-8 bytes.
  const std::string long_key = "sk-proj-" + std::string(39, 'x') + "Wxyz";  // 51 characters
  const std::pair<std::string, std::string> openai_cases[] = {
      {long_key, "sk-****Wxyz"}, {"ab", "sk-****ab"}, {"", "sk-****"}, {"sk-鍵のテスト", "sk-****のテスト"}};
  for (const auto& [stored, shown] : openai_cases) {
    store.put("openai-api-key", stored);
    EXPECT_EQ(get_api_key(store), shown) << stored;
    // Existence depends on the entry, not its content, so a stored empty string still counts.
    EXPECT_TRUE(get_api_key_exists(store)) << "an empty stored key still exists";
  }
  // The Gemini prefix is written whatever the stored key begins with.
  store.put("gemini-api-key", "sk-not-a-google-key-1234");
  EXPECT_EQ(get_gemini_api_key(store), "AIza****1234");
  EXPECT_TRUE(get_gemini_api_key_exists(store));
}

TEST(ApiKeyCommandsTest, NothingStored) {
  MemorySecretStore store;
  EXPECT_FALSE(get_api_key_exists(store));
  // Each vendor's delete wraps the store's "no matching entry" text in its own prefix; get and
  // load report the key as not set.
  EXPECT_EQ(get_api_key(store).error().message(), "APIキーが未設定です");
  EXPECT_EQ(platform::load_openai_api_key(store).error(), core::AppError::ApiKeyNotSet());
  EXPECT_EQ(delete_api_key(store).error().message(), "APIエラー: APIキーの削除に失敗: 該当するエントリがありません");
  EXPECT_EQ(delete_gemini_api_key(store).error().message(),
            "APIエラー: Gemini APIキーの削除に失敗: 該当するエントリがありません");
  EXPECT_FALSE(get_api_key_exists(store));
}

TEST(ApiKeyCommandsTest, SetReplacesTheKeyAndDeleteRemovesIt) {
  MemorySecretStore store;
  LogCapture log;
  ASSERT_TRUE(set_api_key(store, "sk-first-1111").has_value());
  ASSERT_TRUE(set_api_key(store, "sk-second-2222").has_value());
  EXPECT_EQ(store.get("openai-api-key"), "sk-second-2222");
  EXPECT_EQ(platform::load_openai_api_key(store), "sk-second-2222");
  // Two sets log two info lines, and no line contains any part of the key.
  EXPECT_EQ(log.count(spdlog::level::info, "APIキーをキーチェーンに保存しました"), 2u);
  EXPECT_EQ(log.count("sk-second"), 0u) << "the key itself is never logged";

  ASSERT_TRUE(set_gemini_api_key(store, "AIzaSyExample").has_value());
  EXPECT_EQ(store.get("gemini-api-key"), "AIzaSyExample");
  EXPECT_TRUE(log.contains("Gemini APIキーをキーチェーンに保存しました"));

  // Deleting the OpenAI entry leaves the separate Gemini entry in place.
  ASSERT_TRUE(delete_api_key(store).has_value());
  EXPECT_TRUE(log.contains("APIキーをキーチェーンから削除しました"));
  EXPECT_FALSE(get_api_key_exists(store));
  EXPECT_TRUE(get_gemini_api_key_exists(store));
}

TEST(ApiKeyCommandsTest, EmptyOrControlCharacterKeysAreRefusedBeforeStoring) {
  MemorySecretStore store;
  // Refused cases are CR LF, a trailing LF, a tab, an embedded NUL (kept by building the string
  // with an explicit length of 6), and U+0085, a control character outside ASCII. Only the empty
  // key has its own text.
  const std::pair<std::string, std::string> cases[] = {
      {"", "APIキーが空です"},
      {"sk-abc\r\nX-Injected: 1", "APIキーに改行などの制御文字が含まれています"},
      {"sk-abc\n", "APIキーに改行などの制御文字が含まれています"},
      {"sk-a\tb", "APIキーに改行などの制御文字が含まれています"},
      {std::string("sk-a\0b", 6), "APIキーに改行などの制御文字が含まれています"},
      {"sk-a\u0085b", "APIキーに改行などの制御文字が含まれています"},
  };
  for (const auto& [key, reason] : cases) {
    EXPECT_EQ(set_api_key(store, key).error().message(), "APIエラー: APIキーの保存に失敗: " + reason);
    EXPECT_EQ(set_gemini_api_key(store, key).error().message(), "APIエラー: Gemini APIキーの保存に失敗: " + reason);
  }
  // No write happened and nothing was stored, so validation runs before the store is touched.
  EXPECT_EQ(store.writes, 0);
  EXPECT_TRUE(store.secrets.empty());
}

TEST(ApiKeyCommandsTest, AStoreThatCannotBeOpenedIsReportedNotTakenForEmpty) {
  MemorySecretStore store;
  store.put("openai-api-key", "sk-hidden-behind-lock");
  // Opening the store now fails even though a key is stored, and that key must not leak through as
  // either a value or "not set".
  store.open_error = SecretStoreError{SecretStoreError::Kind::Locked, "キーリングがロックされています"};
  const std::string open_failed = "APIエラー: キーチェーンエントリの作成に失敗: キーリングがロックされています";

  // exists returns a bare bool, so it can only say false; every other call carries the open
  // failure text, and set writes nothing.
  EXPECT_FALSE(get_api_key_exists(store));
  EXPECT_EQ(get_api_key(store).error().message(), open_failed);
  EXPECT_EQ(platform::load_openai_api_key(store).error().message(), open_failed);
  EXPECT_EQ(set_api_key(store, "sk-new").error().message(), open_failed);
  EXPECT_EQ(delete_gemini_api_key(store).error().message(), open_failed);
  EXPECT_EQ(store.writes, 0);
}

TEST(ApiKeyCommandsTest, ValidationAnswersByStatusAndNeverSendsABadKey) {
  FakeHttpServer server;
  external::OpenAiConfig openai;
  openai.base_url = server.base_url();
  external::GeminiConfig gemini;
  gemini.base_url = server.base_url() + "/v1beta";

  // A 200 answer with an empty model list counts as a valid key.
  server.on("GET", "/v1/models", FakeResponse::json(200, {{"data", nlohmann::json::array()}}));
  server.on("GET", "/v1beta/models", FakeResponse::json(200, {{"models", nlohmann::json::array()}}));
  EXPECT_EQ(validate_api_key(openai, "sk-good"), true);
  EXPECT_EQ(server.last_request().header("Authorization"), "Bearer sk-good");
  EXPECT_EQ(validate_gemini_api_key(gemini, "AIzaGood"), true);
  EXPECT_EQ(server.last_request().header("x-goog-api-key"), "AIzaGood");
  EXPECT_EQ(server.last_request().header("User-Agent"), "Tamberly/1.0.0");
  // Gemini sends the key only in x-goog-api-key, never as a Bearer Authorization header.
  EXPECT_FALSE(server.last_request().header("Authorization").has_value());

  // Rejection statuses 401 and 400 give false, not an error: a refused key is a normal answer.
  server.on("GET", "/v1/models", FakeResponse::json(401, {{"error", "invalid key"}}));
  server.on("GET", "/v1beta/models", FakeResponse::json(400, {{"error", "API key not valid"}}));
  EXPECT_EQ(validate_api_key(openai, "sk-bad"), false);
  EXPECT_EQ(validate_gemini_api_key(gemini, "AIzaBad"), false);

  server.clear_requests();
  EXPECT_EQ(validate_api_key(openai, "sk-a\r\nX-Injected: 1").error().message(),
            "APIエラー: API検証リクエストに失敗: APIキーに改行などの制御文字が含まれています");
  EXPECT_EQ(validate_gemini_api_key(gemini, "").error().message(),
            "APIエラー: API検証リクエストに失敗: APIキーが空です");
  // Clearing first and then seeing zero requests proves that malformed keys are refused before any
  // connection.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(ApiKeyCommandsTest, ValidationWithoutAnAnswerIsANetworkError) {
  // Nothing listens on the port, so both validators must fail with a network error rather than
  // answer false.
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing::unused_local_port());
  external::OpenAiConfig openai;
  openai.base_url = unreachable;
  external::GeminiConfig gemini;
  gemini.base_url = unreachable + "/v1beta";
  for (const auto& result : {validate_api_key(openai, "sk-x"), validate_gemini_api_key(gemini, "AIzaX")}) {
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message().starts_with("ネットワークエラー: ネットワーク接続エラー: "))
        << result.error().message();
  }
}

// Without a Secret Service the store says so; it never falls back to anything else. Runs in a child
// process: the session bus and libsecret's service proxy are per process.
TEST(ApiKeyCommandsTest, NoSecretServiceIsAClearError) {
  // The threadsafe style re-runs the test binary for the child, so the environment changes below
  // stay in the child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits 0 only if set fails with the "cannot connect to Secret Service" text and
  // exists stays false.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tamberly-test-bus", 1);
        unsetenv("DISPLAY");  // no X11 autolaunch of a bus
        platform::LibsecretStore store;
        const auto saved = set_api_key(store, "sk-never-stored");
        const bool clear = !saved.has_value() &&
                           saved.error().message().starts_with(
                               "APIエラー: キーチェーンエントリの作成に失敗: Secret Service に接続できません") &&
                           !get_api_key_exists(store);
        std::exit(clear ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tamberly::commands
