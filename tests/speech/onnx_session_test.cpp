// Choosing a network's int8 or plain file, and opening sessions with the package's options.
#include "speech/onnx/session.h"

#include "log_capture.h"
#include "test_env.h"
#include "test_models.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace tamberly::speech::onnx {
namespace {

// Writes one byte so the path exists as a regular, non-empty file.
void touch(const std::filesystem::path& path) {
  std::ofstream(path).put('x');
}

// The int8 name wins whenever that path exists at all, even as a directory. Otherwise the plain
// name is returned even if it is missing too, after a warning that names the int8 path.
TEST(OnnxSession, ResolvePrefersTheInt8FileWhenAnythingIsThere) {
  struct Case {
    const char* name;
    bool plain;
    bool int8_file;
    bool int8_dir;
    const char* expected;
  };
  for (const auto& c :
       {Case{"plain only", true, false, false, "model.onnx"}, Case{"both", true, true, false, "model.int8.onnx"},
        Case{"neither", false, false, false, "model.onnx"},
        Case{"int8 is a folder", true, false, true, "model.int8.onnx"}}) {
    // A fresh folder per case keeps files made by one case out of the next.
    testing::TempDir dir;
    if (c.plain) touch(dir / "model.onnx");
    if (c.int8_file) touch(dir / "model.int8.onnx");
    if (c.int8_dir) std::filesystem::create_directory(dir / "model.int8.onnx");
    testing::LogCapture logs;
    EXPECT_EQ(resolve_model_path(dir.path(), "model"), dir / c.expected) << c.name;
    const auto int8_path = (dir / "model.int8.onnx").string();
    if (std::string_view(c.expected) == "model.int8.onnx") {
      EXPECT_EQ(logs.count(spdlog::level::info, fmt::format("Loading int8 model: {}", int8_path)), 1u) << c.name;
      EXPECT_EQ(logs.count(spdlog::level::warn, "falling back"), 0u) << c.name;
    } else {
      EXPECT_EQ(logs.count(spdlog::level::warn,
                           fmt::format("int8 model not found at {}, falling back to model.onnx", int8_path)),
                1u)
          << c.name;
    }
  }
}

// ONNX Runtime uploads usage events to Microsoft unless this is set before its environment exists.
TEST(OnnxSession, TheRuntimesUsageReportsAreOffBeforeAnySessionIsMade) {
  // ASSERT_NE stops the test before EXPECT_STREQ could be handed a null pointer.
  const char* disabled = std::getenv("ORT_DISABLE_TELEMETRY");
  ASSERT_NE(disabled, nullptr);
  EXPECT_STREQ(disabled, "1");
}

// The existence check happens before the runtime is called, so the error carries ORT_NO_SUCHFILE
// and a message that quotes the path in backticks.
TEST(OnnxSession, MissingFileFailsWithoutAskingTheRuntime) {
  testing::TempDir dir;
  const auto path = dir / "model.onnx";
  const auto session = create_session(path);
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error().code, ORT_NO_SUCHFILE);
  EXPECT_EQ(session.error().message, fmt::format("File at `{}` does not exist", path.string()));
}

// A directory and a one-byte file both exist, so they pass the existence check and fail inside the
// runtime. The error code is whatever the runtime reports, and no input is logged.
TEST(OnnxSession, UnreadableModelFailsWithTheRuntimeError) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "model.int8.onnx");
  touch(dir / "garbage.onnx");
  for (const auto& path : {dir / "model.int8.onnx", dir / "garbage.onnx"}) {
    testing::LogCapture logs;
    const auto session = create_session(path);
    ASSERT_FALSE(session.has_value()) << path;
    EXPECT_NE(session.error().code, ORT_OK);
    EXPECT_FALSE(session.error().message.empty());
    EXPECT_EQ(logs.count("Model input"), 0u);
  }
}

// Filtering on the session's log target drops lines from other sources. Symbolic dimensions are
// printed by name, such as T and F.
TEST(OnnxSession, LogsEveryInputThenEveryOutputInSessionOrder) {
  testing::LogCapture logs;
  const auto session = create_session(testing::tiny_sense_voice_model_dir("echo") / "model.onnx");
  ASSERT_TRUE(session.has_value()) << session.error().message;
  EXPECT_EQ(session->input_names(), (std::vector<std::string>{"x", "x_length", "language", "text_norm"}));
  EXPECT_EQ(session->output_names(), (std::vector<std::string>{"logits"}));

  std::vector<std::string> lines;
  for (const auto& record : logs.records()) {
    if (record.target == "tamberly::speech::onnx::session") lines.push_back(record.message);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Model input: name=x, type=tensor(float)[1, T, 560]",
                       "Model input: name=x_length, type=tensor(int32)[1]",
                       "Model input: name=language, type=tensor(int32)[1]",
                       "Model input: name=text_norm, type=tensor(int32)[1]",
                       "Model output: name=logits, type=tensor(float)[1, F, 220]",
                   }));
}

// The result has two layers: the outer value reports whether reading succeeded, and the inner
// optional is empty when the key is absent, which is not an error.
TEST(OnnxSession, CustomMetadataIsReadByKey) {
  const auto session = create_session(testing::tiny_sense_voice_model_dir("standard") / "model.onnx");
  ASSERT_TRUE(session.has_value()) << session.error().message;
  const auto shift = session->custom_metadata("lfr_window_shift");
  ASSERT_TRUE(shift.has_value());
  EXPECT_EQ(*shift, std::optional<std::string>("6"));
  const auto absent = session->custom_metadata("no_such_key");
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(*absent, std::nullopt);
}

}  // namespace
}  // namespace tamberly::speech::onnx
