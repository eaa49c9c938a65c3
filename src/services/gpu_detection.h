// Whether an NVIDIA graphics card is there, asked of the vendor's tool "nvidia-smi" (its name and
// total memory). The AI-engine page shows the answer; a missing or failing tool is an ordinary
// "no GPU". Log target "tamberly::services::model_manager" (the detection belongs to the model side).
#pragma once

#include "models/model.h"

#include <chrono>
#include <string>
#include <string_view>

namespace tamberly::services {

struct GpuQueryConfig {
  // A name looked up in PATH, or a path (tests point it at a fake tool).
  std::string program = "nvidia-smi";
  // The tool is killed and counted as absent when it takes longer: it runs on the event-loop thread,
  // and a driver that hangs must not freeze the program.
  std::chrono::milliseconds timeout_ms{10'000};
};

// The answer for a tool that ended with exit code 0 and printed `output`: the trimmed text split at
// every "," (lines are not split first); the first piece, trimmed, is the name; the second, trimmed,
// the memory when it is a plain decimal number (optional "+", digits only, within 64 bits). Output
// that is only white space means no GPU. Invalid UTF-8 is replaced by U+FFFD.
models::GpuInfo parse_gpu_query_output(std::string_view output);

// Runs the tool with "--query-gpu=name,memory.total" and "--format=csv,noheader,nounits" (no shell)
// and answers what it found. Never fails: a tool that cannot start, exits non-zero or times out gives
// `available` false. Blocks for as long as the tool runs.
models::GpuInfo detect_gpu(const GpuQueryConfig& config = {});

}  // namespace tamberly::services
