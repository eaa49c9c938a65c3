/*
 * Turns bindings into grab requests on the X key grabber and collects refusals from both planning
 * and grabbing. From those refusals it derives which requested bindings are unavailable, stores
 * that list in the status cell, and logs only changes against the previous apply. claim adds a
 * single grab between applies without touching that list.
 */
#include "shortcut/binding_grabs.h"

#include <algorithm>
#include <string>

namespace tamberly::shortcut {

std::vector<BindingGrabs::Refusal> BindingGrabs::apply(const std::vector<BindingToGrab>& bindings) {
  std::vector<GrabRequest> requests;
  std::vector<BindingId> requested_ids;
  std::vector<Refusal> refused;
  for (const auto& binding : bindings) {
    // A binding whose modifiers cannot be planned is refused here and never reaches the grabber.
    auto masks = plan_grab_masks(binding.modifiers, grabber_.modifier_map());
    if (!masks) {
      refused.push_back({binding.id, std::move(masks.error())});
      continue;
    }
    requests.push_back({binding.key, std::move(*masks)});
    requested_ids.push_back(binding.id);
  }
  // Failures carry an index into requests, which leaves out bindings refused while planning, so
  // requested_ids maps the index back to its binding; e.g. if Toggle failed planning, index 0
  // means Ptt.
  for (auto& failure : grabber_.set_grabs(requests)) {
    refused.push_back({requested_ids[failure.index], std::move(failure.reason)});
  }

  std::vector<BindingId> unavailable;
  for (const BindingId id : {BindingId::Toggle, BindingId::Ptt}) {
    // A binding not asked for (suspended) is neither grabbed nor unavailable.
    const bool requested =
        std::any_of(bindings.begin(), bindings.end(), [&](const BindingToGrab& binding) { return binding.id == id; });
    if (!requested) continue;
    const auto it = std::find_if(refused.begin(), refused.end(), [&](const Refusal& entry) { return entry.id == id; });
    // Comparing against the previous apply means a binding that stays unavailable is warned about
    // once, not on every retry.
    const bool was_unavailable = std::find(unavailable_.begin(), unavailable_.end(), id) != unavailable_.end();
    if (it != refused.end()) {
      unavailable.push_back(id);
      if (!was_unavailable) log_->warn("ホットキー {} を登録できません: {}", binding_id_text(id), it->reason);
    } else if (was_unavailable) {
      log_->info("ホットキー {} を登録しました", binding_id_text(id));
    }
  }
  unavailable_ = unavailable;
  status_->set_unavailable_bindings(unavailable);
  return refused;
}

std::expected<void, GrabRefusal> BindingGrabs::claim(const BindingToGrab& binding) {
  auto masks = plan_grab_masks(binding.modifiers, grabber_.modifier_map());
  // A planning failure is reported with the NoSuchKey kind.
  if (!masks) return std::unexpected(GrabRefusal{GrabRefusalKind::NoSuchKey, std::move(masks.error())});
  if (auto failure = grabber_.hold({binding.key, std::move(*masks)})) {
    return std::unexpected(GrabRefusal{failure->kind, std::move(failure->reason)});
  }
  return {};
}

}  // namespace tamberly::shortcut
