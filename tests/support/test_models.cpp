#include "test_models.h"

#include "test_env.h"

namespace tamberly::testing {

std::filesystem::path tiny_whisper_model_path() {
  return build_dir() / "tests" / "models" / "tiny-whisper.bin";
}

}  // namespace tamberly::testing
