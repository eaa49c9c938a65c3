#include "platform/x11_clipboard.h"

#include "core/logging.h"
#include "platform/x11_selection_owner.h"
#include "platform/x11_selection_reader.h"

namespace tamberly::platform {
namespace {

constexpr const char* kSelection = "CLIPBOARD";

std::expected<std::unique_ptr<X11SelectionOwner>, std::string> start_owner(const X11ClipboardConfig& config) {
  auto connection = X11Connection::open(config.display_name);
  if (!connection) return std::unexpected(X11Connection::unreachable_message(config.display_name));
  return X11SelectionOwner::start(std::move(connection), kSelection, config.owner);
}

}  // namespace

std::expected<std::unique_ptr<X11Clipboard>, std::string> X11Clipboard::create(X11ClipboardConfig config) {
  auto owner = start_owner(config);
  if (!owner) return std::unexpected(owner.error());
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(config), std::move(*owner)));
}

X11Clipboard::X11Clipboard(X11ClipboardConfig config, std::unique_ptr<X11SelectionOwner> owner)
    : config_(std::move(config)), owner_(std::move(owner)) {}

X11Clipboard::~X11Clipboard() = default;

std::expected<std::shared_ptr<X11SelectionOwner>, std::string> X11Clipboard::owner() {
  std::lock_guard lock(mutex_);
  if (!owner_ || !owner_->serving()) {
    owner_.reset();
    auto started = start_owner(config_);
    if (!started) return std::unexpected(started.error());
    core::logger("tamberly::platform::x11")->info("クリップボードの接続を再開しました");
    owner_ = std::move(*started);
  }
  return owner_;
}

std::expected<void, std::string> X11Clipboard::write_text(std::string_view text) {
  auto owner = this->owner();
  if (!owner) return std::unexpected(owner.error());
  return (*owner)->own_text(std::string(text));
}

ClipboardSnapshot X11Clipboard::snapshot() {
  auto connection = X11Connection::open(config_.display_name);
  if (!connection) return {};
  return read_selection(*connection, connection->atom(kSelection), config_.read_limits);
}

std::expected<void, std::string> X11Clipboard::restore(const ClipboardSnapshot& snapshot) {
  if (snapshot.items.empty()) return {};
  auto owner = this->owner();
  if (!owner) return std::unexpected(owner.error());
  return (*owner)->own_snapshot(snapshot);
}

void X11Clipboard::expect_paste() {
  if (auto owner = this->owner()) (*owner)->expect_paste();
}

bool X11Clipboard::wait_for_paste(std::chrono::milliseconds timeout) {
  std::shared_ptr<X11SelectionOwner> owner;
  {
    std::lock_guard lock(mutex_);
    owner = owner_;
  }
  return owner != nullptr && owner->wait_for_paste(timeout);
}

}  // namespace tamberly::platform
