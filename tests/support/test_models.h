// Models that the build generates for tests (tests/tools/): real file formats, random weights, so
// their output is garbage by construction. A test executable that uses one adds a dependency on
// its generator target (e.g. tiny_whisper_model).
#pragma once

#include <filesystem>
#include <string>

namespace tamberly::testing {

// A ggml Whisper model (multilingual vocabulary, f16, about 8 MB).
std::filesystem::path tiny_whisper_model_path();

// Folders of tiny SenseVoice models with scripted logits (tests/tools/make_tiny_sense_voice_models.py),
// e.g. "standard", "echo", "nano" (generator target tiny_sense_voice_models).
std::filesystem::path tiny_sense_voice_model_dir(const std::string& name);

// Folders of tiny Parakeet TDT models whose decoding the waveform scripts
// (tests/tools/make_tiny_parakeet_models.py), e.g. "standard" (generator target tiny_parakeet_models).
std::filesystem::path tiny_parakeet_model_dir(const std::string& name);

}  // namespace tamberly::testing
