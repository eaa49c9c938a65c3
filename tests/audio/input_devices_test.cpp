// The device list and what the capture logs about devices when it starts.
#include "audio/input_devices.h"
#include "audio/audio_capture.h"

#include "fake_audio_backend.h"
#include "log_capture.h"

#include <gtest/gtest.h>

namespace tamberly::audio {
namespace {

using tamberly::testing::LogCapture;
using testing::FakeAudioBackend;

const InputConfig kConfig{48000, 1, SampleFormat::F32};

TEST(CaptureDevices, DefaultIsMarkedByNameAndNamelessDevicesAreLeftOut) {
  FakeAudioBackend backend;
  backend.add_device("a", "Headset", kConfig);
  backend.add_device("b", std::nullopt, kConfig);
  backend.add_device("c", "USB Mic", kConfig, true);
  backend.add_device("d", "USB Mic", kConfig);  // same name as the default: also marked
  auto devices = list_input_devices(backend);
  ASSERT_TRUE(devices.has_value());
  EXPECT_EQ(*devices, (std::vector<models::AudioDevice>{{"Headset", false}, {"USB Mic", true}, {"USB Mic", true}}));
}

TEST(CaptureDevices, NoDefaultMarksNothingAndAFailedEnumerationIsAnAudioStreamError) {
  FakeAudioBackend backend;
  backend.add_device("a", "Headset", kConfig);
  EXPECT_EQ(*list_input_devices(backend), (std::vector<models::AudioDevice>{{"Headset", false}}));
  backend.fail_enumeration("Connection refused");
  EXPECT_EQ(list_input_devices(backend).error(), core::AppError::AudioStream("Connection refused"));
}

TEST(CaptureDevices, StartUpLogsTheDefaultAndTheList) {
  auto backend = std::make_shared<FakeAudioBackend>();
  backend->add_device("a", std::nullopt, kConfig, true);
  backend->add_device("b", "Headset", kConfig);
  LogCapture logs;
  {
    auto capture = AudioCapture::create(nullptr, "model.onnx", CaptureOptions{.backend = backend});
    ASSERT_TRUE(capture.has_value());
  }  // the capture thread, which asks for the devices first, has ended
  EXPECT_TRUE(logs.contains("デフォルトマイクを検出: 不明"));
  EXPECT_TRUE(logs.contains("検出されたマイクデバイス:"));
  EXPECT_EQ(logs.count("  - Headset"), 1u);
}

TEST(CaptureDevices, StartUpWithoutAnyMicrophoneStillStartsTheThread) {
  auto backend = std::make_shared<FakeAudioBackend>();
  LogCapture logs;
  auto capture = AudioCapture::create(nullptr, "model.onnx", CaptureOptions{.backend = backend});
  ASSERT_TRUE(capture.has_value());

  // The missing microphone is reported when a recording starts.
  auto [silence_tx, silence_rx] = make_silence_channel();
  auto [reply_tx, reply_rx] = core::make_channel<StartReply>();
  ASSERT_TRUE(capture->send(CaptureCommand{CaptureCommand::Start{silence_tx, 3, true, std::nullopt, reply_tx}}));
  auto reply = reply_rx.recv_for(kStartReplyTimeout);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, std::unexpected(core::AppError::MicNotFound()));

  // The thread said so once at its start, before it took the first command.
  EXPECT_EQ(logs.count(spdlog::level::warn, "マイクが検出されません"), 1u);
  EXPECT_EQ(logs.count("  - "), 0u);
}

}  // namespace
}  // namespace tamberly::audio
