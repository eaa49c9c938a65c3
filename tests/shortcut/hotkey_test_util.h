// A stand-in for the dictation in the hotkey tests: it records the requests the hotkeys make and
// answers with the recording state a test sets, as the coordinator would.
#pragma once

#include "core/channel.h"
#include "models/recording_state.h"
#include "shortcut/dictation_port.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tamberly::shortcut::testing {

class FakeCoordinator {
 public:
  FakeCoordinator() {
    auto [tx, rx] = core::make_channel<HotkeyRequest>();
    port_ = std::make_shared<Port>(std::move(tx));
    link_ = port_;
    rx_ = std::move(rx);
  }

  const DictationPortPtr& link() const { return link_; }

  void set_state(models::RecordingState state) { port_->state.store(state); }

  // Everything requested so far, without waiting.
  std::vector<HotkeyRequest> take() {
    std::vector<HotkeyRequest> requests;
    while (auto request = rx_.try_recv()) requests.push_back(*request);
    return requests;
  }

  // The next request made within `timeout`, or nothing.
  std::optional<HotkeyRequest> next(std::chrono::milliseconds timeout) {
    auto request = rx_.recv_for(timeout);
    if (!request) return std::nullopt;
    return *request;
  }

 private:
  struct Port final : IDictationPort {
    explicit Port(core::Sender<HotkeyRequest> tx) : tx(std::move(tx)) {}
    DictationActivity activity() const override {
      return state.load() == models::RecordingState::Idle ? DictationActivity::Idle : DictationActivity::Busy;
    }
    void request(HotkeyRequest request) override { (void)tx.send(request); }

    core::Sender<HotkeyRequest> tx;
    std::atomic<models::RecordingState> state{models::RecordingState::Idle};
  };

  std::shared_ptr<Port> port_;
  DictationPortPtr link_;
  core::Receiver<HotkeyRequest> rx_;
};

}  // namespace tamberly::shortcut::testing
