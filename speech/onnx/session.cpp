/*
 * Wraps ONNX Runtime sessions for the speech engines. open_session checks the file, loads the
 * runtime library and builds a session on one process-wide environment. create_session first sets
 * the common session options, then logs the type of every input and output. Session caches the
 * input and output names at construction so callers can pass them by position to run. run and
 * custom_metadata both turn runtime exceptions into error strings. resolve_model_path prefers the
 * int8 file for a model stem, and describe_value_type renders a value type as text for the logs.
 */
#include "speech/onnx/session.h"

#include "core/logging.h"
#include "speech/onnx/runtime_library.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <system_error>

namespace tamberly::speech::onnx {
namespace {

constexpr std::string_view kLogTarget = "tamberly::speech::onnx::session";

// ONNX Runtime uploads usage events to Microsoft unless ORT_DISABLE_TELEMETRY is set when its
// first environment is made (its DisableTelemetryEvents switch does not stop the uploads): the
// program sends nothing to a host the user did not choose. Set before main, while the process
// has a single thread, because setenv is unsafe beside getenv in other threads.
[[maybe_unused]] const bool kTelemetryDisabled = ::setenv("ORT_DISABLE_TELEMETRY", "1", 1) == 0;
// resolve_model_path tries this suffix first: the stem "model" looks for "model.int8.onnx".
constexpr std::string_view kQuantisationTag = "int8";
// ORT_ENABLE_LAYOUT: basic and extended optimisations plus layout transformations, not the full
// set (our headers predate the name; the runtime we ship knows the level).
constexpr auto kGraphOptimizationLayout = static_cast<GraphOptimizationLevel>(3);

// symlink_status does not follow links, so a dangling link counts as present; a status error
// counts as absent.
bool entry_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Readable names for the log lines; any other type prints its number.
std::string element_type_name(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return "float";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return "double";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return "float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8: return "int8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return "uint8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16: return "int16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return "int32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return "int64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return "bool";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING: return "string";
    default: return fmt::format("element type {}", static_cast<int>(type));
  }
}

// Each name is copied out of its runtime-allocated buffer, which is freed when `name` leaves
// scope; names keep the runtime's index order, which run relies on.
std::vector<std::string> names_of(const Ort::Session& session, bool inputs) {
  Ort::AllocatorWithDefaultOptions allocator;
  const std::size_t count = inputs ? session.GetInputCount() : session.GetOutputCount();
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto name = inputs ? session.GetInputNameAllocated(i, allocator) : session.GetOutputNameAllocated(i, allocator);
    names.emplace_back(name.get());
  }
  return names;
}

// Keeps the runtime's error code beside its message, so callers can tell a missing file from other
// failures.
RuntimeError runtime_error(const Ort::Exception& error) {
  return {error.GetOrtErrorCode(), error.what()};
}

}  // namespace

// The name lists are read from the moved-in session_, so session_ must be declared before them.
Session::Session(Ort::Session session)
    : session_(std::move(session)), input_names_(names_of(session_, true)), output_names_(names_of(session_, false)) {}

