/*
 * Tests the updater end to end against a local fake HTTP server and a test minisign signer.
 * `check` fetches a manifest and yields an update record only when it offers a newer version for
 * the configured target. `download_and_verify` fetches the package and checks its signature
 * against the public key and the version in the trusted comment. `install` verifies once more and
 * then unpacks a tar.gz over a program folder. The fixture points each updater at the fake server
 * and the test signer's key, allows plain HTTP only to loopback and caps packages at 64 KiB. Tests
 * re-register the same routes case by case.
 */
#include "app/updater.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "fake_http_server.h"
#include "minisign_signer.h"
#include "platform/program_folder.h"
#include "test_archive.h"
#include "test_env.h"

namespace tamberly::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeHttpServer;
using testing::FakeResponse;
using testing::MinisignSigner;

// Views the string's own bytes without copying, so the span is only usable while `text` is alive,
// which holds for each call below.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Copies the downloaded bytes back into a string so they can be compared with `package_` directly.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

class UpdaterTest : public ::testing::Test {
 protected:
  // Builds fresh settings on every call, so a test can change a copy (as the transport tests do)
  // without touching what `updater()` uses.
  UpdaterSettings settings() const {
    UpdaterSettings settings;
    settings.endpoints = {server_.base_url() + "/latest.json"};
    settings.public_key = signer_.public_key_base64();
    settings.current_version = "1.0.0";
    settings.target = "linux-x86_64";
    settings.transport = TransportPolicy::AllowLoopbackHttp;
    // 64 * 1024 = 65536 is the number the oversize-package case expects in its error; its
    // 70,000-byte body is above it.
    settings.max_package_bytes = 64 * 1024;
    return settings;
  }

  // Each call creates a new Updater from `settings()`; creation can already fail, for example when
  // the transport policy rejects an endpoint.
  Updater updater() const {
    auto created = Updater::create(settings());
    EXPECT_TRUE(created) << created.error();
    return std::move(*created);
  }

  // Serves a manifest offering `version` with a package signed by `signature`.
  void offer(const std::string& version, const std::string& signature) {
    // The platform key must equal `settings().target` ("linux-x86_64") for `check` to find a
    // package, and the signature is sent base64-encoded as the manifest carries it.
    server_.on("GET", "/latest.json",
               FakeResponse::json(200, {{"version", version},
                                        {"notes", "fixes"},
                                        {"pub_date", "2026-12-01T00:00:00Z"},
                                        {"platforms",
                                         {{"linux-x86_64",
                                           {{"url", server_.base_url() + "/tamberly.tar.gz"},
                                            {"signature", testing::to_base64(signature)}}}}}}));
  }

  // `check` returns an error for a failed check and an empty optional when nothing newer is
  // offered; both become errors here, so only a record reaches `download_and_verify`, with empty
  // progress and finish callbacks.
  std::expected<std::vector<std::uint8_t>, std::string> check_and_download() const {
    const Updater checker = updater();
    auto offered = checker.check();
    if (!offered) return std::unexpected("check: " + offered.error());
    if (!*offered) return std::unexpected(std::string("nothing offered"));
    return checker.download_and_verify(**offered, {}, {});
  }

  // The server, signer and package are created anew for each test, so signatures from one test
  // never carry over.
  FakeHttpServer server_;
  MinisignSigner signer_;
  const std::string package_ = "package bytes of version 1.2.0";
};

TEST_F(UpdaterTest, OffersOnlyAVersionNewerThanTheRunningOne) {
  // The trusted comment "version:1.2.0" ties the signature to the version the manifest offers.
  const std::string signature = signer_.sign(package_, "version:1.2.0");
  offer("1.2.0", signature);
  const auto offered = updater().check();
  ASSERT_TRUE(offered) << offered.error();
  ASSERT_TRUE(*offered);
  EXPECT_EQ((*offered)->version, "1.2.0");
  EXPECT_EQ((*offered)->url, server_.base_url() + "/tamberly.tar.gz");
  EXPECT_EQ((*offered)->notes, "fixes");

  // An equal version, an older one and a pre-release of the running 1.0.0 all count as not newer:
  // the check succeeds but offers nothing.
  for (const char* version : {"1.0.0", "0.9.0", "1.0.0-rc.1"}) {
    offer(version, signature);
    const auto none = updater().check();
    ASSERT_TRUE(none) << version << ": " << none.error();
    EXPECT_FALSE(*none) << version;
  }
}

