/*
 * Asks a JSON manifest whether a newer version exists, downloads the package for this platform
 * into memory under size and time limits, and checks its minisign signature before the program
 * folder is replaced. create validates the key, the running version and every endpoint once, so
 * check, download_and_verify and install only read the stored settings. check tries endpoints in
 * order and moves on only when a fetch fails. download_and_verify verifies the downloaded package,
 * and install verifies it again before replace_program_folder. ProgramFolderInstaller builds a
 * fresh Updater from its settings at each install and executes the program's executable again to
 * restart.
 */
#include "app/updater.h"

#include <fmt/format.h>
#include <sys/utsname.h>
#include <nlohmann/json.hpp>

#include <utility>

#include "app/loopback_override.h"
#include "app/semantic_version.h"
#include "external/http_client.h"
#include "platform/program_folder.h"

namespace tamberly::app {
namespace {

using services::UpdateRecord;

// Drops one leading v or V, so "v1.2.0" and "1.2.0" read alike; only one letter goes, so "vv1"
// gives "v1".
std::string_view without_v(std::string_view version) {
  if (version.starts_with('v') || version.starts_with('V')) version.remove_prefix(1);
  return version;
}

std::expected<void, std::string> check_address(std::string_view url, TransportPolicy transport) {
  if (url.starts_with("https://")) return {};
  if (transport == TransportPolicy::AllowLoopbackHttp && url.starts_with("http://")) {
    // The whole authority must be a loopback one: "http://127.0.0.1:80@elsewhere/" is not.
    if (loopback_base_url(url.substr(0, url.find_first_of("/?#", std::string_view("http://").size())))) return {};
  }
  return std::unexpected(fmt::format("refusing to fetch {}: only https addresses are allowed", url));
}

// GET `url` into memory, refusing a body above `max_bytes`.
std::expected<std::string, std::string> fetch(const UpdaterSettings& settings, const std::string& url,
                                              std::size_t max_bytes, std::chrono::milliseconds total_timeout_ms,
                                              const Updater::ChunkCallback* on_chunk) {
  // Every fetch checks its address again, so a package url taken from the manifest is held to the
  // same transport rule as the endpoints.
  if (auto allowed = check_address(url, settings.transport); !allowed) return std::unexpected(allowed.error());
  const external::HttpClient client(external::HttpClientConfig{.connect_timeout_ms = settings.connect_timeout_ms});
  external::HttpRequest request{.method = external::HttpMethod::Get, .path = url};
  request.headers.push_back({"User-Agent", std::string(external::USER_AGENT)});
  request.connect_timeout_ms = settings.connect_timeout_ms;
  request.total_timeout_ms = total_timeout_ms;
  request.stall_timeout_ms = settings.stall_timeout_ms;

  // The body grows in memory through the sink. announced holds the server's total once progress
  // has reported a nonzero one. too_large records why the sink stopped.
  std::string body;
  std::optional<std::uint64_t> announced;
  bool too_large = false;
  const auto sink = [&](std::string_view chunk) {
    // Refuses the chunk that would cross the cap before appending it, and returning false stops
    // the transfer. For example, with a 1 MiB cap and 1,048,000 bytes held, a 1,000-byte chunk
    // makes 1,049,000 > 1,048,576 and is refused.
    if (body.size() + chunk.size() > max_bytes) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    // The callback gets each accepted chunk's size with the total known so far, which stays empty
    // until progress has reported one.
    if (on_chunk != nullptr && *on_chunk) (*on_chunk)(chunk.size(), announced);
    return true;
  };
  const auto progress = [&](const external::TransferProgress& now) {
    if (now.download_total_bytes > 0) announced = now.download_total_bytes;
  };
  auto response = client.send_streaming(request, sink, progress);
  // Size is tested first, so a transfer stopped by the sink reports the cap rather than whatever
  // send_streaming returned.
  if (too_large) return std::unexpected(fmt::format("{} is larger than the allowed {} bytes", url, max_bytes));
  if (!response) return std::unexpected(fmt::format("cannot fetch {}: {}", url, response.error().message));
  // A reply with a non-success status is an error even though its body was read.
  if (!response->is_success()) {
    return std::unexpected(
        fmt::format("Download request failed with status: {}", external::status_text(response->status)));
  }
  return body;
}

std::expected<UpdateRecord, std::string> read_manifest(std::string_view text, std::string_view target) {
  // Parses without exceptions: malformed text gives a discarded value, which is checked next.
  const auto manifest = nlohmann::json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) {
    return std::unexpected(std::string("the update manifest is not a JSON object"));
  }
  // Reads a string member; a missing key and a non-string value both give nothing.
  const auto text_of = [](const nlohmann::json& object, const char* key) -> std::optional<std::string> {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  UpdateRecord update;
  const auto version = text_of(manifest, "version");
  if (!version) return std::unexpected(std::string("the update manifest names no version"));
  // version, url and signature are required, but missing notes and pub_date become empty strings.
  update.version = std::string(without_v(*version));
  update.notes = text_of(manifest, "notes").value_or("");
  update.pub_date = text_of(manifest, "pub_date").value_or("");
  const auto platforms = manifest.find("platforms");
  // The entry for target, for example "linux-x86_64", must exist and be an object, and it must
  // hold url and signature strings.
  if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(target) ||
      !(*platforms)[std::string(target)].is_object()) {
    return std::unexpected(fmt::format("the update manifest has no package for {}", target));
  }
  const auto& entry = (*platforms)[std::string(target)];
  auto url = text_of(entry, "url");
  auto signature = text_of(entry, "signature");
  if (!url || !signature)
    return std::unexpected(fmt::format("the package entry for {} lacks url or signature", target));
  update.url = std::move(*url);
  update.signature = std::move(*signature);
  return update;
}

// The version that the trusted comment names ("version:1.2.0" among its blank- or tab-separated
// words), or nothing.
std::optional<std::string> version_in_comment(std::string_view comment) {
  constexpr std::string_view kKey = "version:";
  // Walks the words split at blanks and tabs, and the first word that starts with version: wins.
  // For example, "timestamp:1 version:v1.2.0" gives "1.2.0".
  while (!comment.empty()) {
    const auto end = comment.find_first_of(" \t");
    const auto word = comment.substr(0, end);
    if (word.starts_with(kKey)) return std::string(without_v(word.substr(kKey.size())));
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Compares the text SemanticVersion gives for each parsed value, so if either side fails to parse,
// the versions count as different.
bool same_version(std::string_view left, std::string_view right) {
  const auto a = SemanticVersion::parse(left);
  const auto b = SemanticVersion::parse(right);
  return a && b && a->text() == b->text();
}

}  // namespace

// Builds the key from uname's machine field, so x86_64 gives "linux-x86_64". If uname fails,
// "linux-x86_64" is assumed.
std::string this_platform_target() {
  utsname machine{};
  if (uname(&machine) != 0) return "linux-x86_64";
  return fmt::format("linux-{}", machine.machine);
}

// Only endpoints, key and version come from the context. The target stays empty, the transport
// stays https-only and the limits keep their defaults.
UpdaterSettings updater_settings_for(const ApplicationContext& context) {
  UpdaterSettings settings;
  settings.endpoints = context.updater.endpoints;
  settings.public_key = context.updater.public_key;
  settings.current_version = context.version;
  return settings;
}

Updater::Updater(UpdaterSettings settings, platform::MinisignPublicKey key)
    : settings_(std::move(settings)), key_(key) {}

// Checks what the other methods then assume: the key parses, the running version parses, and at
// least one endpoint exists, each one passing the transport rule.
std::expected<Updater, std::string> Updater::create(UpdaterSettings settings) {
  auto key = platform::MinisignPublicKey::parse(settings.public_key);
  if (!key) return std::unexpected(key.error());
  if (auto version = SemanticVersion::parse(settings.current_version); !version) {
    return std::unexpected(version.error());
  }
  if (settings.endpoints.empty()) return std::unexpected(std::string("no update endpoint is configured"));
  for (const auto& endpoint : settings.endpoints) {
    if (auto allowed = check_address(endpoint, settings.transport); !allowed) return std::unexpected(allowed.error());
  }
  // An empty target is resolved here to this machine's key, so check always looks up a concrete
  // platform entry.
  if (settings.target.empty()) settings.target = this_platform_target();
  return Updater(std::move(settings), *key);
}

std::expected<std::optional<UpdateRecord>, std::string> Updater::check() const {
  std::string last_error;
  // Endpoints act as fallbacks only for fetch failures. The first endpoint that returns a body
  // decides, and a bad manifest there is an error without trying the next.
  for (const auto& endpoint : settings_.endpoints) {
    auto body = fetch(settings_, endpoint, settings_.max_manifest_bytes, settings_.manifest_timeout_ms, nullptr);
    if (!body) {
      last_error = body.error();
      continue;
    }
    auto update = read_manifest(*body, settings_.target);
    if (!update) return std::unexpected(update.error());
    const auto offered = SemanticVersion::parse(update->version);
    if (!offered) return std::unexpected("the update manifest's version is not valid: " + offered.error());
    const auto running = SemanticVersion::parse(settings_.current_version);
    // create already parsed current_version, so running is not checked again. An offered version
    // equal to or older than the running one gives an empty result, not an error.
    if (compare_precedence(*offered, *running) <= 0) return std::optional<UpdateRecord>();
    return std::optional<UpdateRecord>(std::move(*update));
  }
  // This is reached only when every fetch failed, and the error returned is the last endpoint's.
  return std::unexpected(last_error);
}

std::expected<void, std::string> Updater::verify(const UpdateRecord& update,
                                                 std::span<const std::uint8_t> bytes) const {
  // On success verify_minisign yields the trusted comment, whose version: word is then compared
  // with the manifest's version.
  auto comment = platform::verify_minisign(key_, update.signature, bytes);
  if (!comment) return std::unexpected(comment.error());
  const auto signed_version = version_in_comment(*comment);
  if (!signed_version) return std::unexpected(std::string("the signature's trusted comment names no version"));
  // For example, a comment naming 1.1.0 against a manifest offering 1.2.0 fails, while v1.2.0
  // against 1.2.0 passes because both lose their v.
  if (!same_version(*signed_version, update.version)) {
    return std::unexpected(fmt::format("the package is signed as version {}, but the manifest offers {}",
                                       *signed_version, update.version));
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> Updater::download_and_verify(
    const UpdateRecord& update, const ChunkCallback& on_chunk, const FinishedCallback& on_finished) const {
  // Packages get their own cap and total time limit, and on_chunk is passed so each accepted chunk
  // reports progress.
  auto body = fetch(settings_, update.url, settings_.max_package_bytes, settings_.package_timeout_ms, &on_chunk);
  if (!body) return std::unexpected(body.error());
  // on_finished runs once the whole body has arrived and before verification, which may still
  // reject the package.
  if (on_finished) on_finished();
  std::vector<std::uint8_t> bytes(body->begin(), body->end());
  body->clear();
  if (auto verified = verify(update, bytes); !verified) return std::unexpected(verified.error());
  return bytes;
}

std::expected<void, std::string> Updater::install(const UpdateRecord& update, std::span<const std::uint8_t> bytes,
                                                  const std::filesystem::path& program_folder) const {
  // install verifies on its own, so bytes that fail the signature or version check are never
  // written, wherever they came from.
  if (auto verified = verify(update, bytes); !verified) return std::unexpected(verified.error());
  return platform::replace_program_folder(program_folder, bytes);
}

ProgramFolderInstaller::ProgramFolderInstaller(UpdaterSettings settings, std::filesystem::path program_folder,
                                               std::vector<std::string> arguments)
    : settings_(std::move(settings)), program_folder_(std::move(program_folder)), arguments_(std::move(arguments)) {}

std::expected<void, std::string> ProgramFolderInstaller::install(const UpdateRecord& update,
                                                                 std::span<const std::uint8_t> bytes) {
  // A fresh Updater is created on every install, so a bad key, version or endpoint in the stored
  // settings surfaces as this install's error.
  auto updater = Updater::create(settings_);
  if (!updater) return std::unexpected(updater.error());
  return updater->install(update, bytes, program_folder_);
}

std::string ProgramFolderInstaller::restart() {
  // Starts the program folder's executable with the arguments given at construction and returns
  // exec_program's string.
  return platform::exec_program(program_folder_ / platform::kProgramExecutable, arguments_);
}

}  // namespace tamberly::app
