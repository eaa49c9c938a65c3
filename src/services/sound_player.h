// The feedback sounds as their callers see them: which sound, and "play it if the user wants sounds".
#pragma once

#include <cstdint>

namespace tamberly::services {

// The files are "resources/sounds/start.mp3", "stop.mp3" and "complete.mp3".
enum class SoundEffect : std::uint8_t { Start, Stop, Complete };

class ISoundPlayer {
 public:
  virtual ~ISoundPlayer() = default;
  // Plays `effect` unless the `sound_effect` setting is off. Returns without waiting for the sound and
  // never fails: problems are logged where they happen. Called from plain threads (the coordinator).
  virtual void play_sound(SoundEffect effect) = 0;
};

}  // namespace tamberly::services
