/*
 * Provides the ISoundOutput that decodes an MP3 file and plays it through PulseAudio, each call
 * blocking until playback ends; a decoding error is returned before any connection is made.
 */
#include "audio/sound_output.h"

#include "audio/mp3_decoder.h"
#include "audio/pulse_playback.h"

namespace tamberly::audio {
namespace {

class PulseSoundOutput final : public ISoundOutput {
 public:
  std::expected<void, std::string> play_file(const std::filesystem::path& file, float volume) override {
    auto sound = decode_mp3_file(file);
    if (!sound) return std::unexpected(std::move(sound.error()));
    return play_pcm_blocking(*sound, volume);
  }
};

}  // namespace

std::shared_ptr<ISoundOutput> pulse_sound_output() {
  return std::make_shared<PulseSoundOutput>();
}

}  // namespace tamberly::audio
