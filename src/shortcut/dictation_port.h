// What the hotkeys need of the dictation, and nothing more: whether it is idle, and a way to ask it
// to start or stop recording. The application wires it to the transcription coordinator; tests pass
// their own.
//
// Thread-safety: both members are called from the hotkey threads.
#pragma once

#include <memory>

namespace tamberly::shortcut {

enum class DictationActivity { Idle, Busy };

enum class HotkeyRequest { StartRecording, StopRecording };

class IDictationPort {
 public:
  virtual ~IDictationPort() = default;
  virtual DictationActivity activity() const = 0;
  virtual void request(HotkeyRequest request) = 0;
};

using DictationPortPtr = std::shared_ptr<IDictationPort>;

}  // namespace tamberly::shortcut
