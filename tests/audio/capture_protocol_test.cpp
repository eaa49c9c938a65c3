/*
 * Drives a real AudioCapture over a fake backend with no devices and checks that a Stop sent while
 * nothing is recording still gets an answer within kStopReplyTimeout, and that the answer is the
 * not-recording error.
 */
#include "audio/audio_capture.h"

#include "fake_audio_backend.h"

#include <gtest/gtest.h>

namespace tamberly::audio {
namespace {

TEST(CaptureProtocol, StopWhileIdleIsAnsweredNotRecording) {
  auto capture = AudioCapture::create(std::make_shared<core::NullEventSink>(), "missing.onnx",
                                      CaptureOptions{.backend = std::make_shared<testing::FakeAudioBackend>()});
  ASSERT_TRUE(capture.has_value());
  auto [reply_tx, reply_rx] = core::make_channel<StopReply>();
  ASSERT_TRUE(capture->send(CaptureCommand{CaptureCommand::Stop{reply_tx}}).has_value());
  auto reply = reply_rx.recv_for(kStopReplyTimeout);
  ASSERT_TRUE(reply.has_value());
  // The receive succeeded, but the answer it carries must be an error rather than samples.
  ASSERT_FALSE(reply->has_value());
  EXPECT_EQ(reply->error(), "録音中ではありません");
}

}  // namespace
}  // namespace tamberly::audio
