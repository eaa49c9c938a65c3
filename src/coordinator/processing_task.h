// The processing of one collected recording, from the pipeline to the return to Idle.
#pragma once

#include "coordinator/dictation_flow.h"
#include "coordinator/recording_flow.h"

namespace tamberly::coordinator {

// Runs the pipeline (on the blocking pool, waiting at most `pipeline_timeout_ms`). On success: the
// history row, "transcription-complete" with the final text, the output to the application in
// front (on the blocking pool) and the completion sound. On failure (an error text, an exception, no
// answer in time): the error log, "transcription-error" with the code of the error text and a
// desktop notification in the interface language. Every path ends with finish_processing.
//
// Blocks the calling thread until the processing is done; DictationFlow runs it on the task pool.
void run_processing_task(const DictationServices& services, const DictationConfig& config, ProcessingJob job);

}  // namespace tamberly::coordinator