// A missing key gives an empty optional; only runtime exceptions become error strings.
std::expected<std::optional<std::string>, std::string> Session::custom_metadata(const std::string& key) const {
  try {
    Ort::AllocatorWithDefaultOptions allocator;
    const auto metadata = session_.GetModelMetadata();
    auto value = metadata.LookupCustomMetadataMapAllocated(key.c_str(), allocator);
    if (!value) return std::optional<std::string>();
    return std::optional<std::string>(value.get());
  } catch (const Ort::Exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

// input_names and inputs must have the same length. The outputs come back in the order of
// output_names.
std::expected<std::vector<Ort::Value>, std::string> Session::run(std::span<const char* const> input_names,
                                                                 std::span<Ort::Value> inputs,
                                                                 std::span<const char* const> output_names) {
  try {
    return session_.Run(Ort::RunOptions{nullptr}, input_names.data(), inputs.data(), inputs.size(), output_names.data(),
                        output_names.size());
  } catch (const Ort::Exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

// A function-local static, so it is built once, on the first call, even when several threads make
// that call at once.
Ort::Env& shared_environment() {
  // Callers have loaded the runtime (open_session does, before it asks for the environment).
  static Ort::Env environment{ORT_LOGGING_LEVEL_WARNING, "tamberly"};
  return environment;
}

// For stem "model" in folder d, this returns d/model.int8.onnx when that entry exists, and
// otherwise d/model.onnx without checking it; a later open reports its absence.
std::filesystem::path resolve_model_path(const std::filesystem::path& model_dir, std::string_view stem) {
  const auto log = core::logger(kLogTarget);
  auto quantised = model_dir / fmt::format("{}.{}.onnx", stem, kQuantisationTag);
  if (entry_exists(quantised)) {
    log->info("Loading {} model: {}", kQuantisationTag, quantised.string());
    return quantised;
  }
  log->warn("{} model not found at {}, falling back to {}.onnx", kQuantisationTag, quantised.string(), stem);
  return model_dir / fmt::format("{}.onnx", stem);
}

std::expected<Session, RuntimeError> open_session(const std::filesystem::path& model_path,
                                                  const Ort::SessionOptions& options) {
  // Checked before the runtime is loaded, so a missing file gives ORT_NO_SUCHFILE even where the
  // library cannot load.
  if (!entry_exists(model_path)) {
    return std::unexpected(
        RuntimeError{ORT_NO_SUCHFILE, fmt::format("File at `{}` does not exist", model_path.string())});
  }
  // Shares load_runtime's once-per-process outcome, so a library that failed to load fails every
  // later open the same way.
  if (auto loaded = load_runtime(); !loaded) return std::unexpected(RuntimeError{ORT_FAIL, loaded.error()});
  try {
    return Session(Ort::Session(shared_environment(), model_path.c_str(), options));
  } catch (const Ort::Exception& error) {
    return std::unexpected(runtime_error(error));
  }
}

std::expected<Session, RuntimeError> create_session(const std::filesystem::path& model_path) {
  // The same checks as open_session, repeated here because building SessionOptions already calls
  // into the runtime, which must be loaded first.
  if (!entry_exists(model_path)) {
    return std::unexpected(
        RuntimeError{ORT_NO_SUCHFILE, fmt::format("File at `{}` does not exist", model_path.string())});
  }
  if (auto loaded = load_runtime(); !loaded) return std::unexpected(RuntimeError{ORT_FAIL, loaded.error()});
  // A null handle needs no runtime call, so it can be declared outside the try block.
  Ort::SessionOptions options{nullptr};
  try {
    options = Ort::SessionOptions();
    options.SetGraphOptimizationLevel(kGraphOptimizationLayout);
    // ORT_PARALLEL lets independent parts of the graph run concurrently.
    options.SetExecutionMode(ExecutionMode::ORT_PARALLEL);
    // The CPU provider (the only one) without its memory arena.
    options.DisableCpuMemArena();
  } catch (const Ort::Exception& error) {
    return std::unexpected(runtime_error(error));
  }

  auto session = open_session(model_path, options);
  if (!session) return session;
  const auto log = core::logger(kLogTarget);
  for (std::size_t i = 0; i < session->input_names().size(); ++i) {
    log->info("Model input: name={}, type={}", session->input_names()[i],
              describe_value_type(session->runtime().GetInputTypeInfo(i)));
  }
  for (std::size_t i = 0; i < session->output_names().size(); ++i) {
    log->info("Model output: name={}, type={}", session->output_names()[i],
              describe_value_type(session->runtime().GetOutputTypeInfo(i)));
  }
  return session;
}

// Fixed dimensions print as numbers and dynamic ones by their symbolic name, or "?" when unnamed;
// for example, a float tensor with a named batch dimension, an unnamed one and 80 columns prints
// as tensor(float)[batch, ?, 80].
std::string describe_value_type(const Ort::TypeInfo& type) {
  switch (type.GetONNXType()) {
    case ONNX_TYPE_TENSOR: {
      const auto tensor = type.GetTensorTypeAndShapeInfo();
      const auto shape = tensor.GetShape();
      std::vector<const char*> symbols(shape.size(), nullptr);
      // A scalar has no dimensions, so nothing is queried.
      if (!symbols.empty()) tensor.GetSymbolicDimensions(symbols.data(), symbols.size());
      std::vector<std::string> dims;
      for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] >= 0) {
          dims.push_back(std::to_string(shape[i]));
        } else {
          dims.emplace_back(symbols[i] != nullptr && *symbols[i] != '\0' ? symbols[i] : "?");
        }
      }
      return fmt::format("tensor({})[{}]", element_type_name(tensor.GetElementType()), fmt::join(dims, ", "));
    }
    case ONNX_TYPE_SEQUENCE: return "sequence";
    case ONNX_TYPE_MAP: return "map";
    case ONNX_TYPE_OPTIONAL: return "optional";
    case ONNX_TYPE_SPARSETENSOR: return "sparse tensor";
    default: return "unknown";
  }
}

}  // namespace tamberly::speech::onnx