TEST_F(UpdaterTest, DownloadsAndAcceptsAValidSignedPackage) {
  // The trusted comment may carry other tab-separated fields; the version is still found among
  // them.
  offer("1.2.0", signer_.sign(package_, "timestamp:1765000000\tversion:1.2.0"));
  server_.on("GET", "/tamberly.tar.gz", FakeResponse::text(200, package_, "application/gzip"));
  std::size_t chunk_bytes = 0;
  int finished = 0;
  const Updater checker = updater();
  const auto offered = checker.check();
  ASSERT_TRUE(offered && *offered);
  // The progress callback receives each chunk's length plus an optional total size; the finish
  // callback takes no arguments.
  const auto bytes = checker.download_and_verify(
      **offered, [&](std::size_t length, std::optional<std::uint64_t>) { chunk_bytes += length; }, [&] { ++finished; });
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(text_of(*bytes), package_);
  // The chunk lengths must add up to the whole package, and `finished` must fire exactly once.
  EXPECT_EQ(chunk_bytes, package_.size());
  EXPECT_EQ(finished, 1);
}

TEST_F(UpdaterTest, RefusesPackagesThatMustNotBeInstalled) {
  // A second signer with its own key, whose signatures the updater's public key must reject.
  const MinisignSigner stranger;
  struct Case {
    const char* what;
    std::string signature;
    FakeResponse package;
    const char* error;
  };
  // Each case breaks exactly one thing: an extra byte in the body, a foreign key, a valid
  // signature for 1.0.0 passed off as 1.2.0, a trusted comment without a version, a 404, and a
  // body above the 65536-byte cap.
  const Case cases[] = {
      {"tampered package", signer_.sign(package_, "version:1.2.0"),
       FakeResponse::text(200, package_ + "!", "application/gzip"), "does not match the package"},
      {"another key", stranger.sign(package_, "version:1.2.0"), FakeResponse::text(200, package_), "trusted key"},
      {"older signed package under a newer number", signer_.sign(package_, "version:1.0.0"),
       FakeResponse::text(200, package_), "signed as version 1.0.0, but the manifest offers 1.2.0"},
      {"no version in the trusted comment", signer_.sign(package_, "timestamp:1765000000"),
       FakeResponse::text(200, package_), "names no version"},
      {"missing package", signer_.sign(package_, "version:1.2.0"), FakeResponse::text(404, "gone"),
       "Download request failed with status: 404 Not Found"},
      {"oversize package", signer_.sign(package_, "version:1.2.0"), FakeResponse::text(200, std::string(70'000, 'x')),
       "larger than the allowed 65536 bytes"},
  };
  // Each case re-serves both the manifest and the package before running the full check and
  // download.
  for (const auto& item : cases) {
    offer("1.2.0", item.signature);
    server_.on("GET", "/tamberly.tar.gz", item.package);
    const auto result = check_and_download();
    ASSERT_FALSE(result) << item.what;
    // Only a fragment of the error is matched, so the surrounding wording can change without
    // breaking the test.
    EXPECT_NE(result.error().find(item.error), std::string::npos) << item.what << ": " << result.error();
  }
}

// Every case here must fail at `check`, before any package is requested.
TEST_F(UpdaterTest, ReportsAManifestItCannotUse) {
  struct Case {
    const char* what;
    FakeResponse manifest;
    const char* error;
  };
  // The oversize manifest is 2 << 20 = 2,097,152 spaces; only "larger than" is matched, so the
  // test does not fix the exact manifest limit.
  const Case cases[] = {
      {"no manifest", FakeResponse::text(404, "not here"), "404 Not Found"},
      {"not JSON", FakeResponse::text(200, "<html>"), "not a JSON object"},
      {"no package for this platform",
       FakeResponse::json(200, {{"version", "2.0.0"}, {"platforms", {{"windows-x86_64", {{"url", "u"}}}}}}),
       "no package for linux-x86_64"},
      {"bad version",
       FakeResponse::json(200,
                          {{"version", "two"}, {"platforms", {{"linux-x86_64", {{"url", "u"}, {"signature", "s"}}}}}}),
       "not valid"},
      {"oversize manifest", FakeResponse::text(200, std::string(2 << 20, ' ')), "larger than"},
  };
  for (const auto& item : cases) {
    server_.on("GET", "/latest.json", item.manifest);
    const auto result = updater().check();
    ASSERT_FALSE(result) << item.what;
    EXPECT_NE(result.error().find(item.error), std::string::npos) << item.what << ": " << result.error();
  }
}

TEST_F(UpdaterTest, FetchesOnlyHttpsAddressesOutsideTests) {
  UpdaterSettings plain = settings();
  // The fixture's endpoint is plain http on loopback, so under HttpsOnly the updater cannot even
  // be created.
  plain.transport = TransportPolicy::HttpsOnly;
  const auto refused = Updater::create(plain);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("only https"), std::string::npos);

  // A manifest pointing the package at a plain address is refused before anything is fetched.
  plain.endpoints = {"https://127.0.0.1:1/latest.json"};
  // An https endpoint is accepted even on an unreachable port, because creating an updater fetches
  // nothing.
  ASSERT_TRUE(Updater::create(plain));
  // The record's package URL is plain http; no signature is set because the refusal comes before
  // any download.
  const services::UpdateRecord record{.version = "1.2.0", .url = server_.base_url() + "/tamberly.tar.gz"};
  // Clears earlier requests so the count below measures only this download attempt.
  server_.clear_requests();
  const auto download = Updater::create(plain)->download_and_verify(record, {}, {});
  ASSERT_FALSE(download);
  EXPECT_NE(download.error().find("only https"), std::string::npos);
  // Zero requests shows the URL was rejected before the updater opened a connection.
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(UpdaterTest, FetchesPlainHttpOnlyFromALoopbackHostWhenAllowed) {
  server_.on("GET", "/tamberly.tar.gz", FakeResponse::text(200, package_, "application/octet-stream"));
  const std::string signature = signer_.sign(package_, "version:1.2.0");
  const std::string port = std::to_string(server_.port());
  const struct {
    std::string url;
    bool fetched;
  } cases[] = {
      {"http://127.0.0.1:" + port + "/tamberly.tar.gz", true},
      {"http://localhost:" + port + "/tamberly.tar.gz", true},
      // A loopback address in front of another host's name is that other host.
      {"http://127.0.0.1:" + port + "@elsewhere.invalid/tamberly.tar.gz", false},
      {"http://127.0.0.1." + port + ".example/tamberly.tar.gz", false},
      {"http://elsewhere.invalid/tamberly.tar.gz", false},
  };
  for (const auto& c : cases) {
    // Cleared per case, so `request_count` reflects only the current URL.
    server_.clear_requests();
    const services::UpdateRecord record{.version = "1.2.0", .url = c.url, .signature = signature};
    const auto download = updater().download_and_verify(record, {}, {});
    // The accepted loopback URLs must really download and verify, since the signature is valid for
    // 1.2.0.
    EXPECT_EQ(download.has_value(), c.fetched) << c.url << ": " << (download ? "" : download.error());
    if (!c.fetched) {
      EXPECT_NE(download.error().find("only https"), std::string::npos) << c.url << ": " << download.error();
      EXPECT_EQ(server_.request_count(), 0u) << c.url;
    }
  }
}

TEST_F(UpdaterTest, InstallsAVerifiedPackageOverTheProgramFolder) {
  // The process id keeps concurrent runs apart, and the remove_all before and after leaves no
  // folder from a run that aborted.
  const fs::path root = fs::temp_directory_path() / ("updater-install-test-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path folder = root / "tamberly";
  fs::create_directories(folder);
  // The folder gets the program-folder marker and an executable with known old content, so any
  // overwrite can be detected.
  std::ofstream(folder / platform::kProgramFolderMarker) << "";
  std::ofstream(folder / platform::kProgramExecutable) << "old program";

  // The package holds the marker and a new executable with mode 0755.
  const std::string package =
      testing::make_tar_gz({{platform::kProgramFolderMarker, ""}, {platform::kProgramExecutable, "new program", 0755}});
  const services::UpdateRecord good{.version = "1.2.0", .signature = signer_.sign(package, "version:1.2.0")};
  // The signature's trusted comment names 1.2.0 while this record claims 1.3.0, so verification
  // must fail although the bytes are untouched.
  const services::UpdateRecord tampered{.version = "1.3.0", .signature = good.signature};

  // Nothing is unpacked unless the signature holds for this version.
  const auto refused = updater().install(tampered, bytes_of(package), folder);
  ASSERT_FALSE(refused);
  std::stringstream before;
  // Reads the whole executable; it must still hold the old content, so nothing was unpacked before
  // verification failed.
  before << std::ifstream(folder / platform::kProgramExecutable).rdbuf();
  EXPECT_EQ(before.str(), "old program");

  // The correctly versioned record installs and replaces the executable's content.
  const auto installed = updater().install(good, bytes_of(package), folder);
  ASSERT_TRUE(installed) << installed.error();
  std::stringstream after;
  after << std::ifstream(folder / platform::kProgramExecutable).rdbuf();
  EXPECT_EQ(after.str(), "new program");
  fs::remove_all(root);
}

// A package signed with the release key is still only unpacked inside the new folder: a chain of
// links and a hard link to a file beside the program folder make the install fail, changing nothing.
TEST_F(UpdaterTest, ASignedPackageThatReachesOutsideTheProgramFolderIsRefused) {
  // The temporary root holds both the program folder and a neighbouring VICTIM file the package
  // tries to reach.
  const testing::TempDir root;
  const fs::path folder = root.path() / "tamberly";
  fs::create_directories(folder);
  std::ofstream(folder / platform::kProgramFolderMarker) << "";
  std::ofstream(folder / platform::kProgramExecutable) << "old program";
  std::ofstream(root.path() / "VICTIM") << "a neighbour's file";

  // Fields after the mode appear to be a symlink target and a hard-link target. Resolution: d/up
  // -> ".." is the folder itself, and d/up/e -> ".." is one level above it, the root. So
  // d/up/e/FILE would land at root/FILE, and HARD would link to root/VICTIM.
  const std::string package = testing::make_tar_gz({{platform::kProgramFolderMarker, ""},
                                                    {platform::kProgramExecutable, "new program", 0755},
                                                    {"d/", ""},
                                                    {"d/up", "", 0777, ".."},
                                                    {"d/up/e", "", 0777, ".."},
                                                    {"d/up/e/FILE", "escaped"},
                                                    {"HARD", "", 0644, "", "d/up/e/VICTIM"}});
  const services::UpdateRecord update{.version = "1.2.0", .signature = signer_.sign(package, "version:1.2.0")};

  // The signature is valid, so only the path check can make this install fail; the error names the
  // symlink it would have passed through.
  const auto installed = updater().install(update, bytes_of(package), folder);
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().find("through symlink"), std::string::npos) << installed.error();
  std::set<std::string> beside;
  // Only the program folder and VICTIM are in the root, so no FILE escaped into it.
  for (const auto& entry : fs::directory_iterator(root.path())) beside.insert(entry.path().filename());
  EXPECT_EQ(beside, (std::set<std::string>{"tamberly", "VICTIM"}));
  std::set<std::string> inside;
  // No d/, links or HARD remain inside, so the failed install left no partial unpack behind.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) inside.insert(entry.path().filename());
  EXPECT_EQ(inside, (std::set<std::string>{platform::kProgramFolderMarker, platform::kProgramExecutable}));
  std::stringstream program;
  program << std::ifstream(folder / platform::kProgramExecutable).rdbuf();
  EXPECT_EQ(program.str(), "old program");
  std::stringstream victim;
  victim << std::ifstream(root.path() / "VICTIM").rdbuf();
  EXPECT_EQ(victim.str(), "a neighbour's file");
  // A link count of 1 shows no hard link to VICTIM was made, even temporarily kept.
  EXPECT_EQ(fs::hard_link_count(root.path() / "VICTIM"), 1u);
}

}  // namespace
}  // namespace tamberly::app
