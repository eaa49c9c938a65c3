// The updater: asks the update manifest ("latest.json") whether a newer version exists, downloads
// the package for this platform, verifies its minisign signature and installs it over the program
// folder.
//
// Manifest: {"version": "1.2.0", "notes": "...", "pub_date": "...",
//            "platforms": {"linux-x86_64": {"url": "https://.../tamberly-1.2.0.tar.gz",
//                                           "signature": "<minisign signature, base64 or as text>"}}}
// The signature's trusted comment must name the offered version ("version:1.2.0" among its words),
// so an older signed package cannot be passed off as a newer one.
//
// Every request is bounded (connect, stall and total limits) and every body has a size cap. Only
// https addresses are fetched, unless the manifest is asked on this machine (tests, see
// update_endpoint.h). Thread-safe: an updater only reads its settings.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "platform/minisign.h"
#include "services/pending_update.h"

namespace tamberly::app {

enum class TransportPolicy {
  HttpsOnly,
  AllowLoopbackHttp,  // also http:// on a loopback host (127.0.0.1, localhost, [::1]): a fake update server
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string public_key;              // minisign public key (file text or its base64)
  std::string current_version;         // of the running program
  std::string target;                  // the manifest's platform key; empty: this machine's
  TransportPolicy transport = TransportPolicy::HttpsOnly;
  std::size_t max_manifest_bytes = 1 << 20;
  std::size_t max_package_bytes = std::size_t{1} << 30;
  std::chrono::milliseconds connect_timeout_ms{15'000};
  std::chrono::milliseconds manifest_timeout_ms{30'000};
  std::chrono::milliseconds stall_timeout_ms{30'000};
  std::chrono::milliseconds package_timeout_ms{30 * 60'000};
};

// The manifest's key for this machine: "linux-x86_64", "linux-aarch64", ...
std::string this_platform_target();

// The settings the program runs with: the context's endpoint and key, its version.
UpdaterSettings updater_settings_for(const ApplicationContext& context);

class Updater {
 public:
  // Called for each chunk: its length and the total length when the server announced one.
  using ChunkCallback = std::function<void(std::size_t chunk_bytes, std::optional<std::uint64_t> total_bytes)>;
  // Called once when the last chunk has arrived, before the signature is verified.
  using FinishedCallback = std::function<void()>;

  // Fails when the key or the running version cannot be read, or an endpoint is not allowed.
  static std::expected<Updater, std::string> create(UpdaterSettings settings);

  // The update the manifest offers when it is newer than the running version; nothing when not.
  std::expected<std::optional<services::UpdateRecord>, std::string> check() const;

  // The package of `update`, its signature verified.
  std::expected<std::vector<std::uint8_t>, std::string> download_and_verify(const services::UpdateRecord& update,
                                                                            const ChunkCallback& on_chunk,
                                                                            const FinishedCallback& on_finished) const;

  // Verifies the package once more and replaces `program_folder` by its content.
  std::expected<void, std::string> install(const services::UpdateRecord& update, std::span<const std::uint8_t> bytes,
                                           const std::filesystem::path& program_folder) const;

 private:
  Updater(UpdaterSettings settings, platform::MinisignPublicKey key);
  std::expected<void, std::string> verify(const services::UpdateRecord& update,
                                          std::span<const std::uint8_t> bytes) const;

  UpdaterSettings settings_;
  platform::MinisignPublicKey key_;
};

// The installer the program registers: installs over the folder of the running executable, then
// starts its executable again with the arguments this process was given.
class ProgramFolderInstaller final : public services::IUpdateInstaller {
 public:
  ProgramFolderInstaller(UpdaterSettings settings, std::filesystem::path program_folder,
                         std::vector<std::string> arguments);

  std::expected<void, std::string> install(const services::UpdateRecord& update,
                                           std::span<const std::uint8_t> bytes) override;
  std::string restart() override;

 private:
  UpdaterSettings settings_;
  std::filesystem::path program_folder_;
  std::vector<std::string> arguments_;
};

}  // namespace tamberly::app
