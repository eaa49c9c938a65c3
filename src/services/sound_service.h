// The feedback sounds: start (recording has begun), stop (the user ended the recording) and
// complete (the final text was delivered). Each sound plays on its own short-lived thread with its
// own output stream, so a sound never holds up its caller and two sounds may overlap. The setting
// `sound_effect` switches all of them off; it is read anew for every sound.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include "audio/sound_output.h"
#include "db/database.h"
#include "services/sound_player.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tamberly::services {

// "resources/sounds/start.mp3", ... relative to the program's resource folder.
std::string_view sound_resource_path(SoundEffect effect);

// The linear amplitude factor every sound plays at.
inline constexpr float kSoundVolume = 0.3f;

class SoundService final : public ISoundPlayer {
 public:
  // `resource_dir`: the folder that holds "resources/" (core::resource_dir()), or why it could not
  // be found; sounds then fail to resolve and say so in the log. `output` plays the files.
  SoundService(db::Database& database, std::expected<std::filesystem::path, std::string> resource_dir,
               std::shared_ptr<audio::ISoundOutput> output = audio::pulse_sound_output());

  // Reads `sound_effect` (blocking on the database lock; an unreadable setting counts as on) and,
  // when on, starts a detached thread that plays the sound. Returns without waiting for the sound
  // and never reports an error.
  void play_sound(SoundEffect effect) override;

  // For tasks of the runtime. The database lock has no asynchronous wait, so this is play_sound.
  void play_sound_async(SoundEffect effect) { play_sound(effect); }

  // The absolute path of the sound file, or nothing after logging why it could not be resolved.
  std::optional<std::filesystem::path> resolve_sound_path(SoundEffect effect) const;

 private:
  db::Database& database_;
  std::expected<std::filesystem::path, std::string> resource_dir_;
  std::shared_ptr<audio::ISoundOutput> output_;
};

// The body of a playback thread: plays the file once to its end on `output` at kSoundVolume. A
// failure is logged ("効果音の再生に失敗 '{}': {}") and ends it.
void run_sound_playback(audio::ISoundOutput& output, const std::filesystem::path& file);

}  // namespace tamberly::services
