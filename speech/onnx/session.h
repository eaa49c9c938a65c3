// One ONNX Runtime inference session over a model file, in the runtime's process-wide environment,
// and the choice between a model's quantised ("int8") and plain file. Shared by the ONNX speech
// engines and the voice-activity detector. Logs under "tamberly::speech::onnx::session".
#pragma once

#include <onnxruntime_cxx_api.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamberly::speech::onnx {

// An error of the runtime: its error code and message.
struct RuntimeError {
  OrtErrorCode code = ORT_FAIL;
  std::string message;
};

class Session {
 public:
  explicit Session(Ort::Session session);

  Ort::Session& runtime() { return session_; }
  const Ort::Session& runtime() const { return session_; }

  // The network's inputs and outputs, in the session's order.
  const std::vector<std::string>& input_names() const { return input_names_; }
  const std::vector<std::string>& output_names() const { return output_names_; }

  // A value of the model's custom metadata; none when the key is absent, the runtime's message
  // when the lookup fails.
  std::expected<std::optional<std::string>, std::string> custom_metadata(const std::string& key) const;

  // Runs the network on `inputs` (paired with `input_names`) and returns the named outputs, or the
  // runtime's message.
  std::expected<std::vector<Ort::Value>, std::string> run(std::span<const char* const> input_names,
                                                          std::span<Ort::Value> inputs,
                                                          std::span<const char* const> output_names);

 private:
  Ort::Session session_;
  std::vector<std::string> input_names_;
  std::vector<std::string> output_names_;
};

// The environment every session of the process lives in, created on first use, after the runtime
// has been loaded (load_runtime). ONNX Runtime's usage reports to Microsoft are turned off in every
// program that links this file.
Ort::Env& shared_environment();

// "<dir>/<stem>.int8.onnx" when anything exists there, else "<dir>/<stem>.onnx" (whose existence
// is left to create_session). Logs which one it chose, and a warning on the fallback.
std::filesystem::path resolve_model_path(const std::filesystem::path& model_dir, std::string_view stem);

// Opens a speech network with the package's options (layout-level graph optimisation, parallel
// execution, the CPU provider without its memory arena, the runtime's default thread counts) and
// logs its inputs and outputs. A missing file fails with ORT_NO_SUCHFILE without asking the runtime;
// a runtime that cannot be loaded fails with ORT_FAIL and the loader's text (so does open_session).
std::expected<Session, RuntimeError> create_session(const std::filesystem::path& model_path);

// Opens a network with options of the caller's own; logs nothing.
std::expected<Session, RuntimeError> open_session(const std::filesystem::path& model_path,
                                                  const Ort::SessionOptions& options);

// A value type as text, e.g. "tensor(float)[1, T, 560]" (dynamic dimensions by their symbolic
// name, or "?" when they have none).
std::string describe_value_type(const Ort::TypeInfo& type);

}  // namespace tamberly::speech::onnx
