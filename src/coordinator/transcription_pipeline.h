// The step that turns one recording into the texts of one dictation (transcription, clean-up,
// translation, formatting). The processing task calls it once per recording and waits for it.
#pragma once

#include "coordinator/dictation_inputs.h"
#include "coordinator/pipeline_result.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tamberly::coordinator {

class ITranscriptionPipeline {
 public:
  virtual ~ITranscriptionPipeline() = default;

  // Runs the whole pipeline over `samples` (16 kHz mono) with what the dictation read before its
  // stop (`inputs.context`: what the start learned about the application in front, nothing when
  // formatting was off); `duration_ms` comes back unchanged in the result. Fails with one text: the display text of an
  // AppError or a message of the pipeline's own; the processing task picks the notification code
  // from how it begins.
  //
  // Blocking (network and model calls). It may be called again while an earlier call that the
  // processing task gave up on is still running, so runs must not share state.
  virtual std::expected<PipelineResult, std::string> run(std::vector<float> samples, const DictationInputs& inputs,
                                                         std::uint64_t duration_ms) = 0;

  // The recording of a dictation with these inputs (`inputs.context` included) has started: get
  // ready for its run while the user speaks, e.g. open the connection its upload will use. Blocking
  // (network); it never fails, a problem only leaves the run to do the work itself. Default: nothing.
  virtual void prepare(const DictationInputs& inputs) { (void)inputs; }
};

}  // namespace tamberly::coordinator
