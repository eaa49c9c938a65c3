#include "shortcut/keyhook_impl.h"

#include "core/logging.h"
#include "core/thread_name.h"
#include "shortcut/binding_grabs.h"
#include "shortcut/key_event_handler.h"
#include "shortcut/x_key_grabber.h"

#include <fmt/format.h>

#include <atomic>
#include <system_error>
#include <thread>

namespace tamberly::shortcut {
namespace {

constexpr std::string_view kLogTarget = "tamberly::shortcut::keyhook_impl";

class KeyhookBackend final : public IHotkeyBackend {
 public:
  KeyhookBackend(const BackendContext& context, std::unique_ptr<XKeyGrabber> grabber)
      : bindings_(context.bindings),
        grabber_(std::move(grabber)),
        log_(core::logger(kLogTarget)),
        grabs_(*grabber_, context.status, log_),
        handler_(context.dictation, context.bindings) {}

  ~KeyhookBackend() override {
    bindings_->set_change_listener({});
    if (thread_.joinable()) {
      stop_.store(true);
      grabber_->wake();
      thread_.join();
    }
  }

  std::expected<void, std::string> start() {
    // Listen first: a change that lands while the first grabs are made then only causes one more.
    XKeyGrabber* grabber = grabber_.get();
    bindings_->set_change_listener([grabber] { grabber->wake(); });
    regrab();
    try {
      thread_ = std::thread([this] { run_keyhook_listener(); });
    } catch (const std::system_error& error) {
      bindings_->set_change_listener({});
      return std::unexpected(fmt::format("キーボードフックリスナースレッドの起動に失敗: {}", error.what()));
    }
    return {};
  }

 private:
  void run_keyhook_listener() {
    core::set_current_thread_name("keyhook-listener");
    log_->info("キーボードフックリスナーを開始しました (グラブモード, 動的バインディング)");
    while (!stop_.load()) {
      const auto timeout = grabs_.any_unavailable() ? kGrabRetryInterval : std::chrono::milliseconds(-1);
      const WaitResult woke = grabber_->wait(timeout);
      if (stop_.load()) break;
      if (woke != WaitResult::Events) regrab();  // bindings changed, or time to retry a taken one
      while (const auto event = grabber_->next_key_event()) handle(*event);
      if (grabber_->take_mapping_changed()) regrab();
    }
  }

  void regrab() {
    const BindingPair bindings = bindings_->snapshot();
    std::vector<BindingToGrab> wanted;
    for (const BindingId id : {BindingId::Toggle, BindingId::Ptt}) {
      const LiveBinding& binding = bindings[id];
      if (!binding.suspended) wanted.push_back({id, binding.modifiers, binding.key});
    }
    grabs_.apply(wanted);
  }

  void handle(const XKeyEvent& event) {
    const KeyCode key = grabber_->key_of(event.keycode);
    const auto held = held_modifiers(grabber_->modifier_map(), event.state);
    if (event.press) {
      // Outside a grab the listener sees nothing, so a press that starts one begins with a fresh
      // picture: the modifiers as the server reports them, and no other key.
      handler_.sync_held_modifiers(held, grab_keycode_ ? OtherHeldKeys::Keep : OtherHeldKeys::Forget);
      if (!grab_keycode_) grab_keycode_ = event.keycode;
      handler_.on_key_event({KeyEventKind::KeyDown, key});
    } else {
      handler_.sync_held_modifiers(held, OtherHeldKeys::Keep);
      handler_.on_key_event({KeyEventKind::KeyUp, key});
      if (grab_keycode_ == event.keycode) grab_keycode_.reset();
    }
    // The answer needs no action here: the grabs already kept these events from the applications.
  }

  std::shared_ptr<ActiveHotkeys> bindings_;
  std::unique_ptr<XKeyGrabber> grabber_;
  std::shared_ptr<spdlog::logger> log_;
  BindingGrabs grabs_;
  KeyEventHandler handler_;
  std::optional<std::uint8_t> grab_keycode_;  // the key whose grab is active, while it is down
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

BackendStart start_keyhook_backend(const BackendContext& context) {
  auto grabber = XKeyGrabber::open(AutoRepeat::Detectable);
  if (!grabber) {
    core::logger(kLogTarget)->error("キーボードフックのエラー: {}", grabber.error());
    return std::unexpected(BackendStartError{FallbackReason::ApiFailure, grabber.error()});
  }
  auto backend = std::make_unique<KeyhookBackend>(context, std::move(*grabber));
  if (auto started = backend->start(); !started) {
    return std::unexpected(BackendStartError{FallbackReason::ApiFailure, started.error()});
  }
  return backend;
}

}  // namespace tamberly::shortcut
