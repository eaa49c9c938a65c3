/*
 * Keeps per-model lease counts in one table behind a mutex. try_acquire checks the held counts
 * against the wanted use through clash, raises the count and hands out a Lease. The Lease's
 * release, called from its destructor or a move-assignment, lowers the count again. A model has a
 * row only while some count is nonzero, which is what is_busy reads. Leases hold the table by
 * shared pointer, so a release after the ModelUsage is gone still finds it.
 */
#include "services/model_usage.h"

#include <array>
#include <cstddef>
#include <optional>

namespace tamberly::services {

struct ModelUsage::Table {
  using Counts = std::array<std::size_t, 3>;  // leases held per ModelUse

  mutable std::mutex mutex;
  // std::less<> lets find take a string_view directly, as is_busy does.
  std::map<std::string, Counts, std::less<>> models;
};

namespace {

std::size_t index_of(ModelUse use) {
  return static_cast<std::size_t>(use);
}

// The use among `held` that keeps a new lease for `wanted` from being granted, if any.
std::optional<ModelUse> clash(const std::array<std::size_t, 3>& held, ModelUse wanted) {
  const auto holds = [&](ModelUse use) { return held[index_of(use)] > 0; };
  // A held Deleting lease refuses every wanted use, a second Deleting included.
  if (holds(ModelUse::Deleting)) return ModelUse::Deleting;
  switch (wanted) {
    case ModelUse::Deleting:
      if (holds(ModelUse::Downloading)) return ModelUse::Downloading;
      if (holds(ModelUse::InUse)) return ModelUse::InUse;
      return std::nullopt;
    case ModelUse::Downloading:
      if (holds(ModelUse::Downloading)) return ModelUse::Downloading;
      return std::nullopt;
    case ModelUse::InUse: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

ModelUsage::ModelUsage() : table_(std::make_shared<Table>()) {}

std::expected<ModelUsage::Lease, ModelUse> ModelUsage::try_acquire(std::string_view model_id, ModelUse use) {
  std::lock_guard lock(table_->mutex);
  // operator[] inserts an all-zero row for a model not yet tracked.
  auto& counts = table_->models[std::string(model_id)];
  if (const auto blocker = clash(counts, use)) {
    if (counts == Table::Counts{}) table_->models.erase(std::string(model_id));
    return std::unexpected(*blocker);
  }
  // Example: two InUse leases on one model leave its counts at {0, 2, 0}.
  ++counts[index_of(use)];
  return Lease(table_, std::string(model_id), use);
}

bool ModelUsage::is_busy(std::string_view model_id) const {
  std::lock_guard lock(table_->mutex);
  return table_->models.find(model_id) != table_->models.end();
}

ModelUsage::Lease::Lease(std::shared_ptr<Table> table, std::string model_id, ModelUse use)
    : table_(std::move(table)), model_id_(std::move(model_id)), use_(use) {}

// The moved-from lease keeps a null table_, so its destructor returns at once and the count drops
// only once.
ModelUsage::Lease::Lease(Lease&& other) noexcept
    : table_(std::move(other.table_)), model_id_(std::move(other.model_id_)), use_(other.use_) {}

ModelUsage::Lease& ModelUsage::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // Gives up the lease this object held before taking over the other's.
    release();
    table_ = std::move(other.table_);
    model_id_ = std::move(other.model_id_);
    use_ = other.use_;
  }
  return *this;
}

ModelUsage::Lease::~Lease() {
  release();
}

void ModelUsage::Lease::release() {
  if (!table_) return;
  std::lock_guard lock(table_->mutex);
  const auto found = table_->models.find(model_id_);
  if (found != table_->models.end()) {
    auto& count = found->second[index_of(use_)];
    if (count > 0) --count;
    // The row goes once all three counts are zero, so is_busy turns false.
    if (found->second == Table::Counts{}) table_->models.erase(found);
  }
  // A null table_ makes a second release do nothing.
  table_.reset();
}

}  // namespace tamberly::services
