/*
 * Tests AssetTable on the table compiled into the program and on small tables packed inside the
 * test. It checks that the embedded files are the build in ui/dist, byte for byte; that the entry
 * page refers to its script and style sheet by their keys; that a file is decompressed once and
 * the same buffer is handed to every thread; and that unknown and damaged entries are refused.
 */
#include "shell/asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "app/ui_assets.h"
#include "brotli_fixture.h"
#include "test_env.h"

namespace tamberly::shell {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file in binary mode; a file that cannot be opened yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The table compiled into the program holds exactly the built interface, byte for byte.
TEST(EmbeddedUiAssets, ServeExactlyTheBuiltFiles) {
  const auto dist = testing::source_dir() / "ui" / "dist";
  ASSERT_TRUE(std::filesystem::is_directory(dist)) << dist;
  const AssetTable table(app::embedded_ui_assets());

  std::set<std::string> built;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // The key is the path below dist with forward slashes and a leading "/", so
    // dist/assets/index.js becomes "/assets/index.js".
    const std::string key = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    built.insert(key);
    auto served = table.load(key);
    ASSERT_TRUE(served) << served.error();
    EXPECT_TRUE(*served->bytes == read_file(entry.path())) << key << " differs from the build";
  }
  std::set<std::string> embedded;
  for (const auto path : table.paths()) embedded.insert(std::string(path));
  // Comparing both sets shows that nothing is embedded beyond the build and that no built file is
  // missing.
  EXPECT_EQ(embedded, built);
  for (const char* key : {"/index.html", "/assets/index.js", "/assets/index.css"})
    EXPECT_TRUE(built.contains(key)) << key;
}

TEST(EmbeddedUiAssets, EntryDocumentLoadsTheScriptAndStyleSheetByTheirKeys) {
  const AssetTable table(app::embedded_ui_assets());
  // "/" is answered with the entry document.
  auto index = table.load("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime_type, "text/html; charset=utf-8");
  EXPECT_NE(index->bytes->find(R"(src="/assets/index.js")"), std::string::npos);
  EXPECT_NE(index->bytes->find(R"(href="/assets/index.css")"), std::string::npos);
  EXPECT_NE(index->bytes->find(R"(<div id="root"></div>)"), std::string::npos);
  EXPECT_EQ(table.load("/assets/index.js")->mime_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(table.load("/assets/index.css")->mime_type, "text/css; charset=utf-8");
}

TEST(AssetTable, DecompressesOnceAndSharesTheBytesAcrossThreads) {
  testing::PackedFiles files;
  const std::string page(100'000, 'x');
  const EmbeddedAsset assets[] = {files.add("/index.html", "text/html", page)};
  const AssetTable table(assets);

  // Each of the eight threads records the address of the bytes it got; equal addresses mean one
  // decompressed copy is shared.
  std::vector<const std::string*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // `i` is captured by value so each thread writes only its own slot, and `seen` is sized before
    // any thread starts, so it is never reallocated meanwhile.
    threads.emplace_back([&, i] { seen[i] = table.load("/index.html")->bytes.get(); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto* bytes : seen) EXPECT_EQ(bytes, seen[0]);
  EXPECT_EQ(*seen[0], page);
  // Loading through "/" hands out the same buffer as "/index.html".
  EXPECT_EQ(table.load("/")->bytes.get(), seen[0]);
}

TEST(AssetTable, RefusesUnknownPathsAndReportsDamagedEntries) {
  static const unsigned char kGarbage[] = {0xde, 0xad, 0xbe, 0xef};
  // The fields are path, MIME type, packed bytes, packed size and unpacked size; these four bytes
  // are expected to fail decompression.
  const EmbeddedAsset assets[] = {{"/broken.js", "text/javascript", kGarbage, sizeof(kGarbage), 10}};
  const AssetTable table(assets);

  auto missing = table.load("/missing.js");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no embedded file at /missing.js");
  auto broken = table.load("/broken.js");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("/broken.js is damaged"), std::string::npos) << broken.error();
  // The failure is remembered, so a second load is refused as well.
  EXPECT_FALSE(table.load("/broken.js"));  // stays refused, no second attempt
}

}  // namespace
}  // namespace tamberly::shell
