/*
 * Places, shows and hides the widget window, and stores the position the user dragged it to.
 * Stored and default positions are those of the full form, so every move turns the window's
 * current corner into the full form's corner, or back, using the step from full_form_step_of.
 * show() reads the saved x and y under the database lock, checks them against the monitors and
 * falls back to the primary monitor's default place. save_position clamps the full-form corner
 * into the monitors, moves the window when clamping changed it, and stores both coordinates on a
 * runtime task.
 */
#include "app/widget_window.h"

#include "app/widget_geometry.h"
#include "core/logging.h"
#include "services/settings_service.h"

namespace tamberly::app {
namespace {

constexpr const char* kLabel = "widget";

auto log() {
  return core::logger("tamberly::overlay");
}

// None unless both keys hold a value and both parse. A failed read and an absent value are treated
// alike, and the lock is held only while this function reads.
std::optional<shell::PhysicalPosition> read_saved_position(db::Database& database) {
  const auto guard = database.lock();
  const auto x_text = services::get_setting(*guard, kWidgetPositionXKey);
  if (!x_text || !x_text->has_value()) return std::nullopt;
  const auto y_text = services::get_setting(*guard, kWidgetPositionYKey);
  if (!y_text || !y_text->has_value()) return std::nullopt;
  const auto x = parse_stored_coordinate(**x_text);
  const auto y = parse_stored_coordinate(**y_text);
  if (!x || !y) return std::nullopt;
  return shell::PhysicalPosition{*x, *y};
}

// The step from the window's corner to the corner of its full form; none when its size is unknown.
shell::PhysicalPosition full_form_step_of(const shell::WebWindow& window) {
  const auto size = window.outer_size();
  // An empty step leaves every position unchanged, so the window is placed as if it had its full
  // form.
  if (!size) return {};
  return full_form_step(*size, window.scale_factor());
}

// Turns the step from the window's corner to the full form's corner into the step back, so a
// full-form position becomes the spot for the current window's corner.
shell::PhysicalPosition reversed(shell::PhysicalPosition step) {
  return {-step.x, -step.y};
}

// Moves the window to the saved position (of the full form) when a monitor shows it there; false
// otherwise.
bool restore_saved_position(shell::WebWindow& window, shell::PhysicalPosition saved) {
  // A monitor list that cannot be read counts as off-screen, and the caller then falls back to the
  // default place.
  const auto monitors = shell::available_monitors();
  if (!monitors || !is_restorable(*monitors, saved)) {
    log()->info("保存されたウィジェット位置 ({}, {}) が画面外のためリセットします", saved.x, saved.y);
    return false;
  }
  window.set_position(moved_by(saved, reversed(full_form_step_of(window))));
  log()->debug("ウィジェット位置を復元: ({}, {})", saved.x, saved.y);
  return true;
}

void place_at_default(shell::WebWindow& window) {
  const auto primary = shell::primary_monitor();
  if (!primary) return;  // left where it is
  const shell::PhysicalPosition position = default_widget_position(*primary);
  window.set_position(moved_by(position, reversed(full_form_step_of(window))));
  log()->info("ウィジェットをデフォルト位置に配置: ({}, {})", position.x, position.y);
}

}  // namespace

std::expected<void, std::string> create_widget_window(shell::Shell& shell) {
  // An existing window is left exactly as it is, even if it was created with other options.
  if (shell.window(kLabel) != nullptr) {
    log()->debug("create_widget_window: ウィジェットは既に存在するためスキップ");
    return {};
  }
  shell::WindowOptions options;
  options.label = kLabel;
  options.path = "/#/widget";
  options.title = "Tamberly Widget";
  options.width_px = 200;
  options.height_px = 30;
  // The page shrinks the window to 100 x 8 in its compact form.
  options.min_width_px = 1;
  options.min_height_px = 1;
  options.resizing = shell::Resizing::Fixed;
  options.maximizing = shell::Maximizing::Disabled;
  options.visibility = shell::Visibility::Hidden;
  options.decorations = shell::Decorations::Frameless;
  options.background = shell::Background::Transparent;
  options.stacking = shell::Stacking::AlwaysOnTop;
  options.taskbar = shell::Taskbar::Skipped;
  // Clicking the bar must leave the keyboard focus with the application the text goes to.
  options.focus = shell::Focus::Refused;
  auto window = shell.create_window(options);
  if (!window) return std::unexpected(window.error());
  log()->info("ウィジェットウィンドウを作成しました");
  return {};
}

void WidgetWindow::show() {
  shell::WebWindow* window = shell_.window(kLabel);
  if (window == nullptr) {
    log()->warn("ウィジェットウィンドウが見つかりません");
    return;
  }
  const auto saved = read_saved_position(database_);
  // Short-circuits: the default place is used when nothing is saved or the saved corner is not on
  // any monitor.
  if (!saved || !restore_saved_position(*window, *saved)) place_at_default(*window);
  // Always-on-top is set again before each show, not only at creation.
  window->set_stacking(shell::Stacking::AlwaysOnTop);
  window->show();
}

void WidgetWindow::hide() {
  if (shell::WebWindow* window = shell_.window(kLabel)) window->hide();
}

void WidgetWindow::save_position(std::int32_t x, std::int32_t y) {
  // Kept as the corner of the full form, whichever form the window has now.
  shell::PhysicalPosition position{x, y};
  // Without a window there is no step and no clamping, so x and y are stored exactly as given.
  if (shell::WebWindow* window = shell_.window(kLabel)) {
    const shell::PhysicalPosition step = full_form_step_of(*window);
    const shell::PhysicalPosition full = moved_by(position, step);
    position = full;
    // When the monitors cannot be listed, the full-form corner is stored unclamped.
    if (const auto monitors = shell::available_monitors()) position = clamp_to_monitors(*monitors, full);
    // Moves the window only when clamping changed the corner, so the window ends up where the
    // stored position says it is.
    if (position != full) window->set_position(moved_by(position, reversed(step)));
  }
  // The task captures the database by reference, which is why the header requires it to outlive
  // this object, and the position by value. X and Y are saved separately: a failed X is logged and
  // Y is still tried.
  runtime_.spawn("save_widget_position", [&database = database_, position] {
    const auto guard = database.lock();
    if (auto saved = services::save_setting(*guard, kWidgetPositionXKey, std::to_string(position.x)); !saved) {
      log()->error("ウィジェットX位置の保存に失敗: {}", saved.error());
    }
    if (auto saved = services::save_setting(*guard, kWidgetPositionYKey, std::to_string(position.y)); !saved) {
      log()->error("ウィジェットY位置の保存に失敗: {}", saved.error());
    }
  });
}

bool WidgetWindow::is_cursor_over_bar() {
  shell::WebWindow* window = shell_.window(kLabel);
  // Any piece that cannot be read (window, position, size or cursor) makes the answer false.
  if (window == nullptr) return false;
  const auto position = window->outer_position();
  const auto size = window->outer_size();
  const auto cursor = shell::cursor_position();
  if (!position || !size || !cursor) return false;
  return is_over_widget_bar(*position, *size, window->scale_factor(), *cursor);
}

}  // namespace tamberly::app
