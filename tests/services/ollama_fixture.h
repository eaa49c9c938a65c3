// What the local-server tests share: a manager over a fresh folder whose server address is a free
// loopback port, the stand-in server executable, the processes running it, and release archives
// built on the spot.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <sodium.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "fake_http_server.h"
#include "services/ollama_manager.h"
#include "test_env.h"

namespace tamberly::services::testing {

using namespace std::chrono_literals;

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string sha256_hex(std::string_view bytes) {
  if (sodium_init() < 0) ADD_FAILURE() << "libsodium cannot start";
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char text[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(text, sizeof text, digest, sizeof digest);
  return text;
}

struct ArchiveEntry {
  std::string path;
  std::string content;
  int mode = 0644;
};

// A zstd-compressed tar archive of the entries, as the release publishes it.
inline std::string make_tar_zst(const std::vector<ArchiveEntry>& entries) {
  std::vector<char> buffer(64 * 1024 * 1024);
  size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_zstd(writer);
  EXPECT_EQ(archive_write_open_memory(writer, buffer.data(), buffer.size(), &used), ARCHIVE_OK)
      << archive_error_string(writer);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, item.mode);
    archive_write_header(writer, entry);
    archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

// The stand-in server program's bytes.
inline const std::string& fake_server_bytes() {
  static const std::string bytes = read_file(TAMBERLY_FAKE_OLLAMA_SERVER);
  return bytes;
}

// A release archive as the real one is laid out: the server at bin/ollama beside its libraries.
inline std::string release_archive() {
  return make_tar_zst({{"bin/ollama", fake_server_bytes(), 0755}, {"lib/ollama/libggml-base.so", "not a library"}});
}

// Processes whose executable is `program` (the "ps" of these tests).
inline std::vector<pid_t> processes_running(const std::filesystem::path& program) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (!error && exe == program) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

// A manager over a fresh folder; its server is expected on a free loopback port.
class OllamaTest : public ::testing::Test {
 protected:
  OllamaTest() {
    port_ = tamberly::testing::unused_local_port();
    config_.ollama_dir = dir_.path() / "ollama";
    config_.client = external::OllamaClientConfig::on_port(static_cast<std::uint16_t>(port_));
    config_.server_environment = {{"OLLAMA_HOST", "127.0.0.1:" + std::to_string(port_)}};
    config_.poll_interval_ms = 50ms;
    config_.start_checks = 60;
    config_.stop_grace_ms = 2s;
    config_.release = OllamaRelease{
        .base_url = release_host_.base_url(), .archive_name = "ollama-linux-amd64.tar.zst", .archive_sha256 = ""};
  }

  // Builds the manager from config_ (tests adjust config_ first).
  OllamaManager& manager() {
    if (!manager_) manager_ = std::make_shared<OllamaManager>(config_, runtime_);
    return *manager_;
  }

  // A manager whose server is `server` (an outside server that is already listening).
  void use_outside_server(const tamberly::testing::FakeHttpServer& server) {
    config_.client = external::OllamaClientConfig::on_port(static_cast<std::uint16_t>(server.port()));
  }

  std::filesystem::path binary() const { return ollama_binary_path(config_.ollama_dir); }

  // The stand-in server installed where the pinned version lives.
  void install_fake_server(const std::string& mode = "serve") {
    std::filesystem::create_directories(binary().parent_path());
    std::filesystem::copy_file(TAMBERLY_FAKE_OLLAMA_SERVER, binary());
    std::filesystem::permissions(binary(), std::filesystem::perms::owner_all);
    config_.server_environment.emplace_back("FAKE_OLLAMA_MODE", mode);
  }

  // The release served with its checksum file, at the path the pinned version is fetched from.
  void serve_release(const std::string& archive) {
    const std::string prefix = "/ollama/ollama/releases/download/v" + std::string(OLLAMA_VERSION) + "/";
    release_host_.on("GET", prefix + config_.release.archive_name,
                     tamberly::testing::FakeResponse::text(200, archive, "application/octet-stream"));
    release_host_.on(
        "GET", prefix + "sha256sum.txt",
        tamberly::testing::FakeResponse::text(200, sha256_hex(archive) + "  ./" + config_.release.archive_name + "\n" +
                                                       std::string(64, 'a') + "  ./ollama-linux-arm64.tar.zst\n"));
  }

  tamberly::testing::TempDir dir_;
  tamberly::testing::FakeHttpServer release_host_;
  int port_ = 0;
  OllamaManagerConfig config_;
  core::Runtime runtime_;
  std::shared_ptr<OllamaManager> manager_;
};

}  // namespace tamberly::services::testing
