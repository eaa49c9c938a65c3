/*
 * Maps the two binding ids to and from their command texts. It also guards the optional change
 * listener and claim callback of ActiveHotkeys, each with its own mutex, so replacing one waits
 * for a call of it that is in progress.
 */
#include "shortcut/active_hotkeys.h"

namespace tamberly::shortcut {

std::optional<BindingId> binding_id_from_text(std::string_view id) {
  if (id == kToggleBindingId) return BindingId::Toggle;
  if (id == kPttBindingId) return BindingId::Ptt;
  return std::nullopt;
}

// Any id other than Toggle yields "ptt", so the two text functions round-trip for both ids.
std::string_view binding_id_text(BindingId id) {
  return id == BindingId::Toggle ? kToggleBindingId : kPttBindingId;
}

BindingId other_binding(BindingId id) {
  return id == BindingId::Toggle ? BindingId::Ptt : BindingId::Toggle;
}

void ActiveHotkeys::set_change_listener(std::function<void()> listener) {
  std::lock_guard lock(listener_mutex_);
  listener_ = std::move(listener);
}

std::expected<void, GrabRefusal> ActiveHotkeys::claim(BindingId id, const LiveBinding& binding) {
  // Held while the claim runs, so that a backend going away waits for it before it stops listening.
  std::lock_guard lock(claim_mutex_);
  // With no backend claim registered, every claim succeeds without grabbing anything.
  if (!claim_) return {};
  return claim_(id, binding);
}

void ActiveHotkeys::set_claim(Claim claim) {
  std::lock_guard lock(claim_mutex_);
  claim_ = std::move(claim);
}

void ActiveHotkeys::notify_changed() {
  std::lock_guard lock(listener_mutex_);
  if (listener_) listener_();
}

}  // namespace tamberly::shortcut
