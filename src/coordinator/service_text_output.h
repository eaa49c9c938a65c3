// The output service as the dictation's text output: the processing task hands over the text with the
// output settings of the moment, the service pastes, types or copies it.
#pragma once

#include <memory>
#include <utility>

#include "coordinator/text_output.h"
#include "services/output_service.h"

namespace tamberly::coordinator {

class ServiceTextOutput final : public ITextOutput {
 public:
  explicit ServiceTextOutput(std::shared_ptr<const services::OutputService> service) : service_(std::move(service)) {}

  core::AppResult<OutputOutcome> output_text(OutputRequest request) override {
    const auto outcome =
        service_->output_text(std::move(request.text), services::OutputOptions{std::move(request.paste_method),
                                                                               std::move(request.clipboard_handling),
                                                                               std::move(request.auto_submit_key)});
    if (!outcome) return std::unexpected(outcome.error());
    return *outcome == services::OutputOutcome::LeftOnClipboard ? OutputOutcome::LeftOnClipboard : OutputOutcome::Done;
  }

 private:
  std::shared_ptr<const services::OutputService> service_;
};

}  // namespace tamberly::coordinator
