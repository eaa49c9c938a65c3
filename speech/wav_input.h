// Reading the 16 kHz mono 16-bit WAV files the speech engines accept.
#pragma once

#include "speech/engine_error.h"

#include <filesystem>
#include <vector>

namespace tamberly::speech {

// Reads every sample of a RIFF/WAVE file that is mono, 16000 Hz and 16-bit integer PCM. Each value
// v becomes v / 32767 (so 32767 reads as 1.0 and -32768 as -1.0000305). Every failure is an
// EngineError::Audio: "failed to open {path}: {why}" when the file cannot be opened or parsed,
// "Expected 1 channels, found {n}" / "Expected 16000 Hz sample rate, found {r} Hz" /
// "Expected 16 bits per sample, found {b}" / "Expected Int sample format, found {f}" (checked in
// that order), or the reader's description of a failure while reading the data (a truncated data
// chunk, an I/O error).
EngineResult<std::vector<float>> read_wav_samples(const std::filesystem::path& path);

}  // namespace tamberly::speech
