/*
 * Plays the feedback sounds. play_sound rereads the settings through load_settings_blocking on
 * every call, resolves the file under the resource folder kept from construction, and hands the
 * path and a shared copy of the output to a detached thread running run_sound_playback. A missing
 * resource folder, a thread that cannot start and a failed playback are each only logged, so
 * callers never see an error.
 */
#include "services/sound_service.h"

#include "core/logging.h"
#include "services/settings_service.h"

#include <system_error>
#include <thread>

namespace tamberly::services {
namespace {

auto sound_log() {
  return core::logger("tamberly::services::sound_service");
}

void log_playback_failure(const std::filesystem::path& file, const std::string& reason) {
  sound_log()->error("効果音の再生に失敗 '{}': {}", file.string(), reason);
}

}  // namespace

std::string_view sound_resource_path(SoundEffect effect) {
  switch (effect) {
    case SoundEffect::Start: return "resources/sounds/start.mp3";
    case SoundEffect::Stop: return "resources/sounds/stop.mp3";
    case SoundEffect::Complete: return "resources/sounds/complete.mp3";
  }
  // Reached only for a value outside the three enumerators, such as an integer cast to
  // SoundEffect; it falls back to the start sound.
  return "resources/sounds/start.mp3";
}

SoundService::SoundService(db::Database& database, std::expected<std::filesystem::path, std::string> resource_dir,
                           std::shared_ptr<audio::ISoundOutput> output)
    : database_(database), resource_dir_(std::move(resource_dir)), output_(std::move(output)) {}

void SoundService::play_sound(SoundEffect effect) {
  // The defaults stand in for settings that cannot be read, so the sound then plays.
  if (!load_settings_blocking(database_).sound_effect) {
    sound_log()->debug("効果音はOFFです。スキップします");
    return;
  }
  auto path = resolve_sound_path(effect);
  if (!path) return;
  try {
    // The lambda copies the shared_ptr and the path, so the output and the file name stay alive
    // even if the service is destroyed before the sound ends.
    std::thread([output = output_, file = *path] { run_sound_playback(*output, file); }).detach();
  } catch (const std::system_error& error) {
    log_playback_failure(*path, error.what());
  }
}

std::optional<std::filesystem::path> SoundService::resolve_sound_path(SoundEffect effect) const {
  if (!resource_dir_) {
    sound_log()->error("効果音ファイルのパス解決に失敗: {}", resource_dir_.error());
    return std::nullopt;
  }
  // The relative name is appended to the folder, e.g. "/opt/app" / "resources/sounds/stop.mp3"
  // gives "/opt/app/resources/sounds/stop.mp3".
  return *resource_dir_ / sound_resource_path(effect);
}

void run_sound_playback(audio::ISoundOutput& output, const std::filesystem::path& file) {
  if (auto played = output.play_file(file, kSoundVolume); !played) log_playback_failure(file, played.error());
}

}  // namespace tamberly::services
