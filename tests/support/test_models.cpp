/*
 * Paths of the generated test models under the build tree's tests/models folder; they are only
 * built as paths, with no check that the files exist.
 */
#include "test_models.h"

#include "test_env.h"

namespace tamberly::testing {

std::filesystem::path tiny_whisper_model_path() {
  return build_dir() / "tests" / "models" / "tiny-whisper.bin";
}

std::filesystem::path tiny_sense_voice_model_dir(const std::string& name) {
  return build_dir() / "tests" / "models" / "sense-voice" / name;
}

std::filesystem::path tiny_parakeet_model_dir(const std::string& name) {
  return build_dir() / "tests" / "models" / "parakeet" / name;
}

}  // namespace tamberly::testing
