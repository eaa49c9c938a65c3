// The output service as the dictation's text output: the processing task hands over the text with the
// output settings of the moment, the service pastes, types or copies it. What the service reads
// ahead while the user speaks (the clipboard's content to put back) travels as the preparation.
#pragma once

#include <memory>
#include <utility>

#include "coordinator/text_output.h"
#include "services/output_service.h"

namespace tamberly::coordinator {

class ServiceTextOutput final : public ITextOutput {
 public:
  explicit ServiceTextOutput(std::shared_ptr<const services::OutputService> service) : service_(std::move(service)) {}

  std::shared_ptr<OutputPreparation> prepare_output(std::string_view paste_method,
                                                    std::string_view clipboard_handling) override {
    auto paste = service_->prepare_paste(
        services::OutputOptions{std::string(paste_method), std::string(clipboard_handling), std::nullopt});
    if (!paste) return nullptr;
    return std::make_shared<Prepared>(std::move(paste));
  }

  core::AppResult<OutputOutcome> output_text(OutputRequest request) override {
    // Only a preparation this output made carries a paste of the service's.
    auto* prepared = dynamic_cast<Prepared*>(request.preparation.get());
    const auto outcome = service_->output_text(
        std::move(request.text),
        services::OutputOptions{std::move(request.paste_method), std::move(request.clipboard_handling),
                                std::move(request.auto_submit_key)},
        prepared != nullptr ? prepared->paste.get() : nullptr);
    if (!outcome) return std::unexpected(outcome.error());
    return *outcome == services::OutputOutcome::LeftOnClipboard ? OutputOutcome::LeftOnClipboard : OutputOutcome::Done;
  }

 private:
  struct Prepared final : OutputPreparation {
    explicit Prepared(std::unique_ptr<services::PreparedPaste> paste_in) : paste(std::move(paste_in)) {}
    std::unique_ptr<services::PreparedPaste> paste;
  };

  std::shared_ptr<const services::OutputService> service_;
};

}  // namespace tamberly::coordinator
