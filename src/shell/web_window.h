// A top-level window holding one web view of the program's own page, known by its label.
//
// Created and used on the event-loop thread only. A close request never destroys the window: it
// goes to the shell's window-event handler, and the window is hidden.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "shell/monitors.h"

namespace tamberly::shell {

struct WindowIcon {
  int width_px = 0;
  int height_px = 0;
  std::span<const std::uint8_t> rgba;  // width_px * height_px * 4 bytes, rows top to bottom
};

enum class Visibility { Hidden, Shown };
enum class Resizing { Fixed, Resizable };
enum class Maximizing { Disabled, Enabled };
enum class Decorations { Framed, Frameless };
enum class Background { Opaque, Transparent };  // transparent areas show through under a compositor
enum class Stacking { Normal, AlwaysOnTop };
enum class Taskbar { Listed, Skipped };
// Refused: the window never takes the keyboard focus, neither when shown nor when clicked, so the
// application the user works in keeps it.
enum class Focus { Accepted, Refused };
enum class CursorEvents { Received, Ignored };

struct WindowOptions {
  std::string label;       // "main", "widget"
  std::string path = "/";  // address on the program's own origin, e.g. "/#/widget"
  std::string title;
  int width_px = 800;  // inner size, logical pixels
  int height_px = 600;
  int min_width_px = 0;  // 0: no minimum
  int min_height_px = 0;
  Resizing resizing = Resizing::Resizable;
  Maximizing maximizing = Maximizing::Enabled;
  Visibility visibility = Visibility::Hidden;
  Decorations decorations = Decorations::Framed;
  Background background = Background::Opaque;
  Stacking stacking = Stacking::Normal;
  Taskbar taskbar = Taskbar::Listed;
  Focus focus = Focus::Accepted;
};

class WebWindow {
 public:
  // Takes a reference on `web_view`; the window owns both from then on.
  WebWindow(const WindowOptions& options, WebKitWebView* web_view, const WindowIcon& icon);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }

  // Shows the window; one that accepts the focus is also raised, unminimized and focused.
  void show();
  void hide();
  bool is_visible() const;
  // Minimizes the window to the taskbar; a hidden one is shown minimized, without taking the focus.
  void minimize();
  void unminimize();
  void focus();

  // Geometry in physical pixels; the outer rectangle includes the window manager's frame.
  std::expected<PhysicalPosition, std::string> outer_position() const;
  std::expected<PhysicalSize, std::string> outer_size() const;
  double scale_factor() const;
  // Moves the outer top-left corner to `position`.
  void set_position(PhysicalPosition position);
  // Sets the inner size in logical pixels.
  void set_size(int width_px, int height_px);
  void set_stacking(Stacking stacking);
  // Ignored: pointer input passes through the whole window to what lies below it.
  void set_cursor_events(CursorEvents events);
  // Lets the window manager move the window with the pointer until the button is released. Meant
  // for a press that is still held.
  std::expected<void, std::string> start_dragging();

  // The address the web view shows now (empty before the first load).
  std::string current_uri() const;

  // Runs `script` in the page's main world; the result is ignored.
  void evaluate_script(const std::string& script);

  // Called on a close request instead of closing.
  void on_close_request(std::function<void(WebWindow&)> handler) { close_handler_ = std::move(handler); }
  // Called with the new outer position whenever the window has moved, whatever moved it.
  void on_moved(std::function<void(WebWindow&, PhysicalPosition)> handler) { moved_handler_ = std::move(handler); }

 private:
  static gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_configure_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_map_event(GtkWidget* widget, GdkEvent* event, gpointer self);

  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  Focus focus_ = Focus::Accepted;
  std::function<void(WebWindow&)> close_handler_;
  std::function<void(WebWindow&, PhysicalPosition)> moved_handler_;
  std::optional<PhysicalPosition> last_position_;
  // Set while hidden; applied again once mapped, because a window manager may re-place a window
  // it maps (openbox pulls one partly off the screen back onto it).
  std::optional<PhysicalPosition> position_for_map_;
  // The inner size last asked for, in logical pixels: what a hidden window will show with (GTK
  // answers a hidden window's size with its default size).
  std::optional<std::pair<int, int>> requested_size_;
  // The size a hidden window was given and the server has not yet confirmed with a configure: GDK
  // goes on answering with the earlier size while the window is being mapped.
  std::optional<std::pair<int, int>> size_for_map_;
};

}  // namespace tamberly::shell
