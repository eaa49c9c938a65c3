/*
 * Checks the custom-scheme answer built from a two-file table packed by PackedFiles: which URIs
 * get a file, which get 404, which MIME type is sent, and that the content security policy goes
 * only with the HTML page. Origin is also tested on its own, for telling the program's addresses
 * from lookalikes.
 */
#include "shell/asset_scheme.h"

#include <gtest/gtest.h>

#include "brotli_fixture.h"

namespace tamberly::shell {
namespace {

// Any fixed policy will do; the test only checks that it is passed through unchanged.
constexpr const char* kPolicy = "default-src 'self'; script-src 'self'";

class AssetSchemeTest : public ::testing::Test {
 protected:
  // `files` is declared first so it is built before `assets`, whose entries point into the strings
  // it stores.
  testing::PackedFiles files;
  const EmbeddedAsset assets[2] = {files.add("/index.html", "text/html; charset=utf-8", "<html>page</html>"),
                                   files.add("/assets/index.js", "text/javascript; charset=utf-8", "run();")};
  const AssetTable table{assets};
  const Origin origin;
};

TEST_F(AssetSchemeTest, AnswersRequestsOnTheProgramsOriginOnly) {
  struct Case {
    const char* uri;
    int status;
    const char* body;
    bool policy;
  };
  // The root, an empty path, a fragment and ".." all lead to the page, and a query is ignored;
  // another host, a port, user info, another scheme or an unparsable string gets 404 without a
  // policy.
  const Case cases[] = {
      {"tamberly://localhost/", 200, "<html>page</html>", true},
      {"tamberly://localhost", 200, "<html>page</html>", true},
      {"tamberly://localhost/index.html", 200, "<html>page</html>", true},
      {"tamberly://localhost/#/widget", 200, "<html>page</html>", true},
      {"tamberly://localhost/assets/index.js?v=2", 200, "run();", false},
      {"tamberly://localhost/assets/missing.js", 404, nullptr, false},
      {"tamberly://localhost/../index.html", 200, "<html>page</html>", true},
      {"tamberly://elsewhere/index.html", 404, nullptr, false},
      {"tamberly://localhost:8080/index.html", 404, nullptr, false},
      {"tamberly://user@localhost/index.html", 404, nullptr, false},
      {"http://localhost/index.html", 404, nullptr, false},
      {"not a uri", 404, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const AssetResponse answer = answer_asset_request(table, origin, c.uri, kPolicy);
    EXPECT_EQ(answer.status, c.status);
    // Bodies are checked only where one is expected; what a 404 carries is left open.
    if (c.body != nullptr) {
      ASSERT_TRUE(answer.body);
      EXPECT_EQ(*answer.body, c.body);
    }
    EXPECT_EQ(answer.content_security_policy, c.policy ? kPolicy : "");
  }
}

TEST_F(AssetSchemeTest, SendsTheStoredMimeType) {
  EXPECT_EQ(answer_asset_request(table, origin, "tamberly://localhost/assets/index.js", kPolicy).mime_type,
            "text/javascript; charset=utf-8");
  // An unknown path answers with text/plain rather than a stored type.
  EXPECT_EQ(answer_asset_request(table, origin, "tamberly://localhost/nothing", kPolicy).mime_type,
            "text/plain; charset=utf-8");
}

TEST(Origin, TellsItsOwnAddressesFromOthers) {
  const Origin origin;
  EXPECT_EQ(origin.url("/#/widget"), "tamberly://localhost/#/widget");
  EXPECT_TRUE(origin.contains("tamberly://localhost/"));
  EXPECT_TRUE(origin.contains("tamberly://localhost/#/widget"));
  // "localhost.example" must not match, so containment is not a plain prefix test on the host.
  EXPECT_FALSE(origin.contains("tamberly://localhost.example/"));
  EXPECT_FALSE(origin.contains("https://localhost/"));
  EXPECT_FALSE(origin.contains("about:blank"));
  EXPECT_FALSE(origin.contains(""));
}

}  // namespace
}  // namespace tamberly::shell
