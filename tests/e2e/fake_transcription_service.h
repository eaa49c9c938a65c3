// The OpenAI transcription endpoint as the program meets it, on 127.0.0.1: every upload is checked
// the way the real service would take it from this program (a 16 kHz, one-channel, 16-bit PCM WAV
// of a plausible length with sound in it, sent with the stored key) and answered with the next of
// the given texts.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "fake_http_server.h"

namespace tamberly::testing {

struct UploadExpectations {
  std::string api_key;        // the key the Authorization header must carry
  double min_seconds = 0.5;   // the recording's length the upload must have, at least ...
  double max_seconds = 60.0;  // ... and at most
};

class FakeTranscriptionService {
 public:
  // Answers the texts in order; the last one again once they are used up.
  FakeTranscriptionService(std::vector<std::string> answers, UploadExpectations expectations);

  std::string base_url() const { return server_.base_url(); }
  int port() const { return server_.port(); }
  std::size_t uploads() const;
  // What was wrong with each upload (answered with HTTP 400); empty when every one was fine.
  std::vector<std::string> problems() const;
  // The length of each well-formed upload, in seconds.
  std::vector<double> upload_seconds() const;

 private:
  FakeResponse answer(const RecordedRequest& request);

  const std::vector<std::string> answers_;
  const UploadExpectations expectations_;
  mutable std::mutex mutex_;
  std::size_t uploads_ = 0;
  std::vector<std::string> problems_;
  std::vector<double> seconds_;
  FakeHttpServer server_;  // last: it stops (and calls no more handlers) before the rest goes
};

}  // namespace tamberly::testing
