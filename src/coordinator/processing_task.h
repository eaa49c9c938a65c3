// The processing of one collected recording, from the pipeline to the return to Idle.
#pragma once

#include "coordinator/dictation_flow.h"
#include "coordinator/dictation_inputs.h"
#include "coordinator/recording_flow.h"

#include <memory>

namespace tamberly::coordinator {

// Runs the pipeline on the blocking pool and waits for it however long it takes (past
// `slow_pipeline_notice_ms` it logs that it still waits). On success: the output to the
// application in front (on the blocking pool) starts, and while it runs the history row is written
// and "transcription-complete" announced with the final text; once the output is done, the
// completion sound. On failure (an error text, an exception): the error log, "transcription-error"
// with the code of the error text and a desktop notification in the interface language. Every path
// ends with finish_processing.
// The pipeline, the output settings and the notification language all come from `inputs`: nothing
// here reads the settings or the keyring again.
//
// `output_preparation`: what the output readied for this dictation when its recording started (handed
// to the output with the text; dropped unused when the pipeline fails).
//
// Blocks the calling thread until the processing is done; DictationFlow runs it on the task pool.
void run_processing_task(const DictationServices& services, const DictationConfig& config, ProcessingJob job,
                         std::shared_ptr<const DictationInputs> inputs,
                         std::shared_ptr<OutputPreparation> output_preparation = nullptr);

}  // namespace tamberly::coordinator
