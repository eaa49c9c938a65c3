#include "speech/onnx/runtime_library.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <onnxruntime_cxx_api.h>

namespace tamberly::speech::onnx {
namespace {

constexpr const char* kLibraryName = "libonnxruntime.so.1";

std::expected<void, std::string> open_and_initialise() {
  // Looked up like a linked library: the executable's run path ($ORIGIN when installed, the
  // build's copy in the build tree), then the system's. Never closed: sessions live until exit.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    return std::unexpected(fmt::format("ONNX Runtime ({}) could not be loaded: {}", kLibraryName,
                                       reason != nullptr ? reason : "unknown error"));
  }
  using GetApiBase = const OrtApiBase* (*)();
  const auto get_api_base = reinterpret_cast<GetApiBase>(dlsym(library, "OrtGetApiBase"));
  const OrtApiBase* base = get_api_base != nullptr ? get_api_base() : nullptr;
  if (base == nullptr) {
    return std::unexpected(fmt::format("ONNX Runtime ({}) does not export OrtGetApiBase", kLibraryName));
  }
  const OrtApi* api = base->GetApi(ORT_API_VERSION);
  if (api == nullptr) {
    return std::unexpected(
        fmt::format("ONNX Runtime {} does not offer API version {}", base->GetVersionString(), ORT_API_VERSION));
  }
  Ort::InitApi(api);
  return {};
}

}  // namespace

std::expected<void, std::string> load_runtime() {
  static const std::expected<void, std::string> loaded = open_and_initialise();
  return loaded;
}

}  // namespace tamberly::speech::onnx
