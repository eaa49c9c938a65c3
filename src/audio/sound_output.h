// Where the feedback sounds come out: a sound file played once to its end.
//
//   auto output = audio::pulse_sound_output();
//   if (auto played = output->play_file(path, 0.3f); !played) log(played.error());
//
// Thread-safety: play_file may be called from several threads at once; each call has its own stream.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace tamberly::audio {

class ISoundOutput {
 public:
  virtual ~ISoundOutput() = default;
  // Decodes `file` and blocks until it has played at `volume` (a linear factor). Fails with the
  // decoder's or the sound server's text.
  virtual std::expected<void, std::string> play_file(const std::filesystem::path& file, float volume) = 0;
};

// MP3 files on the sound server's default output (the other outputs in turn when it fails).
std::shared_ptr<ISoundOutput> pulse_sound_output();

}  // namespace tamberly::audio
