#include "shortcut/keyhook_impl.h"

#include "core/logging.h"
#include "core/thread_name.h"
#include "shortcut/binding_grabs.h"
#include "shortcut/grab_claims.h"
#include "shortcut/key_event_handler.h"
#include "shortcut/x_key_grabber.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace tamberly::shortcut {
namespace {

constexpr std::string_view kLogTarget = "tamberly::shortcut::keyhook_impl";
// How long a change of the bindings waits for the listener thread to grab the keys anew.
constexpr auto kChangeApplyLimit = std::chrono::seconds(5);

class KeyhookBackend final : public IHotkeyBackend {
 public:
  KeyhookBackend(const BackendContext& context, std::unique_ptr<XKeyGrabber> grabber)
      : bindings_(context.bindings),
        grabber_(std::move(grabber)),
        log_(core::logger(kLogTarget)),
        grabs_(*grabber_, context.status, log_),
        claims_([grabber = grabber_.get()] { grabber->wake(); }),
        handler_(context.dictation, context.bindings) {}

  ~KeyhookBackend() override {
    // First, while the listener still answers: a claim in progress ends before the thread does.
    bindings_->set_claim({});
    bindings_->set_change_listener({});
    if (thread_.joinable()) {
      stop_.store(true);
      grabber_->wake();
      thread_.join();
    }
  }

  std::expected<void, std::string> start() {
    // Listen first: a change that lands while the first grabs are made then only causes one more.
    // The writer of a change waits until the listener thread has put it into effect, so a changed,
    // suspended or resumed combination behaves as it should as soon as the command has answered.
    bindings_->set_change_listener([this] { wait_until_applied(request_regrab()); });
    regrab();
    try {
      thread_ = std::thread([this] { run_keyhook_listener(); });
    } catch (const std::system_error& error) {
      bindings_->set_change_listener({});
      return std::unexpected(fmt::format("キーボードフックリスナースレッドの起動に失敗: {}", error.what()));
    }
    bindings_->set_claim([this](BindingId id, const LiveBinding& binding) { return claims_.claim(id, binding); });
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
      if (woke != WaitResult::Events) regrab_and_report();  // bindings changed, or time to retry a taken one
      claims_.answer_all([this](BindingId id, const LiveBinding& binding) {
        return grabs_.claim({id, binding.modifiers, binding.key});
      });
      while (const auto event = grabber_->next_key_event()) handle(*event);
      if (grabber_->take_mapping_changed()) regrab();
    }
  }

  // Counts a change of the bindings and wakes the listener thread; returns the change's number.
  std::uint64_t request_regrab() {
    std::uint64_t number = 0;
    {
      std::lock_guard lock(changes_mutex_);
      number = ++changes_requested_;
    }
    grabber_->wake();
    return number;
  }

  // Waits (bounded: a starved listener thread must not hold a command forever) until the change
  // numbered `number` is in effect.
  void wait_until_applied(std::uint64_t number) {
    std::unique_lock lock(changes_mutex_);
    changes_applied_cv_.wait_for(lock, kChangeApplyLimit, [&] { return changes_applied_ >= number; });
  }

  // Grabs what the bindings ask for now, then counts every change requested before as applied.
  void regrab_and_report() {
    std::uint64_t requested = 0;
    {
      std::lock_guard lock(changes_mutex_);
      requested = changes_requested_;
    }
    regrab();
    {
      std::lock_guard lock(changes_mutex_);
      changes_applied_ = std::max(changes_applied_, requested);
    }
    changes_applied_cv_.notify_all();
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
  GrabClaims claims_;
  KeyEventHandler handler_;
  std::optional<std::uint8_t> grab_keycode_;  // the key whose grab is active, while it is down
  std::atomic<bool> stop_{false};
  std::mutex changes_mutex_;
  std::condition_variable changes_applied_cv_;
  std::uint64_t changes_requested_ = 0;  // guarded by changes_mutex_
  std::uint64_t changes_applied_ = 0;    // guarded by changes_mutex_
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
